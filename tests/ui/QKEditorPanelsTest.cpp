// The editor's panel machinery: the container view bound to the document model, the
// panel button that opens through the model, and the heads-up frame that hands its
// touches to a control-bar handler. The model and the handler are small stand-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aeris/display/MouseEvent.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBEventMessage.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKContainerView.h"
#include "ui/QKControlBarHandlerInterface.h"
#include "ui/QKDelegatePanelView.h"
#include "ui/QKPanelButton.h"
#include "ui/QKPanelModule.h"
#include "utils/QKDebugOutput.h"
#include "utils/QKOrientationLock.h"

namespace ui::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using M = QKBasePanelModule;

// The document model as far as panels need one: its container is the view named by
// "containerView"; it counts the times it arranged its bars.
class StandInModel : public neb::NEBView, public QKPanelModelInterface {
public:
    // Locks the weak pointer at every call, so the answer is null when no container was found at
    // creation and becomes null once the container is gone. Callers have to test it before use.
    std::shared_ptr<QKBaseContainerView> get_containerView() const override { return iContainer.lock(); }
    void arrangeOrientation() override { ++arranged; }
    // The container is looked up once, here, and not again later. It is declared inside the
    // model's own markup, so the lookup needs the children to exist by the time this runs. An id
    // that names nothing, or a view that is not a container, leaves the pointer empty through the
    // failed cast.
    void postCreate() override {
        NEBView::postCreate();
        iContainer = std::dynamic_pointer_cast<QKBaseContainerView>(
            neb::NEBCoreUtils::getObjectForID(iXML.attribute("containerView")));
    }
    int arranged = 0;

private:
    // Weak, because the container lies in this model's own view tree. The model only refers to it
    // here and does not add a second owner that would keep it alive.
    std::weak_ptr<QKBaseContainerView> iContainer;
};

// A control-bar handler: it makes itself the delegate of the heads-up frame it sets up
// and writes down the tracking it receives.
class StandInHandler : public neb::NEBMessageHandler, public QKControlBarHandlerInterface {
public:
    // Answers false in every case, even after it has made itself the delegate, so the setup
    // message is never reported as taken. A message whose sender is not a panel fails the first
    // cast and is passed over.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto panel = std::dynamic_pointer_cast<QKBasePanelModule>(message->get_sender());
        if (panel && message->get_selector() == M::SELECTOR_SETUP) {
            // The delegate can be set only when the panel's view is a delegate view; with another
            // view the cast gives null and nothing happens. shared_from_this needs a shared owner,
            // so the handler has to be made through NEBObject::create and not on the stack.
            if (auto hud = std::dynamic_pointer_cast<QKDelegatePanelView>(panel->get_view()))
                hud->set_delegate(std::dynamic_pointer_cast<StandInHandler>(shared_from_this()));
        }
        return false;
    }
    void startMouseTracking(const aeris::Point& p, const std::shared_ptr<neb::NEBEventMessage>& msg) override {
        calls.push_back("start " + at(p));
        last = msg;
    }
    void currentMouseTracking(const aeris::Point& s, const aeris::Point& c, const aeris::Point& p, bool moved,
                              const std::shared_ptr<neb::NEBEventMessage>& msg) override {
        // Written in the order start, current, previous. On the first move after a press the
        // previous point is still the start, which is why the expected line reads "move 38,16
        // 88,66 38,16 moved".
        calls.push_back("move " + at(s) + " " + at(c) + " " + at(p) + (moved ? " moved" : " rest"));
        last = msg;
    }
    void endMouseTracking(const aeris::Point& s, const aeris::Point& e, const aeris::Point& p,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override {
        calls.push_back("end " + at(s) + " " + at(e) + " " + at(p));
        last = msg;
    }
    static std::string at(const aeris::Point& p) { return num(p.x) + "," + num(p.y); }
    std::vector<std::string> calls;
    // The very message object of the latest call. The tests compare pointers with it, which shows
    // that the event was passed through and not rebuilt on the way.
    std::shared_ptr<neb::NEBEventMessage> last;
};

