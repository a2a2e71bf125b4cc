// A workspace built from UI XML with a document window, a tool window and a dialog: the
// responder chain with and without an active dialog, the dialog stack, key dispatch and
// the keyboard tab order.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/MouseEvent.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/view/NEBDialog.h"

namespace neb {
namespace {

using test::ViewWorld;

// Who was offered a message, and what each station answers (false unless told).
struct Script {
    // Names in the order they were asked. A station is entered before its answer is looked up, so
    // the one that takes or stops the message is the last entry of a run that ends there.
    std::vector<std::string> offers;
    // Set by a test for the stations that should take the message; a name that is absent answers
    // false and lets the chain go on.
    std::map<std::string, bool> answers;
    // The station that marks the message as stopped. Its answer still comes from answers, so a
    // test can tell stopping a message from taking it.
    std::string stopAt;
    // Runs inside the offer to "docFocus", that is in the middle of a dispatch, so a test can try
    // something re-entrant there.
    std::function<void()> during;

    // Common body of all the recorders' takeMessage(). The lookup uses find() rather than
    // operator[], so asking a station never adds an entry to answers.
    bool offer(const std::string& who, const NEBMessagePtr& message) {
        offers.push_back(who);
        if (who == stopAt) message->set_stopPropagate(true);
        if (during && who == "docFocus") during();
        auto it = answers.find(who);
        return it != answers.end() && it->second;
    }
};

// One script shared by all stations, because the recorders are made from XML and get no reference
// to the test. It outlives a single test, so the fixture resets it, and a test resets it again
// when earlier offers must not count.
Script& script() {
    static Script s;
    return s;
}

// Puts recording in place of the message handling of any view class. Base::takeMessage() is not
// called, so a recorder never acts on a message itself, and the name it logs is the id from the
// XML. The this-> is needed because get_id() belongs to a base that depends on the template
// parameter.
template <class Base>
class Recorder : public Base {
public:
    bool takeMessage(const NEBMessagePtr& message) override { return script().offer(this->get_id(), message); }
};

class RecorderView : public Recorder<NEBView> {
public:
    // Lets the view hold the focus and appear in the tab order. In the tab order test the plain
    // view "group" is left out of the expected list while the recorder inside it is in.
    RecorderView() { iCanHaveFocus = true; }
};
class RecorderWindow : public Recorder<NEBWindow> {};
class RecorderDialog : public Recorder<NEBDialog> {
public:
    // Counts the call and then really moves, so a test can tell a dialog that was left alone from
    // one that was moved to the place it already had.
    void moveTo(double x, double y) override {
        ++moves;
        NEBDialog::moveTo(x, y);
    }
    int moves = 0;
};
class RecorderWorkspace : public Recorder<NEBWorkspace> {};
// Logs a fixed name, as the application element in the XML below carries no id.
class RecorderApplication : public NEBApplication {
public:
    bool takeMessage(const NEBMessagePtr& message) override { return script().offer("application", message); }
};
// Not a view and not part of the XML: the fixture creates it and hangs it on the "doc" window,
// which brings it into the chain right after that window.
class RecorderDocument : public NEBObject {
public:
    bool takeMessage(const NEBMessagePtr& message) override { return script().offer("document", message); }
};

// A view that can stand for the one tracking the mouse.
class TrackingView : public NEBView {
public:
    // Puts a view in the place of the one tracking the mouse without a real mouse press. The
    // tracked view is static state of NEBView, hence the static setter.
    static void track(const std::shared_ptr<NEBView>& view) { cMouseTrackView = view; }
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool moved,
                              const std::shared_ptr<NEBEventMessage>& msg) override {
        // The cast gives null for an event that is not a mouse event; the step is then stored with
        // shift false and no type, and the test fails on its expectation instead of crashing.
        auto event = std::dynamic_pointer_cast<aeris::MouseEvent>(msg->get_event());
        steps.push_back({moved, event && event->shiftKey, event ? event->type() : ""});
    }
    struct Step {
        bool moved;
        bool shift;
        std::string type;
    };
    std::vector<Step> steps;
};

class ChainTest : public ViewWorld {
protected:
    ChainTest() {
        // The class registry is filled once per process, when the first fixture is built, and
        // later fixtures skip it. It has to happen before createFromXML() below, which finds these
        // element names there.
        static const bool registered = [] {
            NEBClasses::addClass("recView", NEBClass::define<RecorderView, NEBView>("neb::test::RecorderView"), "view");
            NEBClasses::addClass("recWindow", NEBClass::define<RecorderWindow, NEBWindow>("neb::test::RecorderWindow"),
                                 "window");
            NEBClasses::addClass("recDialog", NEBClass::define<RecorderDialog, NEBDialog>("neb::test::RecorderDialog"),
                                 "dialog");
            NEBClasses::addClass("recWorkspace",
                                 NEBClass::define<RecorderWorkspace, NEBWorkspace>("neb::test::RecorderWorkspace"),
                                 "workspace");
            NEBClasses::addClass(
                "recApplication",
                NEBClass::define<RecorderApplication, NEBApplication>("neb::test::RecorderApplication"), "application");
            NEBClasses::addClass("trackingView", NEBClass::define<TrackingView, NEBView>("neb::test::TrackingView"),
                                 "view");
            return true;
        }();
        (void)registered;
        // Must come before the workspace is built: a script left by an earlier test can still hold
        // a during function that refers to that test's local variables.
        script() = Script{};
        application_ = std::dynamic_pointer_cast<NEBApplication>(NEBContainer::createFromXML(aeris::XML::parse(
            "<recApplication><windows>"
            "<recWorkspace id='workspace' width='1024' height='768'/>"
            "<recWindow id='doc' type='document' width='600' height='400'><recView id='docFocus'/></recWindow>"
            "<recWindow id='tool' type='tool' width='200' height='300'><recView id='toolFocus'/></recWindow>"
            "<recDialog id='dialog' width='400' height='300' centerPosition='true' visible='false'>"
            "<recView id='dialogFocus'/></recDialog>"
            "<recDialog id='second' width='100' height='100' visible='false'/>"
            "</windows></recApplication>")));
        workspace_ = workspaceOf(application_);
        doc_ = find<NEBWindow>(workspace_, "doc");
        tool_ = find<NEBWindow>(workspace_, "tool");
        dialog_ = find<RecorderDialog>(workspace_, "dialog");
        second_ = find<RecorderDialog>(workspace_, "second");
        // Set before start(), so that the chain already has its document station when the
        // workspace begins to run.
        document_ = NEBObject::create<RecorderDocument>();
        doc_->set_document(document_);
        doc_->setFocusView(find(doc_, "docFocus"));
        tool_->setFocusView(find(tool_, "toolFocus"));
        dialog_->setFocusView(find(dialog_, "dialogFocus"));
        workspace_->start();
        // Activating the tool window does not take the document window's place: both count as
        // active, one of each kind, and that is why the chain passes through both.
        workspace_->activateWindow(tool_);
    }

