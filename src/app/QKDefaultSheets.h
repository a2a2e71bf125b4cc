#pragma once

namespace app {

// The sheets the running program hands the open-in and print requests to until drawn
// sheets exist: the file goes to the first application the desktop lists for its type
// (its default), a picture to the default printer, one copy, the printer's own paper.
// Installed once, at start; tests install their own.
class QKDefaultSheets {
public:
    QKDefaultSheets() = delete;
    static void install();
};

}  // namespace app
