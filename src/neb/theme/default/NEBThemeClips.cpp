/*
 * Finds, checks and places artwork clips, and looks up their named parts by dotted path. load
 * fetches a clip by id and uses child to prove that the required parts exist. attach calls load
 * first, then stores the clip in the view's theme data under "clip" and puts it in the draw
 * container. detach and part read that same entry, so part finds nothing in the theme data a view
 * has after detach. holdImage stands apart and works on one holder and its image.
 */
#include "neb/theme/default/NEBThemeClips.h"

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/view/NEBView.h"

namespace neb::themeclips {

std::shared_ptr<aeris::DisplayObject> child(const std::shared_ptr<aeris::DisplayObject>& from,
                                            const std::string& path) {
    std::shared_ptr<aeris::DisplayObject> at = from;
    std::size_t begin = 0;
    while (at) {
        const auto dot = path.find('.', begin);
        auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(at);
        // For "hilite.textField" the first pass takes "hilite" (dot at 6), the second starts at 7
        // and takes the rest, since substr cuts an overlong count at the end of the string. A
        // missing child, or a step that is no container, makes `at` null and ends the walk.
        at = container ? container->getChildByName(path.substr(begin, dot - begin)) : nullptr;
        if (dot == std::string::npos) break;
        begin = dot + 1;
    }
    return at;
}

std::shared_ptr<aeris::MovieClip> load(const char* clipId, std::initializer_list<const char*> children,
                                       const std::string& owner) {
    auto image = NEBImageResource::loadImage(clipId);
    auto clip = image ? image->getMovieClip() : nullptr;
    std::string missing;
    if (!clip) {
        missing = "artwork clip \"";
    } else {
        for (const char* child : children) {
            if (themeclips::child(clip, child)) continue;
            missing = "child \"";
            missing += child;
            missing += "\" of artwork clip \"";
            break;
        }
    }
    if (!missing.empty()) {
        missing += clipId;
        missing += "\" for ";
        missing += owner;
        throwNullReference(missing);
    }
    clip->setMouseChildren(false);
    return clip;
}

std::shared_ptr<aeris::MovieClip> attach(const std::shared_ptr<NEBView>& view, const char* clipId,
                                         std::initializer_list<const char*> children, const std::string& family) {
    auto clip = load(clipId, children, family.empty() ? view->toString() : view->toString() + " in " + family);
    Value data = Value::map();
    data.set("clip", Value(clip));
    view->set_themeData(data);
    view->get_drawContainer()->addChild(clip);
    return clip;
}

void detach(const std::shared_ptr<NEBView>& view) {
    const Value data = view->get_themeData();
    auto clip = data.isMap() ? data.get("clip").asObject<aeris::MovieClip>() : nullptr;
    auto container = view->get_drawContainer();
    // The clip is removed only while this container is its parent; the theme data is cleared in
    // either case.
    if (clip && container && clip->parent() == container) container->removeChild(clip);
    view->set_themeData(Value(nullptr));
}

void holdImage(const std::shared_ptr<aeris::DisplayObjectContainer>& holder,
               const std::shared_ptr<aeris::DisplayObject>& image) {
    if (!holder) return;
    if (!image) {
        while (holder->numChildren() > 0) holder->removeChildAt(0);
        holder->setVisible(false);
        return;
    }
    // An image already held stays in place and is only made visible again.
    if (!holder->contains(image)) {
        if (holder->numChildren() > 0) holder->removeChildAt(0);
        holder->addChild(image);
    }
    holder->setVisible(true);
}

std::shared_ptr<aeris::DisplayObject> part(const Value& themeData, const char* name) {
    auto clip = themeData.isMap() ? themeData.get("clip").asObject<aeris::MovieClip>() : nullptr;
    return clip ? child(clip, name) : nullptr;
}

}  // namespace neb::themeclips
