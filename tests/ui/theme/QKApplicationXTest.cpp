// The application's theme as start-up builds it, every family on one started workspace
// in a real window on a private X server: buttons in each state and with each id flag,
// sliders, a popup, a scroll bar, time and switch bars, text and colour
// fields, labels and static texts, a split view, a menu button, a list, an
// accordion, a palette container, documents active and inactive, then docked, tabbed and
// under a tip. Presses, a drag, clicks and typed keys come from xdotool through the window
// system; xwd captures the window before and after each, kept as test artifacts. The
// probes read the faces' colours from the artwork.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QKApplicationTheme.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/window/Window.h"
#include "neb/composite2/PaletteTestSupport.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBListControl.h"
#include "neb/controls/NEBScrollBar.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTextField.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "neb/theme/default/WindowThemeParts.h"
#include "neb/view/NEBWindow.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace ui::test {
namespace {

using neb::NEBButton;

// Judges the application's theme by the pixels of a window on an X server. The constructor builds
// the theme, start() turns a scene in XML into a running application on a stage, and the test
// opens a window on that stage. Input then goes out through xdo, pumpUntil turns the window's
// events until the framework's state shows the effect, and capture reads the picture back. The
// wanted face colours come from artworkAt, which draws the same artwork alone. The helpers for
// input and capture need display, windowId and shown, which the test fills in that order of
// set-up: server, window, id.
class QKApplicationXTest : public neb::test::PaletteWorld, protected neb::test::WindowThemeParts {
protected:
    // Both xwd and xdotool find the window by this title, so it has to be the one given to
    // Window::open and should be unlike other titles on the server.
    static constexpr const char* kTitle = "lumora-qk-application";
    // Stage, window and the blank picture of a failed capture share this size. It has to fit on
    // the 1280 by 1024 screen of themeScreen.
    static constexpr int kWidth = 800, kHeight = 600;

    QKApplicationXTest() {
        // The menu classes are defined before buildApplicationTheme, because that function
        // consolidates the classes and then builds objects from elements. An ASSERT that fails
        // inside it returns from that function alone, which is why the test asks HasFatalFailure.
        neb::NEBMenuClasses::define();
        buildApplicationTheme();
        theme = nullptr;
    }
    ~QKApplicationXTest() override {
        // The window is null when the test was skipped or stopped before opening it. Resetting the
        // pool keeps clips of this test from reaching the next one.
        if (shown) shown->close();
        QKTheme::resetPoolForTesting();
    }

    // A small stage: the window on the X server is as large.
    void start(const std::string& windows) {
        stage = aeris::Stage::create(kWidth, kHeight);
        // The workspace element comes first and the scene's windows follow it as siblings. It must
        // be the inspected kind, or the cast below gives null.
        application = buildApplication("<inspectedWorkspace/>" + windows);
        workspace = std::dynamic_pointer_cast<neb::test::InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        framework->installDefaultEventListeners(stage);
        application->start(stage, kWidth, kHeight);
    }

    // The colour that the skin's child (dotted path) shows at its local point, drawn alone
    // over black.
    static std::uint32_t artworkAt(const std::string& clipId, const std::string& path, double x, double y) {
        // A new clip is made for each question, so probing does not touch the clips that the views
        // are showing.
        auto clip = aeris::ArtworkLibrary::instance()->createClip(clipId);
        auto child = neb::themeclips::child(clip, path);
        EXPECT_TRUE(child) << clipId << " " << path;
        if (!child) return 0;
        auto alone = std::make_shared<aeris::BitmapData>(300, 300, false, 0xFF000000);
        // The child's origin is put at 100,100, so artwork reaching up to 100 left of or above its
        // origin stays in the picture. The point 5,10 is thus read at pixel 105,110. Where the
        // artwork is translucent, the black ground darkens the result.
        alone->draw(child, aeris::Matrix(1, 0, 0, 1, 100, 100));
        return alone->getPixel(100 + static_cast<int>(x), 100 + static_cast<int>(y)) & 0xFFFFFF;
    }

