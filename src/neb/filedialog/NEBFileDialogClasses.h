#pragma once

namespace neb {

// Binds the file dialog's classes to the registry (the element "fileDialog" for its
// window), lets file objects' browse operations open it and file systems ask for an
// account in the sign-in dialog; safe to call more than once.
class NEBFileDialogClasses {
public:
    static void define();
};

}  // namespace neb
