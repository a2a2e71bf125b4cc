#pragma once

#include <initializer_list>
#include <memory>
#include <string>

namespace aeris {
class MovieClip;
}  // namespace aeris

namespace neb {
class NEBView;
}  // namespace neb

namespace ui {

// How the application's family themes take their artwork: every clip is checked for the
// named children (dotted paths) the family reads before the view gets theme data, so a
// missing clip or child raises the null-reference error naming the family, the clip, the
// child and the view, and leaves the view as it was.
namespace qkclips {

// A new clip of the artwork resource, kept in fresh theme data under "clip" and added on
// top of the view's draw container.
std::shared_ptr<aeris::MovieClip> attach(const std::shared_ptr<neb::NEBView>& view, const char* family,
                                         const std::string& clipId, std::initializer_list<const char*> children);
// The same with a clip from the theme's pool; the theme data also keeps the id under
// "clipName". A pooled clip lacking a child goes back to the pool.
std::shared_ptr<aeris::MovieClip> attachPooled(const std::shared_ptr<neb::NEBView>& view, const char* family,
                                               const std::string& clipId, std::initializer_list<const char*> children);
// Takes the pooled clip out of the draw container, gives it back under its "clipName" and
// clears the theme data. Without a clip (deleted already) only the theme data is cleared:
// a clip goes back to the pool once.
void detachPooled(const std::shared_ptr<neb::NEBView>& view);

// floor((length - 2 * margin) * share + margin), the share of value between the ends
// clamped to 0..1: the thumb's centre along a track. Equal or reversed ends, or a value
// that is no number, give the start (margin).
double thumbPosition(double length, double margin, double value, double minValue, double maxValue);

}  // namespace qkclips
}  // namespace ui
