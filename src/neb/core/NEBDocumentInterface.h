#pragma once

#include <memory>

namespace neb {

class NEBObject;

// What a window needs of the document it shows: the decision whether the window may
// close now. The document class implements it; it may ask the user to save first and
// closes the window itself when its close procedure ends.
class NEBDocumentInterface {
public:
    virtual ~NEBDocumentInterface() = default;
    // The window (a NEBWindow of the document) is asked to close.
    virtual void windowShouldClose(const std::shared_ptr<NEBObject>& window) = 0;
};

}  // namespace neb
