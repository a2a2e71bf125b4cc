#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"

namespace aeris {
class MovieClip;
}

namespace neb {
class NEBView;
}

namespace ui {
class QKBaseContainerView;
}

namespace ui {

// A new clip of the image resource of that id; null when no resource has the id or its
// picture is no clip.
std::shared_ptr<aeris::MovieClip> loadPanelClip(const std::string& id);

// A clip of that id from the application theme's pool when the pool has one, else a new
// one from the artwork; give it back with QKTheme::releaseClip.
std::shared_ptr<aeris::MovieClip> pooledPanelClip(const std::string& id);

// The container a view's attribute "containerView" names: the object of that id, or,
// while a layout is still being built, the enclosing container of that id. Null when
// the id names no container.
std::shared_ptr<ui::QKBaseContainerView> namedContainerView(const neb::NEBView& view);

// The clip a view keeps under "clip" in its theme data; null without one.
std::shared_ptr<aeris::MovieClip> themeClip(const aeris::Value& themeData);

}  // namespace ui
