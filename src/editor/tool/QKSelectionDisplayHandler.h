#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class BitmapData;
}

namespace editor::app {
class QKModel;
}

namespace editor::tool {

class QKTool;

// The overlay that shows the document's selection while a tool is current. One overlay
// normally lives across tool switches: the manager hands it from the old tool to the new
// one. The checker overlay ("checker") is the one the tools make; its class registers
// itself with QKTool::setCheckerHandlerFactory.
class QKSelectionDisplayHandler : public neb::NEBMessageHandler {
public:
    static constexpr const char* TYPE_CHECKER = "checker";

    virtual std::string get_type() const = 0;
    virtual void set_model(const std::shared_ptr<app::QKModel>& model) = 0;
    virtual void set_tool(const std::shared_ptr<QKTool>& tool) = 0;
    virtual void setup() {}
    virtual void update() {}
    virtual void show() {}
    virtual void hide() {}
    virtual bool selectionVisible() { return false; }
    virtual void sizeChanged() {}
    virtual void checkError() {}
    virtual void release() {}
    // The overlay's pixels in view coordinates (a selection move copies them); none here.
    virtual std::shared_ptr<aeris::BitmapData> getBitmapData() const { return nullptr; }
    // The next update shows the outline without fading it in (a move ends in place).
    virtual void skipFadeOutNextTime() {}
};

using QKSelectionDisplayHandlerPtr = std::shared_ptr<QKSelectionDisplayHandler>;

}  // namespace editor::tool
