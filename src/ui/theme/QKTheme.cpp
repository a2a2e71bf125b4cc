#include "ui/theme/QKTheme.h"

#include <unordered_map>
#include <vector>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"

namespace ui {

namespace {

std::unordered_map<std::string, std::vector<std::shared_ptr<aeris::MovieClip>>>& clipPool() {
    static std::unordered_map<std::string, std::vector<std::shared_ptr<aeris::MovieClip>>> pool;
    return pool;
}

}  // namespace

std::shared_ptr<QKTheme> QKTheme::instance() {
    auto theme = std::dynamic_pointer_cast<QKTheme>(neb::NEBTheme::get_instance());
    if (!theme) neb::throwNullReference("QKTheme.instance");
    return theme;
}

void QKTheme::setStandardBoldFont(aeris::TextField& textField, double size, double alpha) {
    // The standard font may put a copy of the field in its place: bold goes on the copy.
    auto parent = textField.parent();
    const std::string name = textField.name();
    setStandardFont(textField, size, alpha);
    aeris::TextField* target = &textField;
    if (parent) {
        if (auto fresh = std::dynamic_pointer_cast<aeris::TextField>(parent->getChildByName(name))) target = fresh.get();
    }
    aeris::TextFormat format = target->defaultTextFormat();
    format.bold = true;
    target->setDefaultTextFormat(format);
}

bool QKTheme::hasClip(const std::string& id) {
    auto found = clipPool().find(id);
    return found != clipPool().end() && !found->second.empty();
}

std::shared_ptr<aeris::MovieClip> QKTheme::loadClip(const std::string& id) {
    auto found = clipPool().find(id);
    if (found != clipPool().end() && !found->second.empty()) {
        auto clip = found->second.back();
        found->second.pop_back();
        return clip;
    }
    auto image = neb::NEBImageResource::loadImage(id);
    if (!image) neb::throwNullReference("QKTheme.loadClip(\"" + id + "\")");
    return image->getMovieClip();
}

void QKTheme::releaseClip(const std::shared_ptr<aeris::MovieClip>& clip, const std::string& id) {
    clipPool()[id].push_back(clip);
}

void QKTheme::resetPoolForTesting() { clipPool().clear(); }

}  // namespace ui
