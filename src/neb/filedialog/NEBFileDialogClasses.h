#pragma once

namespace neb {

// Binds the file dialog's classes to the registry (the element "fileDialog" for its
// window) and lets file objects' browse operations open it; safe to call more than once.
class NEBFileDialogClasses {
public:
    static void define();
};

}  // namespace neb
