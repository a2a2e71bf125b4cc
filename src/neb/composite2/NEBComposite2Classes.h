#pragma once

namespace neb {

// Binds the console, colour picker and keyboard classes to their registry rows
// ("console" ...); once per program, after the view classes.
class NEBComposite2Classes {
public:
    static void define();
};

}  // namespace neb
