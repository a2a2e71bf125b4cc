/*
 * Passes a control message down a tree of views and writes a text dump of the display tree, one
 * line per object. The dump is gathered in the shared text cViewHierachie: the walk only appends
 * to it, and the save step reads it, so it must be cleared before each walk. This sharing also
 * means that two dumps must not overlap.
 */
#include "aeris/core/ByteArray.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Stage.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/view/NEBView.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace utils {

namespace {

const char* flagText(bool on) { return on ? "true" : "false"; }

}  // namespace

// Each view takes the message before its subviews do, and all of them receive the same message
// object. The view must not be null.
void QKUtils::sendMessageToViewHierachy(const std::shared_ptr<neb::NEBView>& view,
                                        const std::shared_ptr<neb::NEBControlMessage>& message) {
    view->takeMessage(message);
    // A copy: a view may change its subviews when it takes the message.
    const auto subviews = view->get_subviews();
    for (const auto& subview : subviews) sendMessageToViewHierachy(subview, message);
}

// Starts at the stage when no root is given. The dump is saved only if a name is given and the
// framework does not report a mobile device; having no framework instance counts as not mobile.
void QKUtils::inspectViewHierachie(const std::shared_ptr<aeris::DisplayObject>& root, const std::string& name) {
    // An error thrown while saving skips the clear at the end, so this one keeps old lines out of
    // the next dump.
    cViewHierachie.clear();
    const std::shared_ptr<aeris::DisplayObject> start = root ? root : QKRuntime::stage();
    if (start) iterateViewHierachie(start, "");
    auto framework = neb::NEBFramework::get_instance();
    const bool mobile = framework && framework->get_runningOnMobile();
    if (!name.empty() && !mobile) saveViewHierachie(name);
    cViewHierachie.clear();
}

void QKUtils::requirePlainFileName(const std::string& name) {
    // The explicit length of 3 keeps the NUL character in the forbidden set; without it the
    // literal would end after the backslash.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw aeris::ArgumentError("A dump's name must be a plain file name.", aeris::errorIds::PARAMETER_NOT_ACCEPTED);
}

// Without the "localFS" file system it returns quietly, before the name is even checked.
void QKUtils::saveViewHierachie(const std::string& name) {
    const auto local = neb::NEBFileSystem::findById("localFS");
    if (!local) return;
    // Must come before the name is joined to the folder, because a separator or ".." could lead
    // out of it.
    requirePlainFileName(name);
    auto file = local->getNewFileObject()->appendFile(name + ".txt");
    file->set_filedata(std::make_shared<aeris::ByteArray>(std::string_view(cViewHierachie)));
    file->saveFile_sync();
}

// Writes the object's line, then its children four spaces deeper, so the indent shows the depth.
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
    // Goes from the highest child index down to 0, so children are listed in reverse index order.
    for (int i = container->numChildren() - 1; i >= 0; --i) iterateViewHierachie(container->getChildAt(i), deeper);
}

}  // namespace utils