    // With no object as first argument the message starts at the focus view of the active window,
    // or of the active dialog if one is open. The result tells whether a station took it.
    bool sendCommand() { return NEBControlMessage::send(nullptr, "someCommand", nullptr); }

    std::shared_ptr<NEBApplication> application_;
    std::shared_ptr<NEBWorkspace> workspace_;
    std::shared_ptr<NEBWindow> doc_;
    std::shared_ptr<NEBWindow> tool_;
    std::shared_ptr<RecorderDialog> dialog_;
    std::shared_ptr<RecorderDialog> second_;
    std::shared_ptr<RecorderDocument> document_;
};

TEST_F(ChainTest, WithoutADialogTheChainRunsFromToolWindowToApplication) {
    ASSERT_EQ(workspace_->get_activeDocWindow(), doc_);
    ASSERT_EQ(workspace_->get_activeToolWindow(), tool_);
    // The tool window comes before the document window, a focus view before its window, and the
    // document between its window and the workspace.
    const std::vector<std::string> full = {"toolFocus", "tool",      "docFocus",   "doc",
                                           "document",  "workspace", "application"};
    struct Case {
        const char* taker;
        const char* stopper;
        bool answer;
        // How many stations of the full list are asked, counted from its start.
        std::size_t offered;
    };
    // If "doc" takes the command, toolFocus, tool, docFocus and doc are asked, which makes 4, and
    // the answer is true. Stopping at "document" ends the run after 5 stations, but the answer
    // stays false, since nobody took it.
    const Case cases[] = {
        {"", "", false, 7},         {"application", "", true, 7}, {"doc", "", true, 4},
        {"toolFocus", "", true, 1}, {"", "document", false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.taker) + "/" + c.stopper);
        script() = Script{};
        if (*c.taker) script().answers[c.taker] = true;
        script().stopAt = c.stopper;
        EXPECT_EQ(sendCommand(), c.answer);
        // Comparing the whole list checks the order and also that nobody behind the taker or
        // stopper was asked.
        EXPECT_EQ(script().offers, std::vector<std::string>(full.begin(), full.begin() + c.offered));
    }
}

