// The framework's dialogs of resource/ui/composite.xml in a started application
// (tests/neb/composite/dialogapp), drawn by the default theme: every button lies whole
// inside its window, labels sit beside their fields, and alert texts are readable.
// Each picture is kept as a test artifact. Only parameterised tests here: they run after
// the binary's plain ones, and a started driver leaves its class definitions (the drawn
// colour picker under "colorview") to the rest of the process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../driver/AppFolder.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBModule.h"
#include "neb/composite/NEBAlert.h"
#include "neb/composite/NEBAuthDialog.h"
#include "neb/composite/NEBSmallEdit.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceItem.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBWorkspace.h"
#include "support/Picture.h"

namespace neb::test {
namespace {

using lumora::test::Picture;

// The stage's picture of a view's rectangle, in stage pixels.
struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
};

double luminance(std::uint32_t rgb) {
    auto channel = [](std::uint32_t v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct DialogCase {
    const char* name;
    std::function<void(const NEBObjectPtr& target)> open;
    const char* window;
    std::vector<const char*> buttons;
    std::vector<const char*> texts;  // static texts that must read at 4.5:1 at least
    // Labels and the fields they name: each label's middle lies beside its field.
    std::vector<std::pair<const char*, const char*>> labels = {};
    // The colour of a round icon ("alertIcon") that fills its view across its middle row.
    std::uint32_t roundIcon = 0;
    // An icon view and the colour its image shows 8 below the middle of its top edge.
    const char* iconView = nullptr;
    std::uint32_t iconColour = 0;
};

// A dialog module opened directly (its owner deletes it with the answer otherwise).
std::shared_ptr<NEBModule>& openedModule() {
    static std::shared_ptr<NEBModule> module;
    return module;
}

void openModule(const std::string& module, const std::string& window) {
    auto made = NEBModule::createFromResource(module);
    openedModule() = made;
    ASSERT_TRUE(made) << module;
    auto dialog = std::dynamic_pointer_cast<NEBDialog>(made->get_mainObject());
    ASSERT_TRUE(dialog) << window;
    dialog->startModal(std::make_shared<NEBStateMessage>("answer", NEBApplication::get_instance()));
}

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogApp : public ::testing::Test {
protected:
    void SetUp() override {
        NEBClassDomain::currentDomain()->define("DialogTestCursor", [] { return std::make_shared<aeris::Sprite>(); });
    }
    void start() {
        stage = aeris::Stage::create(800, 600);
        ASSERT_EQ(folder.start(stage, *loop.loop()), "");
        workspace = std::dynamic_pointer_cast<NEBWorkspace>(NEBApplication::get_instance()->get_workspace());
        ASSERT_TRUE(workspace);
        target = NEBObject::create<NEBMessageHandler>();
    }

    Box boxOf(const NEBViewPtr& view) const {
        const auto topLeft = view->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        const auto bottomRight =
            view->get_displayObject()->localToGlobal(aeris::Point(view->get_width(), view->get_height()));
        return {static_cast<int>(std::lround(topLeft.x)), static_cast<int>(std::lround(topLeft.y)),
                static_cast<int>(std::lround(bottomRight.x)), static_cast<int>(std::lround(bottomRight.y))};
    }
    // A dialog left running would hold the modal state past the test.
    void TearDown() override {
        for (const char* id :
             {"alert", "authDialog", "smallEditDialog", "aboutDialog", "saveWorkspaceDialog", "deleteWorkspaceDialog"})
            if (auto dialog = workspace ? find<NEBDialog>(id) : nullptr) dialog->stopModal(NEBDialog::RESPONSE_CANCEL);
        if (auto module = std::exchange(openedModule(), nullptr)) module->deleteModule();
    }
    template <class T>
    std::shared_ptr<T> find(const std::string& id) const {
        return std::dynamic_pointer_cast<T>(workspace->findViewByID(id));
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    AppFolder folder{"tests/neb/composite/dialogapp", {"artwork", "ui"}};
    std::shared_ptr<aeris::Stage> stage;
    std::shared_ptr<NEBWorkspace> workspace;
    NEBObjectPtr target;
};

class DialogScreenTest : public DialogApp, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogScreenTest, EveryButtonIsWholeInsideItsWindowAndTextsAreReadable) {
    const DialogCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    c.open(target);
    // Judged as shown once its fade has ended on the virtual clock.
    for (int ms = 0; ms < 1000 && NEBAnimationManager::get_anyRunning(); ms += 10) loop.loop()->advance(10);
    ASSERT_FALSE(NEBAnimationManager::get_anyRunning()) << "the dialog's transition did not end";
    auto window = find<NEBView>(c.window);
    ASSERT_TRUE(window && window->get_visible()) << c.window;
    stage->renderFrame();
    const Picture picture = lumora::test::pictureOf(stage->surface());
    lumora::test::writePNG(picture, lumora::test::artifactDir() / (std::string("dialog-") + c.name + ".png"));

    const Box frame = boxOf(window);
    for (const char* id : c.buttons) {
        SCOPED_TRACE(id);
        auto button = find<NEBButton>(id);
        ASSERT_TRUE(button);
        if (!button->get_visible()) continue;
        const Box b = boxOf(button);
        EXPECT_GE(b.top, frame.top);
        EXPECT_LE(b.bottom, frame.bottom - 4) << "the button's bottom edge lies inside the window with a margin";
        EXPECT_GE(b.left, frame.left);
        EXPECT_LE(b.right, frame.right);
        // The button's outline (#575757) is drawn along its bottom edge, inside the window ...
        const int cx = (b.left + b.right) / 2;
        int outline = -1;
        for (int y = (b.top + b.bottom) / 2; y < std::min(b.bottom, frame.bottom); ++y)
            if (contrast(picture.at(cx, y), 0x575757) < 1.3) outline = y;
        EXPECT_GE(outline, 0) << "no bottom edge below the middle at x " << cx;
        // ... and its light label in the middle of it.
        double brightest = 0;
        for (int y = b.top + 4; y < b.bottom - 4 && y < picture.height; ++y)
            for (int x = b.left + 6; x < b.right - 6; ++x) brightest = std::max(brightest, luminance(picture.at(x, y)));
        EXPECT_GT(brightest, 0.5) << "the label shows";
    }
    if (c.roundIcon) {
        // A whole round icon leaves the corners of its view's edge column free; one cut
        // by the view shows a straight edge there.
        const Box i = boxOf(find<NEBView>("alertIcon"));
        const int middle = (i.top + i.bottom) / 2;
        EXPECT_LT(contrast(picture.at(i.left + 8, middle), c.roundIcon), 1.2) << "the icon shows";
        for (int y : {middle - 10, middle + 10})
            EXPECT_GT(contrast(picture.at(i.right - 1, y), c.roundIcon), 1.5)
                << "no cut edge at " << i.right - 1 << "," << y << ": " << std::hex << picture.at(i.right - 1, y);
    }
    if (c.iconView) {
        const Box i = boxOf(find<NEBView>(c.iconView));
        EXPECT_LT(contrast(picture.at((i.left + i.right) / 2, i.top + 8), c.iconColour), 1.2)
            << c.iconView << " shows " << std::hex << picture.at((i.left + i.right) / 2, i.top + 8);
    }
    for (const auto& [label, field] : c.labels) {
        SCOPED_TRACE(label);
        const Box l = boxOf(find<NEBView>(label));
        const Box f = boxOf(find<NEBView>(field));
        const int labelMiddle = (l.top + l.bottom) / 2;
        EXPECT_GE(labelMiddle, f.top) << "beside " << field;
        EXPECT_LE(labelMiddle, f.bottom) << "beside " << field;
    }
    for (const char* id : c.texts) {
        SCOPED_TRACE(id);
        auto text = find<NEBView>(id);
        ASSERT_TRUE(text);
        const Box t = boxOf(text);
        const std::uint32_t back = picture.at(std::max(frame.left + 2, t.left - 2), t.top + 4);
        double best = 1;
        for (int y = t.top; y < std::min(t.bottom, frame.bottom); ++y)
            for (int x = t.left; x < std::min(t.right, frame.right); ++x)
                best = std::max(best, contrast(picture.at(x, y), back));
        EXPECT_GE(best, 4.5) << "text against its background " << std::hex << back;
    }
}

const std::vector<const char*> kAlertButtons = {"alertOk", "alertCancel", "alertOther"};

INSTANTIATE_TEST_SUITE_P(
    Composite, DialogScreenTest,
    ::testing::Values(
        DialogCase{"SaveChanges",
                   [](const NEBObjectPtr& t) {
                       NEBAlert::warning(t, "save", "Save changes to \"Untitled\"?", "They are lost otherwise.",
                                         "Don't Save");
                   },
                   "alert",
                   kAlertButtons,
                   {"alertMainText", "alertSubText"}},
        DialogCase{"ErrorAlert",
                   [](const NEBObjectPtr& t) { NEBAlert::error(t, "failed", "Could not save"); },
                   "alert",
                   kAlertButtons,
                   {"alertMainText"},
                   {},
                   0xD23A2E},
        DialogCase{"InfoAlertLongText",
                   [](const NEBObjectPtr& t) {
                       NEBAlert::info(t, "info", "The picture was saved.",
                                      "Its layers were kept as they are; open it again to go on where you left "
                                      "off, or share it from the gallery with the people you choose.");
                   },
                   "alert",
                   kAlertButtons,
                   {"alertMainText", "alertSubText"},
                   {},
                   0x2F6FC6},
        DialogCase{"SignIn",
                   [](const NEBObjectPtr&) {
                       NEBAuthDialog::run(std::make_shared<NEBStateMessage>("answer", NEBApplication::get_instance()),
                                          "Sign in", "The server asks for your name and password.");
                   },
                   "authDialog",
                   {"authOk", "authCancel"},
                   {"authMessage", "authUserLabel", "authPasswordLabel"},
                   {{"authUserLabel", "authUser"}, {"authPasswordLabel", "authPassword"}}},
        DialogCase{"SignInWithoutMessage",
                   [](const NEBObjectPtr&) {
                       NEBAuthDialog::run(std::make_shared<NEBStateMessage>("answer", NEBApplication::get_instance()),
                                          "Sign in");
                   },
                   // Without a message it closes up: each label stays beside its own field.
                   "authDialog",
                   {"authOk", "authCancel"},
                   {"authUserLabel", "authPasswordLabel"},
                   {{"authUserLabel", "authUser"}, {"authPasswordLabel", "authPassword"}}},
        DialogCase{"Prompt",
                   [](const NEBObjectPtr& t) {
                       NEBSmallEdit::runSmallEdit(t, "name", "New folder", "Name:", "", "Create", "Cancel");
                   },
                   "smallEditDialog",
                   {"buttonOk", "buttonCancel"},
                   {"text"}},
        DialogCase{"About",
                   [](const NEBObjectPtr&) { NEBApplication::get_instance()->about("nebAboutDialog"); },
                   "aboutDialog",
                   {"aboutOk"},
                   {},
                   {},
                   0,
                   // Without "nebApplicationIcon" and an icon hook: the framework's own icon.
                   "aboutIcon",
                   0x3B4C63},
        DialogCase{"SaveWorkspace",
                   [](const NEBObjectPtr&) { openModule("nebSaveWorkspaceDialog", "saveWorkspaceDialog"); },
                   "saveWorkspaceDialog",
                   {"saveWorkspaceOk", "saveWorkspaceCancel"},
                   {"saveWorkspaceLabel"}},
        DialogCase{"DeleteWorkspace",
                   [](const NEBObjectPtr&) { openModule("nebDeleteWorkspaceDialog", "deleteWorkspaceDialog"); },
                   "deleteWorkspaceDialog",
                   {"deleteWorkspaceOk", "deleteWorkspaceCancel"},
                   {"deleteWorkspaceLabel"}}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// The application's UI files hold one resource as their root; listed in a table of
// contents they are read as the framework's files are.
class ListedUiFileTest : public DialogApp, public ::testing::WithParamInterface<const char*> {};

TEST_P(ListedUiFileTest, AListedUiFileStartsTheApplication) {
    folder.app.write("resource/resources.nebtoc", std::string("<resources><file url=\"framework.xml\"/>"
                                                              "<file url=\"application.xml\"/><file url=\"ui/") +
                                                      GetParam() + ".xml\"/></resources>");
    ASSERT_NO_FATAL_FAILURE(start());
    const char* probe = std::string(GetParam()) == "composite"    ? "nebAlert"
                        : std::string(GetParam()) == "filedialog" ? "nebOpenFileDialog"
                                                                  : "alertPanelModule";
    auto item = NEBResource::getResourceForID(probe);
    ASSERT_TRUE(item) << probe;
    EXPECT_EQ(item->get_resource()->get_resFileUrl(), std::string("resource/ui/") + GetParam() + ".xml");
}

INSTANTIATE_TEST_SUITE_P(Files, ListedUiFileTest, ::testing::Values("composite", "filedialog", "panels"));

}  // namespace
}  // namespace neb::test
