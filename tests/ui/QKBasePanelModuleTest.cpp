// The panel module base on its own, with a document model stand-in for editor panels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/PanelTestSupport.h"
#include "ui/QKPanelModule.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;
using M = QKBasePanelModule;

// A dontClose panel that answers close requests itself when told to.
class SelfClosing : public QKBasePanelModule {
public:
    // Only the close request is intercepted, and it is answered without being passed on. Answering
    // false lets requestClose() go on to the target and then the delegate; other messages take the
    // base class's path.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        if (message->get_selector() == SELECTOR_REQUEST_CLOSE) return handles;
        return QKBasePanelModule::controlMessage(message);
    }
    bool handles = false;
};

using Model = PanelTestModel;

class PanelModuleTest : public PanelWorld {
protected:
    PanelModuleTest() {
        // The fixture is constructed anew for each test, but the function-local static runs the
        // registration once per process. The name given here is the one definePanel() takes for
        // the "stays" panel, and the classes are consolidated after registering, before a test
        // creates one.
        static const bool defined = [] {
            neb::NEBClasses::registerClass(
                "testSelfClosing", neb::NEBClass::define<SelfClosing, QKBasePanelModule>("ui::test::SelfClosing"));
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
    }
};

TEST_F(PanelModuleTest, ANewModuleHasTheDefaults) {
    auto module = neb::NEBObject::create<M>();
    EXPECT_EQ(module->get_positionMode(), M::POSITION_MODE_ABSOLUT);
    EXPECT_EQ(module->get_refID(), "");
    EXPECT_FALSE(module->get_dontClose());
    EXPECT_TRUE(module->get_adjustPosition());
    EXPECT_FALSE(module->get_position());
    // With no target to take it, a message counts as unhandled.
    EXPECT_FALSE(module->sendMessage("x"));
    // With neither target nor delegate only the hooks run.
    module->openPanelModule(container, nullptr);
    module->didSetupPanelModule();
    module->closePanelModule();
}

TEST_F(PanelModuleTest, ResourceResolvesTheViewAndTheRefID) {
    definePanel("p", 200, 100);
    aeris::Point at(10, 10);
    // After the point come the dontClose flag and the refID, both checked below. The view comes
    // from the panel's resource: "p" yields the view "pView", which must point back to its module.
    auto panel = container->openPanel(nullptr, "p", nullptr, M::POSITION_MODE_PLAIN, &at, true, "ref-1");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->get_view()->get_id(), "pView");
    EXPECT_EQ(panel->get_view()->get_module(), panel);
    EXPECT_EQ(panel->get_refID(), "ref-1");
    EXPECT_TRUE(panel->get_dontClose());
    EXPECT_EQ(panel->get_containerView(), container);
}

TEST_F(PanelModuleTest, ControlMessagesReachTheTargetWithThePanelAttached) {
    auto module = neb::NEBObject::create<M>();
    auto to = target("target");
    to->answer = true;
    module->set_target(to);
    auto message = std::make_shared<neb::NEBControlMessage>("pick", nullptr, false);
    // The result is the target's own answer, so it is true here only because the target was told
    // to say yes.
    EXPECT_TRUE(module->takeMessage(message));
    // The target gets the very same message object, not a copy; the module adds itself under
    // "qkModule", so a receiver can tell which panel sent it.
    EXPECT_EQ(to->last, message);
    EXPECT_EQ(message->get_data().get("qkModule").asObject<M>(), module);
    EXPECT_TRUE(module->sendMessage("ping"));
    EXPECT_THAT(log, ElementsAre("target:pick", "target:ping"));
}