// The constructor registers the model class and the panel resources, and buildScreen then makes
// the objects. openIn, stackIds and the uses of model and button all dereference what buildScreen
// sets, so it has to come first in a test. A loop may call it again, which replaces all three
// pointers.
class EditorPanelsTest : public PanelWorld {
protected:
    EditorPanelsTest() {
        // The fixture is constructed anew for each test, while a function's static is initialised
        // once per process. The lambda therefore registers the class a single time, however many
        // tests run.
        static const bool defined = [] {
            neb::NEBClasses::registerClass("testDocumentModel",
                                           neb::NEBClass::define<StandInModel, neb::NEBView>("ui::test::StandInModel"));
            return true;
        }();
        (void)defined;
        neb::NEBClasses::consolidateClasses();
        // The three resources differ in the two things the tests turn on. "tool" is a
        // qkpanelmodule, the kind bound to a model; "plainTool" and "hud" are base modules that
        // need none. Only "hud" has a delegate view, the one that can pass touches to a handler.
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource>"
            "<moduleResource id='tool'><qkpanelmodule id='tool' view='toolView'><objects>"
            "<qkpanelview id='toolView' width='200' height='100'/></objects></qkpanelmodule></moduleResource>"
            "<moduleResource id='plainTool'><qkbasepanelmodule id='plainTool' view='plainToolView'><objects>"
            "<qkpanelview id='plainToolView' width='200' height='100'/></objects></qkbasepanelmodule></moduleResource>"
            "<moduleResource id='hud'><qkbasepanelmodule id='hud' view='hudView'><objects>"
            "<qkdelegatepanelview id='hudView' width='300' height='200'/></objects></qkbasepanelmodule>"
            "</moduleResource></resource>"));
        utils::QKDebugOutput::setHook([this](const std::string& line) { notes.push_back(line); });
    }

    // The editor screen: the model holding the container, its canvas and a panel button.
    void buildScreen(const std::string& modelAttribute = "model='doc'",
                     const std::string& containerOfModel = "editor") {
        // The two attributes tie the knot from both ends: the model names its container and the
        // container names its model. Each parameter lets a test break one end while the other
        // stays whole. ASSERT_TRUE returns from this helper alone, so a failure here is recorded
        // but the calling test runs on.
        const std::string markup =
            "<testDocumentModel id='doc' containerView='" + containerOfModel +
            "' width='1024' height='768'><qkcontainerview id='editor' " + modelAttribute +
            " mainView='canvas' width='1024' height='768'><view id='canvas' width='1024' height='768'>"
            "<qkpanelbutton id='toolButton' model='doc' panelModuleID='tool' positionMode='4' x='100' y='700' "
            "width='40' height='40'/></view></qkcontainerview></testDocumentModel>";
        model = std::dynamic_pointer_cast<StandInModel>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        ASSERT_TRUE(model);
        editorView = std::dynamic_pointer_cast<QKContainerView>(model->findViewByID("editor"));
        ASSERT_TRUE(editorView);
        button = std::dynamic_pointer_cast<QKPanelButton>(model->findViewByID("toolButton"));
        ASSERT_TRUE(button);
        stage->addChild(model->get_displayObject());
    }
    std::shared_ptr<M> openIn(const std::string& id, const neb::NEBObjectPtr& to,
                              const std::shared_ptr<M>& parent = nullptr) {
        // The middle of the 1024 by 768 screen. In centre mode a 300 by 200 panel lands at 512 -
        // 150 = 362 and 384 - 100 = 284, the position the heads-up test relies on when it converts
        // its points.
        aeris::Point at(512, 384);
        return editorView->openPanel(parent, id, to, M::POSITION_MODE_CENTER, &at, false, "", 0, 100);
    }
    static void tap(QKBasePanelButton& b) {
        // Press and release fall on the same point, within the 40 by 40 button. The tracking
        // methods are called directly, so a tap needs neither a stage event nor a hit test, and
        // the message is null.
        b.startMouseTracking({10, 10}, nullptr);
        b.endMouseTracking({10, 10}, {10, 10}, {10, 10}, nullptr);
    }
    std::vector<std::string> stackIds() {
        std::vector<std::string> ids;
        // Ids are listed in stack order, and repeats are kept: two open panels of one module give
        // the same id twice, as the case with a model-bound parent expects.
        for (const auto& panel : editorView->get_panelStack()) ids.push_back(panel->get_id());
        return ids;
    }
    // Turns the index into a count, so index 0 reads as a depth of 1. The test compares the depth
    // before and after an opening and does not depend on its absolute value.
    int lockDepth() { return utils::QKOrientationLock::instance()->lockedIndex() + 1; }
    // A mouse event at a stage point, given to the screen as the framework would.
    std::shared_ptr<neb::NEBEventMessage> mouse(const char* type, double x, double y) {
        auto event = std::make_shared<aeris::MouseEvent>(type);
        event->stageX = x;
        event->stageY = y;
        return std::make_shared<neb::NEBEventMessage>(nullptr, event);
    }

    std::shared_ptr<StandInModel> model;
    std::shared_ptr<QKContainerView> editorView;
    std::shared_ptr<QKPanelButton> button;
    std::vector<std::string> notes;
};

