// The touch text entry in a real window on a private X server: a click and xdotool's
// typing reach the native entry and its target, and a password shows the same bullets
// whatever its letters (captured as xwd sees the window, kept as test artifacts).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "aeris/window/StageText.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBCoreUtils.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKTextField.h"
#include "ui/SharedScreen.h"

namespace ui::test::text_field_screen {
namespace {

using ::testing::Contains;

// Opens the stage in a window on the X server, drives it with xdotool and judges the result by the
// field's state, the target's log and the pixels xwd captures. The window belongs to the test
// process itself, so its events must be pumped while a tool runs and while a result is awaited. A
// test first skips if a program is missing, then points the environment at the screen, builds the
// field, opens the window and finds its id; xdo() and capture() work from then on. The field under
// test is kept in f, which port() and the destructor use.
constexpr int kWidth = 320, kHeight = 120;
constexpr const char* kTitle = "lumora-touch-text-field";

// Runs at zoom 1 unless a test replaces the hook, and swaps the base fixture's stage for one of
// the window's size.
class TextFieldXTest : public PanelWorld {
protected:
    TextFieldXTest() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='mediaTextField' className='mediaTextField'/></resource>"));
        utils::QKRuntime::hooks().zoomFactor = [] { return 1.0; };
        // The container leaves the old stage before that is replaced, then is resized and put on
        // the new one. The window has to be opened on this new stage, since that is the one drawn
        // and fed with events.
        stage->removeChild(container->get_displayObject());
        stage = aeris::Stage::create(kWidth, kHeight);
        stage->setColor(0x404040);
        mainView->sizeTo(kWidth, kHeight);
        container->sizeTo(kWidth, kHeight);
        stage->addChild(container->get_displayObject());
    }
    ~TextFieldXTest() override {
        // Both stay null when the test is skipped or stops early, hence the checks. The view goes
        // while its window is still open.
        if (f) f->deleteView();
        if (shown) shown->close();
    }