    // The window's picture as the X server has it, kept as "<name>.png".
    lumora::test::Picture capture(const std::string& name) {
        // Renders first, so the server holds the views' present state and not that of the last
        // frame.
        shown->renderNow();
        lumora::test::TempDir dumps;
        const std::string dump = (dumps.path() / "shown.xwd").string();
        EXPECT_TRUE(lumora::test::runAndWait({*xwd, "-silent", "-display", display, "-name", kTitle, "-out", dump}));
        std::string why;
        auto picture = lumora::test::readWindowDump(dump, why);
        EXPECT_TRUE(picture) << why;
        // A failed dump has already been reported. A black picture of the full size lets the
        // probes that follow read valid pixels and fail in their turn instead of reading outside
        // the picture.
        if (!picture) return lumora::test::Picture{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight)};
        lumora::test::writePNG(*picture, lumora::test::artifactDir() / (name + ".png"));
        return *picture;
    }
    int xdo(const std::string& arguments) {
        // The display is set for this one command, so the input goes to the private server. The
        // result is the status from std::system, 0 when xdotool succeeded, which the callers
        // assert.
        return std::system(("DISPLAY=" + display + " " + *xdotool + " " + arguments + " >/dev/null").c_str());
    }
    // Events are on our connection once xdotool has sent them: a bounded number of turns.
    bool pumpUntil(const std::function<bool()>& done) {
        // The limit counts turns, not time, and there is no sleep between them. The condition is
        // tested before each turn and once more at the end. A condition that is always false uses
        // up the 20000 turns, which the test does to let outstanding events arrive.
        for (int turn = 0; turn < 20000 && !done(); ++turn) shown->pumpEvents();
        return done();
    }
    // The pointer to a view's local point.
    int pointTo(const std::shared_ptr<neb::NEBView>& view, double x, double y) {
        // The stage's coordinates are used as the window's pixels. That holds because the window
        // is as large as the stage and is opened without high-DPI scaling. Fractions are cut off,
        // as they are in the probes.
        const aeris::Point p = view->get_displayObject()->localToGlobal(aeris::Point(x, y));
        return xdo("mousemove --sync --window " + windowId + " " + std::to_string(static_cast<int>(p.x)) + " " +
                   std::to_string(static_cast<int>(p.y)));
    }
    // The largest difference of the red, green and blue bytes, not their sum: 0x102030 against
    // 0x14203A gives 10. Bits above the lowest 24 are ignored, so pixels need no masking first.
    static int gap(std::uint32_t a, std::uint32_t b) {
        int worst = 0;
        for (int shift : {16, 8, 0})
            worst = std::max(worst,
                             std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return worst;
    }
    struct Probe {
        const char* what;
        std::shared_ptr<neb::NEBView> view;  // the point is in its coordinates
        double x, y;
        std::uint32_t rgb;
    };
    // A null view ends this function with a fatal failure but not the calling test. Each colour
    // may be off by up to 24 in each channel, which leaves room for blending and rounding.
    static void expectProbes(const lumora::test::Picture& shot, std::initializer_list<Probe> probes) {
        for (const Probe& p : probes) {
            ASSERT_TRUE(p.view) << p.what;
            const aeris::Point at = p.view->get_displayObject()->localToGlobal(aeris::Point(p.x, p.y));
            const std::uint32_t seen = shot.at(static_cast<int>(at.x), static_cast<int>(at.y)) & 0xFFFFFF;
            EXPECT_LE(gap(seen, p.rgb), 24)
                << p.what << " at " << at.x << "," << at.y << ": " << std::hex << seen << " not " << p.rgb;
        }
    }
    // How many pixels of a view's box differ between two pictures.
    static int changed(const lumora::test::Picture& a, const lumora::test::Picture& b,
                       const std::shared_ptr<neb::NEBView>& view) {
        // Walks the whole pixels of the view's box from its origin on the stage, so it expects the
        // view to be drawn unscaled. A pixel counts when some channel differs by more than 24, the
        // same measure as a probe's tolerance.
        const aeris::Point o = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        int count = 0;
        for (int y = 0; y < static_cast<int>(view->get_height()); ++y)
            for (int x = 0; x < static_cast<int>(view->get_width()); ++x)
                count += gap(a.at(static_cast<int>(o.x) + x, static_cast<int>(o.y) + y),
                             b.at(static_cast<int>(o.x) + x, static_cast<int>(o.y) + y)) > 24;
        return count;
    }
    template <class T = neb::NEBView>
    std::shared_ptr<T> view(const std::string& id) {
        return object<T>(id);
    }

    // These are looked up when the fixture is made and stay empty if a program is not installed.
    // capture and xdo dereference them without asking, so the test has to skip first.
    std::optional<std::string> xvfb = lumora::test::findProgram("Xvfb");
    std::optional<std::string> xdotool = lumora::test::findProgram("xdotool");
    std::optional<std::string> xwd = lumora::test::findProgram("xwd");
    // The window id is kept as plain decimal digits, because it is pasted into shell commands.
    std::string display, windowId;
    std::shared_ptr<aeris::Window> shown;
};

// Window coordinates: each document's content starts under its title bar.
const char* const kScene = R"(
<window id="doc" type="document" x="10" y="30" width="470" height="400" title="Sunset" canClose="true">
  <button id="ok" x="10" y="10" width="90" height="24" title="Apply"/>
  <button id="held" x="110" y="10" width="90" height="24" title="Held"/>
  <button id="off" x="210" y="10" width="90" height="24" title="Off" enabled="false"/>
  <button id="go" x="310" y="10" width="90" height="24" title="Go" returnKeyFocus="true"/>
  <button id="okqkblue" x="10" y="40" width="90" height="24" title="Blue"/>
  <button id="okqkbar" x="110" y="40" width="90" height="24" title="Bar"/>
  <button id="okqkbarqkblue" x="210" y="40" width="90" height="24" title="Both"/>
  <button id="snap" type="checkBox" x="310" y="40" width="90" height="24" title="Snap"/>
  <button id="pick" type="radio" x="10" y="70" width="90" height="24" title="Pick"/>
  <button id="zoomshowback" type="tool" x="110" y="70" width="24" height="24"/>
  <button id="tool" type="tool" x="140" y="70" width="24" height="24" selected="true"/>
  <menuButton id="tools" x="210" y="72" width="100" height="20" title="Tools"/>
  <slider id="size" x="10" y="100" width="200" height="20"/>
  <popup id="mode" x="220" y="98" width="150" height="24" selectedItem="1"><menuItem title="Normal"/><menuItem title="Multiply"/></popup>
  <scrollBar id="scroll" x="10" y="130" width="200" height="15"/>
  <timeBar id="renderqkwhite" x="220" y="132" width="200" height="10"/>
  <switchBar id="modes" x="10" y="155" width="240" height="24" partAutoWidth="false">
    <part title="Brush" width="60"/><part title="Erase" width="60"/><part title="Smudge" width="60"/><part title="Clone" width="60"/></switchBar>
  <textField id="name" x="260" y="155" width="120" height="22"/>
  <colorfield id="well" x="390" y="155" width="30" height="30"/>
  <label id="opacity" x="10" y="190" width="150" height="20" title="Opacity"/>
  <text id="hint" x="170" y="190" width="150" height="20" text="Brush size" toolTip="Brush size"/>
  <splitView id="split" x="140" y="215" width="205" height="60" minSize1="50">
    <view width="100" height="60"/><view x="105" width="100" height="60"/></splitView>
  <listControlBar id="listBar" x="10" y="285" width="280" height="18"/>
  <listControl id="list" x="10" y="303" width="280" height="60" listBar="listBar">
    <listControlColumn title="Name" width="180" canSort="true" scales="false"/>
    <listControlColumn type="checkBox" title="On" width="35" scales="false"/></listControl>
</window>
<window id="doc2" type="document" x="10" y="450" width="300" height="120" title="Harbour" canClose="true"/>
<window id="palette" type="tool" x="500" y="30" width="280" height="200" title="Layers" canClose="true" canSize="true">
  <accordion id="acc" x="0" y="0" width="276" height="180">
    <accordionPanel id="open" title="Layers" collapsed="false" y="0" width="276" height="100"/>
    <accordionPanel id="shut" title="Größe" collapsed="true" y="100" width="276" height="19"/></accordion>
</window>
<dragPaletteContainer id="palettes" x="500" y="260" width="260">
  <section><dragPalette id="A" title="Alpha" width="200" height="70"/><dragPalette id="B" title="Beta" width="200" height="60"/></section>
  <section><dragPalette id="C" title="Gamma" width="200" height="60"/></section>
</dragPaletteContainer>
<window id="menu" type="menu" x="330" y="450" width="120" height="80"/>
)";

