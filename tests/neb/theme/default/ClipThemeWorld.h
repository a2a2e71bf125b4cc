#pragma once

// The default control families on the application's artwork: a virtual loop, the view,
// control and theme classes, the artwork library of resource/artwork and image resources
// for the clips a test names.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewClasses.h"
#include "support/Picture.h"
#include "support/TempDir.h"

namespace neb::test {

class ClipThemeWorld : public ::testing::Test {
protected:
    explicit ClipThemeWorld(std::initializer_list<const char*> clipIds) : loop_(aeris::MainLoop::createVirtual()) {
        NEBDefaultTheme::defineClasses();
        NEBViewClasses::define();
        NEBControlClasses::define();
        NEBObject::create<NEBLocale>();  // titles are localised
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        std::string items = "<resource>";
        for (const char* id : clipIds) {
            items += "<imageResource id=\"";
            items += id;
            items += "\" className=\"";
            items += id;
            items += "\"/>";
        }
        items += "</resource>";
        NEBResource::loadResource(aeris::XML::parse(items));
    }
    ~ClipThemeWorld() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    // A named child of the view's clip by its dotted path ("hilite.back.select").
    static std::shared_ptr<aeris::DisplayObject> part(const std::shared_ptr<NEBView>& view, const std::string& path) {
        return themeclips::child(view->get_themeData().get("clip").asObject<aeris::MovieClip>(), path);
    }

    // Each channel of the pixel within `tolerance` of the wanted colour.
    static bool near(std::uint32_t pixel, std::uint32_t want, int tolerance = 3) {
        for (int shift : {16, 8, 0}) {
            if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) >
                tolerance)
                return false;
        }
        return true;
    }
    // Keeps the drawing as "<name>.png" among the test artifacts (LUMORA_ARTIFACT_DIR).
    static void keepPicture(const aeris::BitmapData& shot, const std::string& name) {
        lumora::test::Picture picture;
        picture.width = shot.width();
        picture.height = shot.height();
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) picture.rgb.push_back(shot.getPixel(x, y));
        const char* configured = std::getenv("LUMORA_ARTIFACT_DIR");
        std::filesystem::path dir = configured ? configured : std::filesystem::current_path() / "artifacts";
        std::filesystem::create_directories(dir);
        lumora::test::writePNG(picture, dir / (name + ".png"));
    }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classState_;
};

}  // namespace neb::test