    // Needs xdotool to be found and the window to be open. Events are pumped while the tool runs,
    // because a command with --sync waits for an effect and this window may have to answer for it
    // to happen.
    bool xdo(std::vector<std::string> args) {
        args.insert(args.begin(), *xdotool);
        return lumora::test::runPumping(args, "/dev/null", "/dev/null", [this] { shown->pumpEvents(); });
    }
    // The X server delivers xdotool's events when it gets to them: on a loaded machine a
    // fixed number of quick turns can pass before that, so the wait is for the server, up
    // to ten seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        // A steady clock, so that a change of the system time neither cuts the wait short nor
        // stretches it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            shown->pumpEvents();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more after the deadline, as the last pump or sleep may have ended right at
        // it.
        return done();
    }
    std::optional<lumora::test::Picture> capture(const std::string& name) {
        return captureWindow(*shown, *xwd, display, kTitle, name);
    }
    // The pixels of the entry's view port.
    std::vector<std::uint32_t> port(const lumora::test::Picture& p) {
        // The port is in stage units and is used directly as pixel positions, which holds because
        // the window is opened with highDpi off.
        const aeris::Rectangle r = f->get_stageText()->viewPort();
        std::vector<std::uint32_t> out;
        // Right and bottom edges are excluded. There is no clipping to the picture here, so the
        // port must lie inside the window.
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) out.push_back(p.at(x, y));
        return out;
    }

    // Empty when the program is not installed. The tests check all of these before they
    // dereference one.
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
    // The environment is set before Window::open(), so that the window appears on the private
    // screen.
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);

    f = std::dynamic_pointer_cast<QKTextField>(neb::NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<qktextfield id='name' width='260' height='40' selector='typed'/>")));
    f->set_target(to);
    mainView->addSubview(f);
    f->moveTo(20, 40);
    f->refreshGraphics();

    aeris::WindowOptions options;
    // The title is also the key by which xdotool and the capture find this window.
    options.title = kTitle;
    options.softwareRenderer = true;
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    ASSERT_FALSE(shown->isHeadless());
    shown->renderNow();
    // The window's id as text, or an empty string if the search failed. --sync makes xdotool wait
    // for a match, and the file is read inside the lambda because its directory lasts no longer
    // than that.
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
    // Windows of earlier tests on the shared screen may lie over this one.
    ASSERT_TRUE(xdo({"windowraise", found}));
    // Typed keys go to the window that has the input focus, so this has to come before any typing.
    ASSERT_TRUE(xdo({"windowfocus", "--sync", found}));
    // The field covers 20 to 280 across and 40 to 80 down, so 60, 60 is at half its height and
    // well left of the clear button.
    ASSERT_TRUE(xdo({"mousemove", "--window", found, "60", "60", "click", "1"}));
    ASSERT_TRUE(pumpUntil([&] { return f->isStageTextEditing(); })) << "the click focuses the entry";
    ASSERT_TRUE(xdo({"type", "--delay", "1", "Hello"}));
    // Waits for the whole word: the letters arrive as separate key events, over several pumps.
    EXPECT_TRUE(pumpUntil([&] { return f->get_text() == "Hello"; })) << f->get_text();
    // Contains rather than an exact list, since typing letter by letter leaves the number of typed
    // messages open.
    EXPECT_THAT(log, Contains("target:clickIn"));
    EXPECT_THAT(log, Contains("target:typed"));
    EXPECT_TRUE(f->clearButtonIsBeVisible());
    ASSERT_TRUE(xdo({"key", "Return"}));
    EXPECT_TRUE(pumpUntil([&] { return !log.empty() && log.back() == "target:changeReturn"; }));

    const auto clear = capture("text-field-typed");
    ASSERT_TRUE(clear);
    // Changed while the window is open and the entry holds Hello, so the next capture shows the
    // same text as bullets.
    f->set_displayAsPassword(true);
    const auto wide = capture("text-field-password-wide");
    // Five letters like Hello, so the count of bullets is equal, but much narrower ones: a width
    // that followed the letters would change the picture.
    f->set_text("iiiii");
    const auto narrow = capture("text-field-password-narrow");
    ASSERT_TRUE(wide && narrow);
    EXPECT_NE(port(*clear), port(*wide)) << "the letters are not drawn";
    EXPECT_EQ(port(*wide), port(*narrow)) << "bullets tell nothing of the letters";
}