// A panel opened with dontClose asks itself, then its target, then its delegate, and stops at the
// first yes. A plain panel does not ask: it announces the closing and closes.
TEST_F(PanelModuleTest, RequestClose) {
    definePanel("plain", 200, 100);
    definePanel("stays", 200, 100, "testSelfClosing");
    struct Case {
        const char* what;
        const char* id;
        bool handlesItself, targetAnswers, delegateAnswers;
        // The two differ on purpose: a dontClose panel may answer true because someone took over
        // the request, and still remain on the stack.
        bool answer, closed;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases = {
        {"a plain panel closes even when nobody listens",
         "plain",
         false,
         false,
         false,
         true,
         true,
         {"target:QKPanelModuleWillClose", "delegate:QKPanelModuleWillClose"}},
        {"a dontClose panel that handles it itself", "stays", true, false, false, true, false, {}},
        {"then its target", "stays", false, true, false, true, false, {"target:QKPanelModuleRequestClose"}},
        {"then its delegate",
         "stays",
         false,
         false,
         true,
         true,
         false,
         {"target:QKPanelModuleRequestClose", "delegate:QKPanelModuleRequestClose"}},
        {"nobody handles it",
         "stays",
         false,
         false,
         false,
         false,
         false,
         {"target:QKPanelModuleRequestClose", "delegate:QKPanelModuleRequestClose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto to = target("target");
        auto delegate = target("delegate");
        to->answer = c.targetAnswers;
        delegate->answer = c.delegateAnswers;
        aeris::Point at(10, 10);
        // The flag follows from the id, so "stays" is the dontClose panel in the table and "plain"
        // is not.
        auto panel = container->openPanel(nullptr, c.id, to, M::POSITION_MODE_PLAIN, &at, std::string(c.id) == "stays");
        panel->set_delegate(delegate);
        if (auto self = std::dynamic_pointer_cast<SelfClosing>(panel)) self->handles = c.handlesItself;
        // Drops the messages sent while opening, so the list holds only what requestClose()
        // causes.
        log.clear();
        EXPECT_EQ(panel->requestClose(), c.answer);
        std::vector<std::string> asked;
        // Lines starting with "bc:" and those containing "ModuleClose" are left out. The WillClose
        // and RequestClose selectors survive the filter, since another word stands between
        // "Module" and "Close" in them.
        for (const auto& line : log)
            if (line.rfind("bc:", 0) != 0 && line.find("ModuleClose") == std::string::npos) asked.push_back(line);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(container->get_panelStack().empty(), c.closed);
        // In the dontClose cases the panel is still open here; it must go before the next case
        // checks whether the stack is empty.
        container->forceCloseChildren(nullptr);
    }
}

TEST_F(PanelModuleTest, EditorPanelsOpenInTheModelsContainer) {
    definePanel("editorPanel", 200, 100, "qkpanelmodule");
    definePanel("basePanel", 200, 100);
    auto model = std::make_shared<Model>();
    model->container = container;
    aeris::Point at(10, 10);
    // No container is passed: it is taken from the model, which the opened panel then keeps as its
    // own model.
    auto panel = QKPanelModule::openPanel(model, nullptr, "editorPanel", nullptr, M::POSITION_MODE_PLAIN, &at, "r");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->get_model(), model);
    EXPECT_EQ(panel->get_refID(), "r");

    // A plain panel module opens but is not handed back as an editor panel.
    EXPECT_EQ(QKPanelModule::openPanel(model, panel, "basePanel", nullptr, M::POSITION_MODE_PLAIN, &at), nullptr);
    // The second panel is on the stack although the call returned null, so a null result does not
    // prove that nothing opened.
    EXPECT_EQ(container->get_panelStack().size(), 2u);
    QKPanelModule::forceCloseChildren(model, panel);
    // Only the panel opened with this one as its parent is closed; the parent itself stays.
    EXPECT_EQ(container->get_panelStack().size(), 1u);

    // Without a container nothing opens.
    auto lost = std::make_shared<Model>();
    EXPECT_EQ(QKPanelModule::openPanel(lost, nullptr, "editorPanel", nullptr, M::POSITION_MODE_PLAIN, &at), nullptr);
    // The one panel left is the first editor panel, so the failed call neither added nor removed
    // anything.
    EXPECT_EQ(container->get_panelStack().size(), 1u);
}

}  // namespace
}  // namespace ui::test
