// The framework's cursors drawn from the application artwork: each id shows its own clip
// with its hot spot on the pointer, through a busy phase over a split divider and a drag's
// changing cursors.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "support/Picture.h"
#include "support/TempDir.h"

namespace neb {
namespace {

const char* const kIds[] = {"waitCursor", "splitSizeHCursor", "splitSizeVCursor", "crossCursor", "beamCursor",
                            "dragCursor", "dragCursorNone",   "dragCursorCopy",   "dragCursorLink"};

class CursorArtworkTest : public ::testing::Test {
protected:
    CursorArtworkTest() : loop_(aeris::MainLoop::createVirtual()) {
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        NEBResourceClasses::define();
        std::string items;
        for (const char* id : kIds) items += std::string("<imageResource id='") + id + "' className='" + id + "'/>";
        NEBResource::loadResource(aeris::XML::parse("<resource>" + items + "</resource>"));
        stage_ = aeris::Stage::create(120, 80);
        layer_ = std::make_shared<aeris::Sprite>();
        stage_->addChild(layer_);
        NEBCursor::set_cursorLayer(layer_);
        for (const char* id : kIds) NEBCursor::registerCursor(id, id);
    }
    ~CursorArtworkTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    // The artwork of the cursor on the layer; "" for the system pointer.
    std::string shown() const {
        auto clip = std::dynamic_pointer_cast<aeris::MovieClip>(NEBCursor::get_cursorClip());
        if (!clip || clip->parent() != layer_ || !clip->visible()) return "";
        return clip->artworkId();
    }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classState_;
    std::shared_ptr<aeris::Stage> stage_;
    std::shared_ptr<aeris::Sprite> layer_;
};

// Every cursor at the pointer (60, 40): its clip sits there and draws on the pointer's
// pixel or next to it (the hot spot is the origin of the artwork).
TEST_F(CursorArtworkTest, EachCursorShowsItsArtworkWithItsHotSpotOnThePointer) {
    constexpr int kCell = 48;
    lumora::test::Picture strip =
        lumora::test::solidPicture(kCell * static_cast<int>(std::size(kIds)), kCell, 0x323232);
    stage_->mouseMove(60, 40);
    for (std::size_t i = 0; i < std::size(kIds); ++i) {
        const std::string id = kIds[i];
        NEBCursor::setCursor(id);
        NEBCursor::updateCursor();
        ASSERT_EQ(shown(), id);
        auto clip = NEBCursor::get_cursorClip();
        EXPECT_EQ(clip->x(), 60) << id;
        EXPECT_EQ(clip->y(), 40) << id;
        aeris::BitmapData shot(120, 80, true, 0);
        shot.draw(layer_);
        int near = 0;
        for (int y = 38; y <= 42; ++y)
            for (int x = 58; x <= 62; ++x) near += (shot.getPixel32(x, y) >> 24) > 128;
        EXPECT_GT(near, 0) << id << " draws nothing at its hot spot";
        // The strip of the cursors on the chrome's ground, each with the pointer's cell.
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                const std::uint32_t p = shot.getPixel32(60 - kCell / 2 + x, 40 - kCell / 2 + y);
                const std::uint32_t a = p >> 24;
                std::uint32_t rgb = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    rgb |= (((p >> shift) & 0xFF) * a / 255 + (0x32 * (255 - a)) / 255) << shift;
                strip.rgb[static_cast<std::size_t>(y) * strip.width + i * kCell + x] = rgb;
            }
        }
    }
    lumora::test::writePNG(strip, lumora::test::artifactDir() / "framework-cursors.png");
    NEBCursor::setCursor("");
    EXPECT_EQ(shown(), "");
}

// Busy over a split divider, then a drag: the stack's cursor shows over the current one.
TEST_F(CursorArtworkTest, TheBusyAndDragCursorsShowOverTheCurrentCursor) {
    struct Step {
        const char* what;
        const char* op;
        const char* id;
        const char* shown;
    };
    const Step steps[] = {
        {"busy", "push", "waitCursor", "waitCursor"},
        {"over a divider while busy", "set", "splitSizeHCursor", "waitCursor"},
        {"busy ends", "pop", "", "splitSizeHCursor"},
        {"drag without a target", "push", "dragCursorNone", "dragCursorNone"},
        {"over a target that moves", "pop", "", "splitSizeHCursor"},
        {"", "push", "dragCursor", "dragCursor"},
        {"over a target that takes nothing", "pop", "", "splitSizeHCursor"},
        {"", "push", "dragCursorNone", "dragCursorNone"},
        {"over a target that copies", "pop", "", "splitSizeHCursor"},
        {"", "push", "dragCursorCopy", "dragCursorCopy"},
        {"over a target that links", "pop", "", "splitSizeHCursor"},
        {"", "push", "dragCursorLink", "dragCursorLink"},
        {"the drag ends", "pop", "", "splitSizeHCursor"},
    };
    for (const Step& s : steps) {
        const std::string op = s.op;
        if (op == "set") NEBCursor::setCursor(s.id);
        if (op == "push") NEBCursor::push(s.id);
        if (op == "pop") NEBCursor::pop();
        EXPECT_EQ(shown(), s.shown) << s.what << " (" << s.op << " " << s.id << ")";
        EXPECT_EQ(layer_->numChildren(), 1) << s.what;
    }
}

}  // namespace
}  // namespace neb
