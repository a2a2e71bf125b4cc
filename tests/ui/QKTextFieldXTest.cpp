// The touch text entry in a real window on a private X server: a click and xdotool's
// typing reach the native entry and its target, and a password shows the same bullets
// whatever its letters (captured as xwd sees the window, kept as test artifacts).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "aeris/window/StageText.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBCoreUtils.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKTextField.h"
#include "ui/SharedScreen.h"

namespace ui::test {
namespace {

using ::testing::Contains;

constexpr int kWidth = 320, kHeight = 120;
constexpr const char* kTitle = "lumora-touch-text-field";

class TextFieldXTest : public PanelWorld {
protected:
    TextFieldXTest() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='mediaTextField' className='mediaTextField'/></resource>"));
        utils::QKRuntime::hooks().zoomFactor = [] { return 1.0; };
        stage->removeChild(container->get_displayObject());
        stage = aeris::Stage::create(kWidth, kHeight);
        stage->setColor(0x404040);
        mainView->sizeTo(kWidth, kHeight);
        container->sizeTo(kWidth, kHeight);
        stage->addChild(container->get_displayObject());
    }
    ~TextFieldXTest() override {
        if (f) f->deleteView();
        if (shown) shown->close();
    }

    bool xdo(std::vector<std::string> args) {
        args.insert(args.begin(), *xdotool);
        return lumora::test::runPumping(args, "/dev/null", "/dev/null", [this] { shown->pumpEvents(); });
    }
    bool pumpUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 20000; ++turn) {
            shown->pumpEvents();
            if (done()) return true;
        }
        return done();
    }
    std::optional<lumora::test::Picture> capture(const std::string& name) {
        return captureWindow(*shown, *xwd, display, kTitle, name);
    }
    // The pixels of the entry's view port.
    std::vector<std::uint32_t> port(const lumora::test::Picture& p) {
        const aeris::Rectangle r = f->get_stageText()->viewPort();
        std::vector<std::uint32_t> out;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) out.push_back(p.at(x, y));
        return out;
    }

    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::string display;
    std::shared_ptr<aeris::Window> shown;
    std::shared_ptr<QKTextField> f;
    std::shared_ptr<LogTarget> to = target("target");
};

TEST_F(TextFieldXTest, TypedByTheWindowSystemAndAPasswordOnlyAsBullets) {
    if (!xvfb || !xwd || !xdotool) GTEST_SKIP() << "Xvfb, xwd or xdotool is missing (scripts/setup installs them)";
    const auto& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);

    f = std::dynamic_pointer_cast<QKTextField>(neb::NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<qktextfield id='name' width='260' height='40' selector='typed'/>")));
    f->set_target(to);
    mainView->addSubview(f);
    f->moveTo(20, 40);
    f->refreshGraphics();

    aeris::WindowOptions options;
    options.title = kTitle;
    options.softwareRenderer = true;
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    ASSERT_FALSE(shown->isHeadless());
    shown->renderNow();
    const auto found = [&] {
        lumora::test::TempDir out;
        const auto file = out.path() / "id";
        if (!lumora::test::runPumping({*xdotool, "search", "--sync", "--name", kTitle}, "/dev/null", file.string(),
                                      [this] { shown->pumpEvents(); }))
            return std::string();
        std::ifstream in(file);
        std::string id;
        in >> id;
        return id;
    }();
    ASSERT_FALSE(found.empty()) << "xdotool does not see the window";
    ASSERT_TRUE(xdo({"windowfocus", "--sync", found}));
    ASSERT_TRUE(xdo({"mousemove", "--window", found, "60", "60", "click", "1"}));
    ASSERT_TRUE(pumpUntil([&] { return f->isStageTextEditing(); })) << "the click focuses the entry";
    ASSERT_TRUE(xdo({"type", "--delay", "1", "Hello"}));
    EXPECT_TRUE(pumpUntil([&] { return f->get_text() == "Hello"; })) << f->get_text();
    EXPECT_THAT(log, Contains("target:clickIn"));
    EXPECT_THAT(log, Contains("target:typed"));
    EXPECT_TRUE(f->clearButtonIsBeVisible());
    ASSERT_TRUE(xdo({"key", "Return"}));
    EXPECT_TRUE(pumpUntil([&] { return !log.empty() && log.back() == "target:changeReturn"; }));

    const auto clear = capture("text-field-typed");
    ASSERT_TRUE(clear);
    f->set_displayAsPassword(true);
    const auto wide = capture("text-field-password-wide");
    f->set_text("iiiii");
    const auto narrow = capture("text-field-password-narrow");
    ASSERT_TRUE(wide && narrow);
    EXPECT_NE(port(*clear), port(*wide)) << "the letters are not drawn";
    EXPECT_EQ(port(*wide), port(*narrow)) << "bullets tell nothing of the letters";
}

}  // namespace
}  // namespace ui::test
