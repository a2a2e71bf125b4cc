// Text fields in a real window on a private X server, typed into with xdotool: cut, copy
// and paste through the X11 clipboard read and written by xclip, pasted CR LF, typing
// runs undone and redone through an undo manager and locally, and a password field that
// shows bullets and leaves clipboard and undo empty. The fields draw through the default
// text-field theme on the application's artwork.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/text/TextField.h"
#include "aeris/window/Window.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBMenuItemInterface.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultTextFieldTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace neb::test {
namespace {

constexpr const char* kTitle = "lumora-textfield-test";

class TitleItem : public NEBObject, public NEBMenuItemInterface {
public:
    std::string title;
    void set_checked(bool) override {}
    void set_title(const std::string& t) override { title = t; }
};

using ::lumora::test::readWholeFile;

class TextFieldScreenTest : public ControlWorld {
protected:
    void SetUp() override {
        xvfb = lumora::test::findProgram("Xvfb");
        xdotool = lumora::test::findProgram("xdotool");
        xclip = lumora::test::findProgram("xclip");
        if (!xvfb || !xdotool || !xclip) GTEST_SKIP() << "Xvfb, xdotool or xclip is missing (scripts/setup)";
        // The window system stays connected once a window was shown: one server for the
        // whole program.
        static lumora::test::VirtualScreen screen(*xvfb, "1280x1024x24");
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        lumora::test::showOn(env, screen);
        NEBDefaultTheme::defineClasses();
        // The root theme and the text fields' family; windows keep the test's plain look.
        NEBObject::create<NEBDefaultTheme>();
        NEBObject::create<NEBDefaultTextFieldTheme>();
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        NEBResource::loadResource(
            aeris::XML::parse(R"(<resource><imageResource id="textField" className="textField"/></resource>)"));
    }
    void TearDown() override {
        if (window) window->close();
        aeris::ArtworkLibrary::setInstance(nullptr);
    }

    // Fields "f" (at 20, 100) and "g" (at 20, 160), 200 wide, in a window on the server.
    void open(const std::string& fAttributes, const std::string& gAttributes = "") {
        startWith("<textField id=\"f\" x=\"20\" y=\"100\" width=\"200\" " + fAttributes +
                  "/><textField id=\"g\" x=\"20\" y=\"160\" width=\"200\" height=\"22\" " + gAttributes + "/>");
        f = object<NEBTextField>("f");
        aeris::WindowOptions options;
        options.title = kTitle;
        options.softwareRenderer = true;
        options.resizable = false;
        options.highDpi = false;
        window = aeris::Window::open(stage, options);
        ASSERT_FALSE(window->isHeadless());
        window->pumpEvents();
        window->renderNow();
        const std::string id = output({*xdotool, "search", "--sync", "--name", kTitle});
        ASSERT_FALSE(id.empty()) << "xdotool does not see the window";
        windowId = std::to_string(std::stol(id));
        ASSERT_TRUE(xdo({"windowfocus", "--sync", windowId}));
        pumpUntil([&] { return false; }, 50);
    }

    // Runs a program to its end while the window answers the server (the clipboard's owner
    // must reply to xclip); stdin from `in`, stdout to `out` when given.
    bool run(const std::vector<std::string>& args, const std::string& in = "/dev/null",
             const std::string& out = "/dev/null") {
        return lumora::test::runPumping(args, in, out, [this] { window->pumpEvents(); });
    }
    std::string output(const std::vector<std::string>& args) {
        const auto out = dir.path() / "output";
        if (!run(args, "/dev/null", out.string())) return "";
        return readWholeFile(out);
    }
    bool xdo(std::vector<std::string> args) {
        args.insert(args.begin(), *xdotool);
        return run(args);
    }
    // Pumps the window's events until `done` holds (at most `turns` turns).
    bool pumpUntil(const std::function<bool()>& done, int turns = 20000) {
        for (int turn = 0; turn < turns; ++turn) {
            window->pumpEvents();
            if (done()) return true;
        }
        return done();
    }

    // A click into field "f" through the server's pointer.
    void clickField(int y = 111) {
        ASSERT_TRUE(xdo({"mousemove", "--window", windowId, "200", std::to_string(y), "click", "1"}));
        pumpUntil([&] { return false; }, 50);
    }
    void type(const std::string& text, const std::shared_ptr<NEBTextField>& field, const std::string& expect) {
        ASSERT_TRUE(xdo({"type", "--delay", "1", text}));
        EXPECT_TRUE(pumpUntil([&] { return field->get_text() == expect; })) << field->get_text();
    }
    // A key combination; the events are then taken in until `done` holds (or for a while
    // when nothing is to change).
    void keys(const std::string& combo, const std::function<bool()>& done = nullptr) {
        ASSERT_TRUE(xdo({"key", combo}));
        if (done) {
            EXPECT_TRUE(pumpUntil(done)) << combo;
        } else {
            pumpUntil([] { return false; }, 200);
        }
    }
    std::string xclipOut() { return output({*xclip, "-o", "-selection", "clipboard"}); }
    void xclipIn(const std::string& text) {
        const auto file = dir.write("in", text);
        ASSERT_TRUE(run({*xclip, "-i", "-selection", "clipboard"}, file.string()));
        // xclip leaves a helper that takes the selection a moment later.
        pumpUntil([&] {
            const Value seen = aeris::Clipboard::generalClipboard()->getData(aeris::ClipboardFormats::TEXT_FORMAT);
            return seen.isString() && seen.asString() == text;
        });
    }
    bool command(const std::shared_ptr<NEBTextField>& field, const char* selector, bool isTest = false,
                 const NEBObjectPtr& sender = nullptr) {
        return field->takeMessage(std::make_shared<NEBControlMessage>(selector, sender, isTest));
    }
    std::shared_ptr<aeris::TextField> platform(const std::shared_ptr<NEBTextField>& field) {
        return NEBTextFieldTheme::get_instance()->getTextField(field);
    }