TEST_F(ChainTest, AnOpenDialogEndsTheChainWhateverItAnswers) {
    dialog_->openDialog();
    ASSERT_TRUE(workspace_->get_isModal());
    ASSERT_TRUE(NEBApplication::get_isModal());
    script() = Script{};
    // The application would say yes, so the false below shows that it was never asked.
    script().answers["application"] = true;
    EXPECT_FALSE(sendCommand());
    EXPECT_EQ(script().offers, (std::vector<std::string>{"dialogFocus", "dialog"}));

    script() = Script{};
    script().answers["dialog"] = true;
    // test() asks the same stations as send() and returns the dialog's own answer.
    EXPECT_TRUE(NEBControlMessage::test(nullptr, "someCommand", nullptr));
    EXPECT_EQ(script().offers, (std::vector<std::string>{"dialogFocus", "dialog"}));
}

TEST_F(ChainTest, DialogsOpenCentredAndReactivateWhatLiesBelow) {
    dialog_->openDialog();
    // Centred across, but set higher than the middle: x is (1024 - 400) / 2 = 312, while y is a
    // third of the free height, (768 - 300) / 3 = 156.
    EXPECT_EQ(dialog_->get_x(), 312);
    EXPECT_EQ(dialog_->get_y(), 156);
    EXPECT_TRUE(dialog_->get_visible());
    EXPECT_TRUE(dialog_->get_active());
    EXPECT_FALSE(doc_->get_active());
    EXPECT_FALSE(tool_->get_active());

    second_->openDialog();
    EXPECT_EQ(workspace_->get_activeDialogWindow(), second_);
    EXPECT_FALSE(dialog_->get_active());
    // The dialog opened last is also the last subview of the workspace's content view.
    EXPECT_EQ(workspace_->get_contentView()->get_subviews().back(), second_);

    // Closing the top dialog hands activity back to the one below it. The document and tool
    // windows become active again only when the stack is empty.
    second_->closeDialog();
    EXPECT_EQ(workspace_->get_activeDialogWindow(), dialog_);
    EXPECT_TRUE(dialog_->get_active());
    EXPECT_FALSE(second_->get_visible());

    dialog_->closeDialog();
    EXPECT_FALSE(workspace_->get_isModal());
    EXPECT_FALSE(workspace_->get_activeDialogWindow());
    EXPECT_TRUE(doc_->get_active());
    EXPECT_TRUE(tool_->get_active());
    // Closing with an empty stack changes nothing.
    dialog_->closeDialog();
    EXPECT_FALSE(workspace_->get_activeDialogWindow());
}

TEST_F(ChainTest, ClosingADialogBelowTheTopKeepsTheTopActive) {
    dialog_->openDialog();
    second_->openDialog();
    dialog_->closeDialog();
    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ(workspace_->get_dialogStack().size(), 1u);
    EXPECT_EQ(workspace_->get_dialogStack()[0], second_);
    EXPECT_EQ(workspace_->get_activeDialogWindow(), second_);
    EXPECT_TRUE(second_->get_active());
    EXPECT_FALSE(dialog_->get_visible());
    EXPECT_FALSE(doc_->get_active());
    second_->closeDialog();
    EXPECT_TRUE(workspace_->get_dialogStack().empty());
    EXPECT_TRUE(doc_->get_active());
}

TEST_F(ChainTest, ClickModalDialogsLeaveTheWindowsBelowActive) {
    // The counterpart to an ordinary dialog, which makes the document window inactive when it
    // opens.
    second_->set_clickModal(true);
    second_->openDialog();
    EXPECT_TRUE(doc_->get_active());
    EXPECT_TRUE(second_->get_active());
    second_->closeDialog();
    EXPECT_TRUE(doc_->get_active());
}

