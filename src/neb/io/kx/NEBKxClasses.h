#pragma once

namespace neb {

// Binds the photo service's file system to its registry row ("kxFileSystem"), after the
// storage service's classes; once per program, any number of calls.
class NEBKxClasses {
public:
    static void define();
};

}  // namespace neb