// At interface zoom 2 the native entry's port sits 7 units below a one-line field's top
// and 3 below a multi-line one's, and its letters are drawn at twice the size.
TEST_F(TextFieldXTest, AtZoomTwoThePortSitsInItsFieldAndTheLettersAreDoubled) {
    if (!xvfb || !xwd || !xdotool) GTEST_SKIP() << "Xvfb, xwd or xdotool is missing (scripts/setup installs them)";
    // Replaced before the fields are built, so they are laid out at zoom 2 from the start.
    utils::QKRuntime::hooks().zoomFactor = [] { return 2.0; };
    const auto& screen = sharedScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::EnvGuard env;
    lumora::test::showOn(env, screen);
    stage->removeChild(container->get_displayObject());
    // 200 high, because each port is 40 * 2 = 80 high and the two stand one above the other: 17 to
    // 97 and 103 to 183.
    stage = aeris::Stage::create(kWidth, 200);
    stage->setColor(0x404040);
    mainView->sizeTo(kWidth, 200);
    container->sizeTo(kWidth, 200);
    stage->addChild(container->get_displayObject());

    // A width of 140 leaves room for the doubled port: it starts at 30 and is less than 280 wide,
    // so it ends before the window's 320.
    auto make = [&](const char* id, const char* attributes, double y) {
        auto made = std::dynamic_pointer_cast<QKTextField>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            std::string("<qktextfield id='") + id + "' width='140' height='40' selector='typed' " + attributes + "/>")));
        made->set_target(to);
        mainView->addSubview(made);
        made->moveTo(20, y);
        made->refreshGraphics();
        return made;
    };
    f = make("oneLine", "", 10);
    auto multi = make("lines", "multiline='true'", 100);
    EXPECT_DOUBLE_EQ(f->get_stageText()->viewPort().y, 10 + 7);
    EXPECT_DOUBLE_EQ(multi->get_stageText()->viewPort().y, 100 + 3);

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
    // Windows of earlier tests on the shared screen may lie over this one.
    ASSERT_TRUE(xdo({"windowraise", found}));
    ASSERT_TRUE(xdo({"windowfocus", "--sync", found}));
    // In the one-line field, which covers 20 to 160 across and 10 to 50 down.
    ASSERT_TRUE(xdo({"mousemove", "--window", found, "50", "30", "click", "1"}));
    ASSERT_TRUE(pumpUntil([&] { return f->isStageTextEditing(); })) << "the click focuses the entry";
    // Capital H stands on the baseline and reaches full capital height, so its rows measure the
    // size of the font.
    ASSERT_TRUE(xdo({"type", "--delay", "1", "HH"}));
    ASSERT_TRUE(pumpUntil([&] { return f->get_text() == "HH"; })) << f->get_text();
    // Set from code and not typed: this field is here for its drawing, and one capture then shows
    // both.
    multi->set_text("HH");
    const auto shot = capture("text-field-zoom-2");
    ASSERT_TRUE(shot);

    // The rows of the port that hold letters: the port's ground is its most common colour.
    auto inkRows = [&](const std::shared_ptr<QKTextField>& field) {
        const aeris::Rectangle r = field->get_stageText()->viewPort();
        // The mask drops the top byte, so that pixels are counted by their red, green and blue
        // alone.
        std::map<std::uint32_t, int> counts;
        // Cut to the picture's size, so that a port reaching past the window is not read outside
        // it.
        const int top = static_cast<int>(r.y), bottom = std::min(static_cast<int>(r.y + r.height), shot->height);
        const int left = static_cast<int>(r.x), right = std::min(static_cast<int>(r.x + r.width), shot->width);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) ++counts[shot->at(x, y) & 0xFFFFFF];
        std::uint32_t ground = 0;
        int most = 0;
        for (const auto& [colour, n] : counts)
            if (n > most) most = n, ground = colour;
        // First and last row with ink, -1 while none is found, which the caller tests before it
        // uses the pair.
        int first = -1, last = -1;
        for (int y = 0; y < shot->height; ++y)
            for (int x = left; x < right; ++x) {
                const std::uint32_t c = shot->at(x, y) & 0xFFFFFF;
                // The largest difference in one colour channel. With a ground of 0x202020 a pixel
                // of 0x808080 differs by 96 and counts as ink, while 0x606060 differs by 64 and
                // does not, which leaves out faint smoothed edges.
                int worst = 0;
                for (int shift : {16, 8, 0})
                    worst = std::max(worst, std::abs(static_cast<int>((c >> shift) & 0xFF) -
                                                     static_cast<int>((ground >> shift) & 0xFF)));
                if (y >= top && y < bottom && worst > 80) {
                    if (first < 0) first = y;
                    last = y;
                }
            }
        return std::pair<int, int>(first, last);
    };
    for (const auto& field : {f, multi}) {
        const auto [first, last] = inkRows(field);
        const aeris::Rectangle r = field->get_stageText()->viewPort();
        ASSERT_GE(first, 0) << field->get_id() << ": no letters in the port";
        EXPECT_GE(first, r.y) << field->get_id();
        // At least 26 rows. Capitals are commonly about seven tenths of the font size, near 32
        // rows at 46 pixels and 16 at 23, so the limit separates the two clearly.
        EXPECT_GT(last - first, 24) << field->get_id() << ": letters of a 46-pixel font, not 23";
    }
}

}  // namespace
}  // namespace ui::test::text_field_screen
