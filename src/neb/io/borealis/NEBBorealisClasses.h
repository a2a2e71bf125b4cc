#pragma once

namespace neb {

// Binds the file-system base, the storage service's bucket file system and its account
// dialog to their registry rows ("fileSystem", "borealisFileSystem", "borealisAccount"),
// so UI XML can declare them; once per program, any number of calls.
class NEBBorealisClasses {
public:
    static void define();
};

}  // namespace neb
