#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"

namespace aeris {
class MovieClip;
}

namespace editor {

// A new clip of the image resource of that id; null when no resource has the id or its
// picture is no clip.
std::shared_ptr<aeris::MovieClip> loadPanelClip(const std::string& id);

// The clip a view keeps under "clip" in its theme data; null without one.
std::shared_ptr<aeris::MovieClip> themeClip(const aeris::Value& themeData);

}  // namespace editor