    std::optional<std::string> xvfb, xdotool, xclip;
    lumora::test::EnvGuard env;
    lumora::test::TempDir dir;
    std::shared_ptr<aeris::Window> window;
    std::string windowId;
    std::shared_ptr<NEBTextField> f;
};

TEST_F(TextFieldScreenTest, CutCopyAndPasteGoThroughTheX11Clipboard) {
    open("multiline=\"true\" height=\"40\"");
    clickField();
    type("hello", f, "hello");
    platform(f)->setSelection(1, 4);
    keys("ctrl+c");
    EXPECT_EQ(xclipOut(), "ell");
    keys("ctrl+x", [&] { return f->get_text() == "ho"; });
    EXPECT_EQ(xclipOut(), "ell");
    platform(f)->setSelection(2, 2);
    keys("ctrl+v", [&] { return f->get_text() == "hoell"; });

    // Copied in another program with a CR LF: pasted as two lines.
    xclipIn("a\r\nb");
    platform(f)->setSelection(0, 5);
    keys("ctrl+v", [&] { return f->get_text() == "a\rb"; });
    EXPECT_EQ(platform(f)->numLines(), 2);
}

TEST_F(TextFieldScreenTest, TypingRunsUndoAndRedoThroughTheManagerAndLocally) {
    open("height=\"22\"", "text=\"start\"");
    auto manager = NEBObject::create<NEBUndoManager>();
    f->set_undoManager(manager);
    clickField();
    type("abc", f, "abc");
    clickField();
    keys("End");
    type("d", f, "abcd");
    ASSERT_EQ(manager->get_groupStack().size(), 2u);
    EXPECT_EQ(manager->getUndoString(), "Undo Typing");
    manager->undoGroup();
    EXPECT_EQ(f->get_text(), "abc");
    manager->undoGroup();
    EXPECT_EQ(f->get_text(), "");
    EXPECT_EQ(manager->getRedoString(), "Redo Typing");
    manager->redoGroup();
    manager->redoGroup();
    EXPECT_EQ(f->get_text(), "abcd");

    // Field "g" has no manager: one step back to the text last set, with its menu titles.
    auto g = object<NEBTextField>("g");
    clickField(171);
    keys("End");
    type("xy", g, "startxy");
    auto item = NEBObject::create<TitleItem>();
    EXPECT_TRUE(command(g, NEBUndoManager::SELECTOR_UNDO, true, item));
    EXPECT_EQ(item->title, "Undo Text Edit");
    EXPECT_TRUE(command(g, NEBUndoManager::SELECTOR_UNDO));
    EXPECT_EQ(g->get_text(), "start");
    EXPECT_TRUE(command(g, NEBUndoManager::SELECTOR_REDO, true, item));
    EXPECT_EQ(item->title, "Redo Text Edit");
    EXPECT_TRUE(command(g, NEBUndoManager::SELECTOR_REDO));
    EXPECT_EQ(g->get_text(), "startxy");
}

TEST_F(TextFieldScreenTest, APasswordShowsBulletsAndKeepsOutOfClipboardAndUndo) {
    // "g" shows six bullets as plain text: the password field must look the same.
    open("height=\"22\" displayAsPassword=\"true\"",
         "text=\"\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\"");
    auto manager = NEBObject::create<NEBUndoManager>();
    f->set_undoManager(manager);
    xclipIn("kept");
    clickField();
    type("secret", f, "secret");
    platform(f)->setSelection(0, 6);
    keys("ctrl+c");
    keys("ctrl+x");
    EXPECT_EQ(f->get_text(), "secret");
    EXPECT_EQ(xclipOut(), "kept");
    EXPECT_TRUE(manager->get_groupStack().empty());
    EXPECT_FALSE(command(f, NEBUndoManager::SELECTOR_UNDO, true)) << "no local undo either";

    platform(f)->setSelection(6, 6);
    stage->setFocus(nullptr);  // no caret
    stage->renderFrame();
    const auto picture = lumora::test::pictureOf(stage->surface());
    int differing = 0, inked = 0;
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (picture.at(20 + x, 100 + y) != picture.at(20 + x, 160 + y)) ++differing;
            const bool inside = x > 2 && x < 197 && y > 2 && y < 19;
            if (inside && (picture.at(20 + x, 100 + y) & 0xFF) < 0x80) ++inked;
        }
    }
    EXPECT_GT(inked, 12) << "the bullets are drawn";
    EXPECT_EQ(differing, 0) << "the password field shows what six bullets show";
    lumora::test::writePNG(picture, dir.path() / "password.png");
}

}  // namespace
}  // namespace neb::test
