#include "aeris/core/Conversions.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Stage.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBView.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace utils {

namespace {

const char* flagText(bool on) { return on ? "true" : "false"; }

}  // namespace

void QKUtils::sendMessageToViewHierachy(const std::shared_ptr<neb::NEBView>& view,
                                        const std::shared_ptr<neb::NEBControlMessage>& message) {
    view->takeMessage(message);
    // A copy: a view may change its subviews when it takes the message.
    const auto subviews = view->get_subviews();
    for (const auto& subview : subviews) sendMessageToViewHierachy(subview, message);
}

void QKUtils::inspectViewHierachie(const std::shared_ptr<aeris::DisplayObject>& root, const std::string& name) {
    (void)name;
    cViewHierachie.clear();
    const std::shared_ptr<aeris::DisplayObject> start = root ? root : QKRuntime::stage();
    if (start) iterateViewHierachie(start, "");
}

void QKUtils::iterateViewHierachie(const std::shared_ptr<aeris::DisplayObject>& object, const std::string& indent) {
    std::string& line = cViewHierachie;
    line += indent;
    line += object->className();
    line += " name=";
    line += object->name();
    line += " visible=";
    line += flagText(object->visible());
    line += " caB=";
    line += flagText(object->cacheAsBitmap());
    line += " caBM=";
    line += flagText(object->cacheAsBitmapMatrix().has_value());
    line += " filter=";
    line += flagText(!object->filterList().empty());
    line += " blendMode=";
    line += object->blendMode();
    line += " scaleX=";
    line += aeris::numberToString(object->scaleX());
    line += " scaleY=";
    line += aeris::numberToString(object->scaleY());
    line += " alpha=";
    line += aeris::numberToString(object->alpha());
    line += " scale9=";
    line += flagText(object->scale9Grid().has_value());
    line += " mask=";
    line += flagText(object->mask() != nullptr);
    line += '\n';
    const auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(object);
    if (!container) return;
    std::string deeper = indent;
    deeper += "    ";
    for (int i = container->numChildren() - 1; i >= 0; --i) iterateViewHierachie(container->getChildAt(i), deeper);
}

}  // namespace utils
