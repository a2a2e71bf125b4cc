#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "aeris/core/Value.h"

namespace aeris {
class MovieClip;
class DisplayObject;
class DisplayObjectContainer;
}  // namespace aeris

namespace neb {

class NEBView;

// The artwork clips of the default families: loaded by image-resource id, checked for the
// named children a family uses and kept in the view's themeData under "clip".
namespace themeclips {

// A child by its dotted path ("hilite.textField"); null without one.
std::shared_ptr<aeris::DisplayObject> child(const std::shared_ptr<aeris::DisplayObject>& from, const std::string& path);
// Loads the clip and checks its children (dotted paths); a missing clip or child raises
// the null-reference error naming it and `owner`. The clip takes no mouse for its
// children.
std::shared_ptr<aeris::MovieClip> load(const char* clipId, std::initializer_list<const char*> children,
                                       const std::string& owner);
// Loads the clip, checks its children (dotted paths) and only then gives the view fresh theme data with
// the clip and adds it to the view's draw container. A missing clip or child raises the
// null-reference error naming it, the view and the family theme that asked (when given),
// and leaves the view untouched.
std::shared_ptr<aeris::MovieClip> attach(const std::shared_ptr<NEBView>& view, const char* clipId,
                                         std::initializer_list<const char*> children, const std::string& family = {});
// Takes the clip out of the draw container and clears the theme data.
void detach(const std::shared_ptr<NEBView>& view);
// Shows an image in a holder of one child: the holder keeps it when it holds it already,
// else gives up its child for it. Without an image the holder is emptied and hidden.
void holdImage(const std::shared_ptr<aeris::DisplayObjectContainer>& holder,
               const std::shared_ptr<aeris::DisplayObject>& image);
// A named child of the view's clip by its dotted path; null without one.
std::shared_ptr<aeris::DisplayObject> part(const Value& themeData, const char* name);

}  // namespace themeclips
}  // namespace neb