TEST_F(EditorPanelsTest, TheContainerGivesModelBoundPanelsItsModel) {
    buildScreen();
    ASSERT_EQ(editorView->get_model(), model);
    auto t = target("t");
    auto bound = std::dynamic_pointer_cast<QKPanelModule>(openIn("tool", t));
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->get_model(), model);
    EXPECT_EQ(bound->get_containerView(), editorView);
    EXPECT_EQ(bound->get_target(), t);
    EXPECT_THAT(log, Contains("t:QKPanelModuleSetup"));
    // The first panel is given as parent, so the second opens on top of it and both stay in the
    // stack, in the order they were opened.
    auto plain = openIn("plainTool", t, bound);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_containerView(), editorView) << "other panels attach to the container itself";
    EXPECT_THAT(stackIds(), ElementsAre("tool", "plainTool"));
    EXPECT_EQ(editorView->getContentRect().width, 1024);

    // A count of exactly 1 also shows that building the screen and opening two panels did not
    // arrange the bars; only the resize did.
    editorView->resizeView(768, 1024);
    EXPECT_EQ(model->arranged, 1) << "a resize lets the model arrange its bars";
    EXPECT_TRUE(notes.empty());
}

TEST_F(EditorPanelsTest, WithoutAModelAModelBoundPanelDoesNotOpen) {
    struct Case {
        const char* what;
        std::string modelAttribute;
        std::string containerOfModel;
        const char* note;
    };
    const std::vector<Case> cases = {
        {"no model attribute", "", "editor", "Panel \"tool\" not opened: no document model is set."},
        {"a model id naming a view", "model='canvas'", "editor",
         "Panel \"tool\" not opened: no document model is set."},
        {"a model without a container", "model='doc'", "",
         "Panel \"tool\" not opened: its document model has no container view."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        buildScreen(c.modelAttribute, c.containerOfModel);
        // Cleared after the screen is built, so that what is checked below comes from the attempt
        // to open the panel and not from the setup. The lock depth is likewise read just before
        // the attempt.
        log.clear();
        notes.clear();
        auto t = target("t");
        const int depth = lockDepth();
        EXPECT_EQ(openIn("tool", t), nullptr);
        EXPECT_TRUE(editorView->get_panelStack().empty());
        EXPECT_EQ(lockDepth(), depth) << "no orientation lock kept";
        EXPECT_TRUE(log.empty()) << "the panel's target hears nothing";
        EXPECT_THAT(notes, ElementsAre(c.note));
        EXPECT_EQ(editorView->get_subviews().size(), 1u) << "only the canvas";
        // Other panels still open here.
        auto plain = openIn("plainTool", t);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->get_containerView(), editorView);
        editorView->resizeView(800, 600);
        // Each pass builds a new model, so the count starts at 0. In the third case the container
        // does have its model, although that model knows no container, and the bars are still
        // arranged once.
        EXPECT_EQ(model->arranged, editorView->get_model() ? 1 : 0) << "only a bound model arranges its bars";
        editorView->forceCloseChildren(nullptr);
        stage->removeChild(model->get_displayObject());
    }
}