TEST_F(ChainTest, DialogsCentreOnlyAlongCentredAxes) {
    // Centring through the size behaviour uses the true middle: (768 - 100) / 2 = 334. The dialog
    // is put exactly there first, so opening it has nothing to correct and must not call moveTo()
    // at all.
    second_->set_sizeBehaveY(NEBView::SIZE_BEHAVIOUR_CENTER);
    second_->moveTo(7, 334);
    // The moveTo() just above was counted too.
    second_->moves = 0;
    second_->openDialog();
    EXPECT_EQ(second_->get_x(), 7);
    EXPECT_EQ(second_->get_y(), 334);
    EXPECT_EQ(second_->moves, 0);
    second_->closeDialog();
    // Now y is off the middle: opening must bring it back to 334 and leave x at 7, as that axis is
    // not centred.
    second_->moveTo(7, 0);
    second_->openDialog();
    EXPECT_EQ(second_->get_y(), 334);
    EXPECT_EQ(second_->get_x(), 7);
}

TEST_F(ChainTest, KeysSetModifiersAndTravelTheChainOnce) {
    // Sends a key through the workspace's own entry point and returns its result. The key code is
    // the last argument; the character code before it stays 0.
    auto key = [&](const char* type, std::uint32_t code) {
        auto event = std::make_shared<aeris::KeyboardEvent>(type, true, false, 0, code);
        return workspace_->keyEvent(std::make_shared<NEBEventMessage>(nullptr, event));
    };
    script() = Script{};
    key(aeris::KeyboardEvent::KEY_DOWN, 16);
    EXPECT_TRUE(NEBEventMessage::get_cShiftKey());
    EXPECT_EQ(script().offers.front(), "toolFocus");
    key(aeris::KeyboardEvent::KEY_UP, 16);
    EXPECT_FALSE(NEBEventMessage::get_cShiftKey());

    // A key produced while a key is dispatched is dropped.
    script() = Script{};
    // Starts as true, so that the false expected below can come only from the nested call.
    bool inner = true;
    // Runs while key 66 is on its way and has reached docFocus. Were the nested key let through,
    // it would reach docFocus too and call this function again without end; the count of 1 below
    // shows it never entered the chain.
    script().during = [&] { inner = key(aeris::KeyboardEvent::KEY_DOWN, 65); };
    key(aeris::KeyboardEvent::KEY_DOWN, 66);
    EXPECT_FALSE(inner);
    EXPECT_EQ(std::count(script().offers.begin(), script().offers.end(), "docFocus"), 1);
}

TEST_F(ChainTest, ModifierKeysStepAnOngoingDrag) {
    auto tracker = NEBObject::create<TrackingView>();
    doc_->get_contentView()->addSubview(tracker);
    TrackingView::track(tracker);
    // Shift down and shift up each give the tracking view a step; key 65 is no modifier and gives
    // none. Three keys therefore leave two steps.
    for (auto [type, code] : {std::pair{aeris::KeyboardEvent::KEY_DOWN, 16u},
                              {aeris::KeyboardEvent::KEY_UP, 16u},
                              {aeris::KeyboardEvent::KEY_DOWN, 65u}}) {
        auto event = std::make_shared<aeris::KeyboardEvent>(type, true, false, 0, code);
        workspace_->keyEvent(std::make_shared<NEBEventMessage>(nullptr, event));
    }
    ASSERT_EQ(tracker->steps.size(), 2u);
    EXPECT_TRUE(tracker->steps[0].shift);
    EXPECT_FALSE(tracker->steps[1].shift);
    // The modifier change arrives as a mouse move with the new shift state, so a drag can react to
    // the key although the mouse stands still.
    EXPECT_TRUE(tracker->steps[0].moved);
    EXPECT_EQ(tracker->steps[0].type, aeris::MouseEvent::MOUSE_MOVE);
}

TEST_F(ChainTest, TabOrderRunsByRowsThenLeftToRight) {
    // "inner" lies at 0,0 in a group at 20,10, so it counts as 20,10: the same row as "right" at
    // 200,10 and further left. "low" at y 50 comes after them. "hidden" would be first by its
    // position but is left out.
    auto window = build<NEBWindow>(
        "<window><recView id='low' x='10' y='50'/><recView id='right' x='200' y='10'/>"
        "<view id='group' x='20' y='10'><recView id='inner' x='0' y='0'/></view>"
        "<recView id='hidden' x='0' y='0' visible='false'/></window>");
    std::string order;
    for (const auto& v : workspace_->createTabList(window->get_contentView())) order += v->get_id() + " ";
    EXPECT_EQ(order, "inner right low ");
    // Without a view the active window's list is taken.
    EXPECT_EQ(workspace_->createTabList(nullptr).front()->get_id(), "toolFocus");
}

}  // namespace
}  // namespace neb