// One long test on purpose of its pictures: each stage is compared with the capture of an earlier
// one, so the steps depend on their order. Captures are taken at rest, during a press, after the
// input and in tabbed mode.
TEST_F(QKApplicationXTest, EveryFamilyInOneWindowUnderRealInput) {
    if (!xvfb || !xdotool || !xwd)
        GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_FALSE(HasFatalFailure()) << "the theme resource did not build";
    // The window system stays connected once a window was shown: the server lives as long
    // as the test program.
    lumora::test::VirtualScreen& screen = themeScreen(*xvfb);
    ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
    display = screen.display();
    lumora::test::EnvGuard env;
    // This has to come before the window is opened, since the window must appear on the server
    // that xwd and xdotool are told to use.
    lumora::test::showOn(env, screen);

    start(kScene);
    // States the pointer does not give: a held press, a list's rows.
    auto held = view<NEBButton>("held");
    // Setting the state does not redraw by itself here, so each view that is changed by hand is
    // refreshed before the window opens.
    held->set_clickHilited(true);
    held->refreshGraphics();
    auto size = view<neb::NEBSlider>("size");
    // A value of 25 out of 100 puts the thumb at about 52 on this slider of 200. The rest probe
    // and the drag both start from that place.
    size->set_maxValue(100);
    size->set_sliderValue(25);
    size->refreshGraphics();
    auto scroll = view<neb::NEBScrollBar>("scroll");
    // The view is a quarter of the content, and 375 is half of the 750 that can be scrolled. The
    // thumb is then 52 long and starts at 74, so its middle is 74 + 26 = 100, the middle of the
    // bar, where the probe looks.
    scroll->set_contentSize(1000);
    scroll->set_viewSize(250);
    scroll->set_scrollValue(375);
    scroll->refreshGraphics();
    auto list = view<neb::NEBListControl>("list");
    // A new row has an item for each column, and item 0 is the one under "Name". The refresh comes
    // once, after the rows are in.
    for (const char* name : {"Background", "Sketch", "Colour"}) list->addRow(nullptr)->get_items()[0]->set_text(name);
    list->refreshGraphics();

    aeris::WindowOptions options;
    options.title = kTitle;
    options.softwareRenderer = true;
    // A fixed size and no high-DPI scaling keep one stage unit equal to one pixel, on which the
    // pointer positions and the probes rely.
    options.resizable = false;
    options.highDpi = false;
    shown = aeris::Window::open(stage, options);
    // A headless window would not be on the server, and the search below would wait for a title
    // that does not appear.
    ASSERT_FALSE(shown->isHeadless());
    shown->pumpEvents();
    shown->renderNow();
    // With --sync the search waits until a window of this title exists. Of its output, the first
    // line is taken.
    if (FILE* pipe =
            popen(("DISPLAY=" + display + " " + *xdotool + " search --sync --name " + kTitle + " 2>/dev/null").c_str(),
                  "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe)) windowId = line;
        pclose(pipe);
    }
    ASSERT_FALSE(windowId.empty()) << "xdotool does not see the window";
    // Reading the number and writing it again drops the newline that fgets keeps. Left in, it
    // would end the shell command of pointTo in the middle.
    windowId = std::to_string(std::stol(windowId));

    auto doc = view<neb::NEBWindow>("doc"), doc2 = view<neb::NEBWindow>("doc2");
    auto active = workspace->get_activeDocWindow();
    ASSERT_TRUE(active == doc || active == doc2);
    // Either document may be active after the start. A click on the title bar, at y 6, settles it,
    // so the captures begin with a known active document.
    if (active != doc) {
        ASSERT_EQ(pointTo(doc, 200, 6), 0);
        ASSERT_EQ(xdo("click 1"), 0);
        ASSERT_TRUE(pumpUntil([&] { return workspace->get_activeDocWindow() == doc; }));
    }

    // Every family at rest.
    const lumora::test::Picture rest = capture("qk-app-x-rest");
    // Gives the colour of a face's back near its left edge: back("pushButton", "hilite") reads the
    // child "hilite.back" at 5,10.
    auto back = [](const char* clip, const char* face) { return artworkAt(clip, std::string(face) + ".back", 5, 10); };
    // The face names do not match the states one to one: an enabled button at rest wears "hilite",
    // while "selected" is the pressed face. The flags in an id pick the clip, so "okqkblue" is
    // drawn from "pushButtonBlue" and "okqkbarqkblue" from "pushBarButtonBlue".
    expectProbes(rest, {
                           {"push button", view("ok"), 5, 12, back("pushButton", "hilite")},
                           {"held push button", held, 5, 12, back("pushButton", "selected")},
                           {"disabled push button", view("off"), 5, 12, back("pushButton", "disabled")},
                           {"return-key push button", view("go"), 5, 12, back("pushButton", "hiliteF")},
                           {"qkblue", view("okqkblue"), 5, 12, back("pushButtonBlue", "hilite")},
                           {"qkbar", view("okqkbar"), 5, 12, back("pushBarButton", "hilite")},
                           {"qkbar qkblue", view("okqkbarqkblue"), 5, 12, back("pushBarButtonBlue", "hilite")},
                           {"showback tool button", view("zoomshowback"), 12, 12,
                            artworkAt("toolButton", "hilite.back", 12, 12)},
                           {"selected tool button", view("tool"), 12, 12,
                            artworkAt("toolButton", "hilite.backSelected", 12, 12)},
                           {"slider thumb at 52", size, 52, 15, artworkAt("slider", "thumb", 0, 5)},
                           {"popup", view("mode"), 3, 12, artworkAt("popup", "hilite.back", 3, 10)},
                           {"scroll thumb 52 at 74", scroll, 100, 7, artworkAt("scrollBar", "horiz.hilite.thumb", 10, 5)},
                       });
    // The views after the time bar (a bar of length 0, squeezed to nothing) are drawn:
    // each shows more than the window's body.
    const std::uint32_t body = rest.at(static_cast<int>(doc->get_displayObject()->localToGlobal(aeris::Point(460, 380)).x),
                                       static_cast<int>(doc->get_displayObject()->localToGlobal(aeris::Point(460, 380)).y));
    // The body colour was sampled at 460,380 in the document, to the right of and below its
    // controls. A difference of more than 8 is enough here, because the question is whether
    // something was drawn and not which colour. More than 8 such pixels are asked for in each
    // view.
    for (const char* id : {"modes", "name", "well", "opacity", "hint", "split", "listBar", "list"}) {
        auto shownView = view(id);
        const aeris::Point o = shownView->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        int ink = 0;
        for (int y = 0; y < static_cast<int>(shownView->get_height()); ++y)
            for (int x = 0; x < static_cast<int>(shownView->get_width()); ++x)
                ink += gap(rest.at(static_cast<int>(o.x) + x, static_cast<int>(o.y) + y), body) > 8;
        EXPECT_GT(ink, 8) << id << " is not drawn";
    }

    // A press on the push button held while captured: its pressed face, then its own again.
    auto ok = view<NEBButton>("ok");
    ASSERT_EQ(pointTo(ok, 45, 12), 0);
    // The button is pressed and not yet released, so the capture can show the pressed face.
    // Waiting for the framework's own flag keeps the picture from being taken before the press has
    // arrived.
    ASSERT_EQ(xdo("mousedown 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return ok->get_clickHilited(); })) << "the press did not reach the button";
    expectProbes(capture("qk-app-x-pressed"), {{"pressed push button", ok, 5, 12, back("pushButton", "selected")}});
    ASSERT_EQ(xdo("mouseup 1"), 0);
    // The release has to be handled before the next click goes out, or that click would meet a
    // button that is still held.
    ASSERT_TRUE(pumpUntil([&] { return !ok->get_clickHilited(); }));

    // A click on the check box turns it on; the radio likewise.
    auto snap = view<NEBButton>("snap"), pick = view<NEBButton>("pick");
    ASSERT_EQ(pointTo(snap, 10, 12), 0);
    ASSERT_EQ(xdo("click 1"), 0);
    // The wait is on the selected state and not on the picture. The marks are compared later,
    // between the rest and the after-input captures.
    ASSERT_TRUE(pumpUntil([&] { return snap->get_selected(); })) << "the click did not check the box";
    ASSERT_EQ(pointTo(pick, 10, 12), 0);
    ASSERT_EQ(xdo("click 1"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pick->get_selected(); })) << "the click did not pick the radio";

    // The slider's thumb dragged from 52 to about 152.
    ASSERT_EQ(pointTo(size, 52, 10), 0);
    ASSERT_EQ(xdo("mousedown 1"), 0);
    // Five moves of 20 pixels, each worth about 10 on the slider. A step waits until the value
    // passes 33, 41, 49, 57 and 65 in turn, a little less than the pointer has gone. A step that
    // falls short is not an error here, because the final value decides.
    for (int step = 1; step <= 5; ++step) {
        ASSERT_EQ(pointTo(size, 52 + 20 * step, 10), 0);
        pumpUntil([&] { return size->get_sliderValue() > 25 + 8 * step; });
    }
    ASSERT_EQ(xdo("mouseup 1"), 0);
    // Runs through the whole number of turns, so that late motion and the release are handled
    // before the value is read. 100 pixels are worth about 50, hence 25 + 50 = 75, with 3 either
    // way.
    pumpUntil([&] { return false; });
    EXPECT_NEAR(size->get_sliderValue(), 75, 3) << "the thumb follows the pointer";

    // Keys typed into the text field after a click in it.
    auto name = view<neb::NEBTextField>("name");
    ASSERT_EQ(pointTo(name, 30, 11), 0);
    ASSERT_EQ(xdo("click 1"), 0);
    // The click has to be handled before the keys are sent, as it is what gives the field the
    // typing.
    pumpUntil([&] { return false; });
    ASSERT_EQ(xdo("type --delay 0 Ink"), 0);
    EXPECT_TRUE(pumpUntil([&] { return name->get_text() == "Ink"; })) << "typed: " << name->get_text();

    const lumora::test::Picture after = capture("qk-app-x-after-input");
    // The button is back in its resting face, and the thumb's colour is now at 152. The check
    // further down asks the opposite of the old place: at 52 the colour must differ from the
    // thumb's by more than 24, so a second thumb left behind would be noticed.
    expectProbes(after, {{"push button released", ok, 5, 12, back("pushButton", "hilite")},
                         {"thumb moved off 52", size, 52 + 100, 15, artworkAt("slider", "thumb", 0, 5)}});
    // The marks are small, so more than 4 changed pixels are enough. Each count is confined to the
    // view's own box, and changes elsewhere in the window do not help it.
    EXPECT_GT(changed(rest, after, snap), 4) << "the check box's mark";
    EXPECT_GT(changed(rest, after, pick), 4) << "the radio's dot";
    EXPECT_GT(changed(rest, after, name), 4) << "the typed text";
    EXPECT_GT(gap(after.at(static_cast<int>(size->get_displayObject()->localToGlobal(aeris::Point(52, 15)).x),
                           static_cast<int>(size->get_displayObject()->localToGlobal(aeris::Point(52, 15)).y)),
                  artworkAt("slider", "thumb", 0, 5)),
              24)
        << "the thumb left 52";

    // The other document inactive, the tool window docked and inactive, then the documents
    // tabbed, and the tip of the hint under a resting pointer.
    auto palette = view<neb::NEBWindow>("palette");
    // These states are set directly on the window and not through the pointer, so it needs its own
    // refresh before the capture.
    palette->set_hilited(false);
    palette->set_dockState("dockLeft");
    palette->refreshGraphics();
    workspace->toggleTabWindows(false);
    // Asserted because the tab and hidden-frame checks below mean nothing unless the workspace
    // really went into tabbed mode.
    ASSERT_TRUE(workspace->get_tabbedWindows());
    ASSERT_EQ(pointTo(view("hint"), 20, 10), 0);
    // The move must reach the workspace before the loop is advanced, since the tip's delay starts
    // from the resting pointer. The loop is then moved on by hand, without waiting in real time.
    pumpUntil([&] { return false; });
    loop_->advance(2500);
    const neb::Value tip = workspace->get_toolTip();
    EXPECT_TRUE(tip.get("visible").asBool()) << "no tip under the resting pointer";
    const lumora::test::Picture tabbed = capture("qk-app-x-tabbed-docked-tip");
    const neb::Value rect = doc->get_tabInfo().get("tabRect");
    EXPECT_FALSE(rect.isNullOrUndefined()) << "the document has a tab";
    // The document stays, but its main clip is hidden: in this mode the tab takes the place of the
    // frame.
    EXPECT_FALSE(doc->get_themeData().get("mainClip").asObject<aeris::MovieClip>()->visible())
        << "no document frame in tabbed mode";
    if (auto sprite = tip.get("displayObject").asObject<aeris::Sprite>()) {
        // Just inside the tip's corner, at 3,3, compared with the same point of the artwork's
        // back. The pixel is passed unmasked because gap ignores the upper bits.
        const aeris::Point at = sprite->localToGlobal(aeris::Point(3, 3));
        const std::uint32_t want = artworkAt("toolTip", "back", 3, 3);
        EXPECT_LE(gap(tabbed.at(static_cast<int>(at.x), static_cast<int>(at.y)), want), 24)
            << "the tip's back " << std::hex << tabbed.at(static_cast<int>(at.x), static_cast<int>(at.y)) << " not "
            << want;
    }
    // Compared with the capture after the input and not with the one at rest, so the earlier
    // clicks and keys do not count as changes of the palette.
    EXPECT_GT(changed(after, tabbed, palette), 100) << "the docked, inactive tool window";
}

}  // namespace
}  // namespace ui::test