TEST_F(EditorPanelsTest, APanelButtonOpensAndClosesThroughTheModel) {
    struct Case {
        const char* what;
        const char* parent;  // "" none
        // The stack after the first tap and after the second. With "tool" as parent the first tap
        // gives two entries, and the second removes just the button's own, leaving the parent.
        std::vector<std::string> open, closed;
    };
    const std::vector<Case> cases = {
        {"no parent", "", {"tool"}, {}},
        {"a model-bound parent", "tool", {"tool", "tool"}, {"tool"}},
        // A parent of another kind counts as none: opening closes every panel first.
        {"a parent of another kind", "plainTool", {"tool"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        buildScreen();
        auto t = target("t");
        button->set_target(t);
        std::shared_ptr<M> parent;
        if (*c.parent) {
            parent = openIn(c.parent, t);
            button->set_parent(parent);
        }
        tap(*button);
        EXPECT_THAT(stackIds(), ::testing::ElementsAreArray(c.open));
        auto panel = std::dynamic_pointer_cast<QKPanelModule>(button->panel());
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->get_model(), model);
        EXPECT_EQ(panel->get_refID(), "toolButton");
        EXPECT_EQ(panel->get_delegate(), button);
        // The markup's positionMode='4' arrives at the panel as this constant. Renumbering the
        // position modes would break existing markup, and this line would show it.
        EXPECT_EQ(panel->get_positionMode(), M::POSITION_MODE_FLOAT_BOTTOM);
        settle();
        tap(*button);  // the second tap closes it
        settle();
        EXPECT_THAT(stackIds(), ::testing::ElementsAreArray(c.closed));
        EXPECT_FALSE(button->panel()) << "the button heard that its panel closed";
        stage->removeChild(model->get_displayObject());
    }
    EXPECT_TRUE(notes.empty());
}

TEST_F(EditorPanelsTest, APanelThatIsNotModelBoundIsNoPanelOfTheButton) {
    buildScreen();
    auto t = target("t");
    button->set_target(t);
    button->set_panelModuleID("plainTool");
    tap(*button);
    EXPECT_THAT(stackIds(), ElementsAre("plainTool")) << "it opened and stays open";
    // The button remembers only panels of the model-bound kind. The plain panel opened, but it is
    // not a QKPanelModule, so the button reports no panel and openPanel below returns null as
    // well.
    EXPECT_FALSE(button->panel());
    EXPECT_THAT(log, Contains("t:basePanelButtonClick"));
    aeris::Point at(10, 10);
    EXPECT_EQ(button->openPanel(at), nullptr);
    // The id goes on unchecked: an empty one opens nothing (and closes what was open).
    button->set_panelModuleID("");
    EXPECT_EQ(button->openPanel(at), nullptr);
    EXPECT_TRUE(stackIds().empty());
}

TEST_F(EditorPanelsTest, APanelButtonWithoutAModelDoesNothing) {
    definePanel("p", 200, 100);
    auto t = target("t");
    auto lone = neb::NEBObject::create<QKPanelButton>();
    lone->sizeTo(40, 40);
    lone->set_panelModuleID("p");
    lone->set_containerView(container);  // the base's way would open here; this button does not
    lone->set_target(t);
    mainView->addSubview(lone);
    tap(*lone);
    EXPECT_TRUE(container->get_panelStack().empty());
    EXPECT_FALSE(lone->panel());
    EXPECT_TRUE(log.empty()) << "no click message either";
    lone->closeChildrens();
    EXPECT_THAT(notes, ElementsAre("Panel button \"\" did nothing: no document model is set.",
                                   "Panels not closed: no document model is set."));
}

TEST_F(EditorPanelsTest, TheHeadsUpFrameHandsItsTouchesToTheHandlerInItsOwnCoordinates) {
    buildScreen();
    // The handler is also the target given to openIn. That is how the panel's setup message
    // reaches it, and it sets itself as delegate in answer.
    auto handler = neb::NEBObject::create<StandInHandler>();
    auto hud = openIn("hud", handler);
    ASSERT_TRUE(hud);
    settle();
    auto view = std::dynamic_pointer_cast<QKDelegatePanelView>(hud->get_view());
    ASSERT_TRUE(view);
    ASSERT_EQ(view->get_delegate(), handler);
    ASSERT_EQ(view->get_x(), 362);  // centred: (1024 - 300) / 2, (768 - 200) / 2
    ASSERT_EQ(view->get_y(), 284);

    // Stage points become panel points by subtracting the panel's position (362, 284): the press
    // at 400,300 is 38,16, the move to 450,350 is 88,66 and the release at 460,360 is 98,76. The
    // release also carries the move's point as its previous one.
    auto down = mouse(aeris::MouseEvent::MOUSE_DOWN, 400, 300);
    EXPECT_TRUE(model->dispatchMouseDownMessage(down));
    EXPECT_EQ(handler->last, down);
    auto move = mouse(aeris::MouseEvent::MOUSE_MOVE, 450, 350);
    model->dispatchMouseMoveMessage(move);
    EXPECT_EQ(handler->last, move);
    auto up = mouse(aeris::MouseEvent::MOUSE_UP, 460, 360);
    model->dispatchMouseUpMessage(up);
    EXPECT_EQ(handler->last, up);
    EXPECT_THAT(handler->calls, ElementsAre("start 38,16", "move 38,16 88,66 38,16 moved", "end 38,16 98,76 88,66"));
    EXPECT_THAT(stackIds(), ElementsAre("hud")) << "a press on the panel closes nothing";

    // Hover calls change nothing.
    view->mouseEnter();
    view->mouseMove({5, 5});
    view->mouseExit();
    EXPECT_EQ(handler->calls.size(), 3u);
}

TEST_F(EditorPanelsTest, ATouchBeforeTheHandlerArrivesIsDropped) {
    buildScreen();
    auto t = target("t");
    auto hud = openIn("hud", t);
    ASSERT_TRUE(hud);
    settle();
    auto view = std::dynamic_pointer_cast<QKDelegatePanelView>(hud->get_view());
    ASSERT_TRUE(view);
    // The target here is a plain one that does not answer the setup message by setting a delegate,
    // so the panel is on screen with nobody to take its touches.
    EXPECT_FALSE(view->get_delegate());
    model->dispatchMouseDownMessage(mouse(aeris::MouseEvent::MOUSE_DOWN, 400, 300));
    model->dispatchMouseMoveMessage(mouse(aeris::MouseEvent::MOUSE_MOVE, 410, 310));
    model->dispatchMouseUpMessage(mouse(aeris::MouseEvent::MOUSE_UP, 410, 310));
    // Press, move and release together leave one note, not three, so a dropped touch is told once
    // for the whole gesture.
    EXPECT_THAT(notes, ElementsAre("Heads-up panel \"hudView\" dropped a touch: it has no handler yet."));
    EXPECT_THAT(stackIds(), ElementsAre("hud"));
}

}  // namespace
}  // namespace ui::test
