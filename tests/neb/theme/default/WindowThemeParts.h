#pragma once

// What the window-theme tests share: windows without graphics, a workspace under a
// stand-in application, the workspace's cursors, named parts of a frame clip, a window
// image and the colour of a translucent paint.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBWindow.h"
#include "neb/view/NEBWorkspace.h"

namespace neb::test {

class WindowThemeApplication : public NEBApplicationInterface {
public:
    std::shared_ptr<NEBWorkspaceInterface> get_workspace() const override { return workspace; }
    std::shared_ptr<NEBWorkspace> workspace;
};

struct WindowThemeParts {
    // Image resources for the cursors a workspace asks for.
    static void loadCursors() {
        NEBClassDomain::currentDomain()->define("WindowThemeTestCursor",
                                                [] { return std::make_shared<aeris::Sprite>(); });
        std::string cursors = "<resource>";
        for (const char* id : {"waitCursor", "splitSizeHCursor", "splitSizeVCursor", "crossCursor", "beamCursor",
                               "dragCursor", "dragCursorNone", "dragCursorCopy", "dragCursorLink"}) {
            cursors += "<imageResource id=\"";
            cursors += id;
            cursors += "\" className=\"WindowThemeTestCursor\"/>";
        }
        NEBResource::loadResource(aeris::XML::parse(cursors + "</resource>"));
    }
    // A window "layers" of the type and style without graphics (those of its construction
    // dropped).
    static std::shared_ptr<NEBWindow> window(const std::string& type, const std::string& style = "normal",
                                             double w = 200, double h = 100) {
        auto made = NEBObject::create<NEBWindow>();
        made->deleteGraphics();
        made->set_id("layers");
        made->set_type(type);
        made->set_style(style);
        made->set_width(w);
        made->set_height(h);
        return made;
    }
    // A workspace of the class and size, tabbed or not, under a stand-in application.
    template <class Workspace = NEBWorkspace>
    static std::shared_ptr<Workspace> installWorkspace(double w, double h, bool tabbed) {
        auto application = std::make_shared<WindowThemeApplication>();
        auto made = NEBObject::create<Workspace>();
        made->set_width(w);
        made->set_height(h);
        made->set_tabbedWindows(tabbed);
        application->workspace = made;
        NEBApplicationInterface::set_instance(application);
        return made;
    }
    static std::shared_ptr<aeris::MovieClip> mainClip(const std::shared_ptr<NEBWindow>& w) {
        return w->get_themeData().get("mainClip").asObject<aeris::MovieClip>();
    }
    static std::shared_ptr<aeris::DisplayObject> at(const std::shared_ptr<aeris::DisplayObject>& from,
                                                    const std::string& path) {
        return themeclips::child(from, path);
    }
    static std::shared_ptr<aeris::TextField> field(const std::shared_ptr<aeris::DisplayObject>& from,
                                                   const std::string& path) {
        return std::dynamic_pointer_cast<aeris::TextField>(themeclips::child(from, path));
    }
    // A red image of the size.
    static std::shared_ptr<NEBImage> image(double w, double h) {
        auto sprite = std::make_shared<aeris::Sprite>();
        sprite->graphics().beginFill(0xFF0000, 1);
        sprite->graphics().drawRect(0, 0, w, h);
        sprite->graphics().endFill();
        auto made = NEBObject::create<NEBImage>();
        made->initFromDisplayObject(sprite);
        return made;
    }
    // The colour of `over` at `alpha` over `under`.
    static std::uint32_t blend(std::uint32_t over, double alpha, std::uint32_t under) {
        std::uint32_t out = 0;
        for (int shift : {16, 8, 0}) {
            const double c = ((over >> shift) & 0xFF) * alpha + ((under >> shift) & 0xFF) * (1 - alpha);
            out |= static_cast<std::uint32_t>(std::lround(c)) << shift;
        }
        return out;
    }
};

}  // namespace neb::test
