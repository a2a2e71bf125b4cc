#pragma once

namespace app {

// The sheets the running program shows for the services: the mail composer, the print
// sheet and the open-in sheet, drawn over the stage in the theme's look. Where no stage
// window can take a sheet (headless), an open-in request goes to the first application
// the desktop lists for the type (its default) and a print to the default printer, one
// copy, the printer's own paper; mail then goes to the desktop's mail program. Installed
// once, at start; tests install their own.
class QKDefaultSheets {
public:
    QKDefaultSheets() = delete;
    static void install();
};

}  // namespace app
