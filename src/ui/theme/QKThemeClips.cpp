/*
 * Puts artwork clips into views and takes them out again, and works out where a slider's thumb
 * sits. Both ways of attaching check the clip's children first, then store the clip in the view's
 * theme data and add it to the draw container. Pooled clips also leave their id in that data,
 * which detachPooled needs to return them to the right list.
 */
#include "ui/theme/QKThemeClips.h"

#include <algorithm>
#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NullReference.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBView.h"
#include "ui/theme/QKTheme.h"

namespace ui::qkclips {

namespace {

// Builds the tail of the error messages, such as "QKSomeTheme drawing" followed by the view's own
// description.
std::string owner(const char* family, const neb::NEBView& view) {
    std::string text = family;
    text += " drawing ";
    text += view.toString();
    return text;
}

void give(const std::shared_ptr<neb::NEBView>& view, const std::shared_ptr<aeris::MovieClip>& clip,
          const std::string& clipName) {
    // The old theme data is replaced as a whole, so anything else stored there is lost.
    neb::Value data = neb::Value::map();
    data.set("clip", neb::Value(clip));
    // The name is left out for clips that are not pooled; attachPooled relies on this to know
    // which drawings it may give back.
    if (!clipName.empty()) data.set("clipName", neb::Value(clipName));
    view->set_themeData(data);
    view->get_drawContainer()->addChild(clip);
}

}  // namespace

std::shared_ptr<aeris::MovieClip> attach(const std::shared_ptr<neb::NEBView>& view, const char* family,
                                         const std::string& clipId, std::initializer_list<const char*> children) {
    // The children are checked during loading, so a failure leaves before the view is touched.
    auto clip = neb::themeclips::load(clipId.c_str(), children, owner(family, *view));
    give(view, clip, "");
    return clip;
}

std::shared_ptr<aeris::MovieClip> attachPooled(const std::shared_ptr<neb::NEBView>& view, const char* family,
                                               const std::string& clipId, std::initializer_list<const char*> children) {
    // A view set up again while it holds its drawing (a wrapped button, which its wrapper
    // sets up once more) gives that drawing back first: kept, it stayed in the view beneath
    // the new one, drawn at every frame, and each start made a second clip for each.
    if (const neb::Value held = view->get_themeData();
        held.isMap() && held.get("clip").asObject<aeris::MovieClip>() && !held.get("clipName").asString().empty())
        detachPooled(view);
    std::shared_ptr<aeris::MovieClip> clip;
    try {
        clip = QKTheme::loadClip(clipId);
    } catch (const aeris::Error&) {
        // Reported below with the family and the view.
    }
    std::string missing;
    // A null clip covers both a failed load and a resource whose picture is no clip.
    if (!clip) {
        missing = "artwork clip \"";
    } else {
        for (const char* child : children) {
            if (neb::themeclips::child(clip, child)) continue;
            // The clip is intact apart from the lacking child, so it returns to the pool rather
            // than being dropped.
            QKTheme::releaseClip(clip, clipId);
            missing = "child \"" + std::string(child) + "\" of artwork clip \"";
            break;
        }
    }
    if (!missing.empty()) neb::throwNullReference(missing + clipId + "\" for " + owner(family, *view));
    // Mouse events then target the clip as a whole and not the parts inside it.
    clip->setMouseChildren(false);
    give(view, clip, clipId);
    return clip;
}

// Meant for clips from attachPooled: one put up by attach has no name to be pooled under.
void detachPooled(const std::shared_ptr<neb::NEBView>& view) {
    const neb::Value data = view->get_themeData();
    auto clip = data.isMap() ? data.get("clip").asObject<aeris::MovieClip>() : nullptr;
    if (!clip) {
        view->set_themeData(neb::Value(nullptr));
        return;
    }
    const std::string clipName = data.get("clipName").asString();
    auto container = view->get_drawContainer();
    // The clip is removed only if it still sits directly in this container, as removeChild expects
    // a direct child.
    if (container && clip->parent() == container) container->removeChild(clip);
    QKTheme::releaseClip(clip, clipName);
    view->set_themeData(neb::Value(nullptr));
}

double thumbPosition(double length, double margin, double value, double minValue, double maxValue) {
    const double range = maxValue - minValue;
    // The range is tested first because std::clamp needs its lower end not above the upper, and
    // equal ends would divide by zero. With length 100, margin 10 and value 5 in 0 to 20, the
    // share is 0.25 and the result 80 * 0.25 + 10 = 30.
    double share = range > 0 ? (std::clamp(value, minValue, maxValue) - minValue) / range : 0;
    if (std::isnan(share)) share = 0;
    return std::floor((length - 2 * margin) * share + margin);
}

}  // namespace ui::qkclips
