// The layer info and merge panels over the running editor, their messages driven through
// the panels' own controls: the buttons for one and two layers, the opacity slider drag as
// one undo step, typed opacities through the panel's number field and its keypad (text
// that is no number puts the field back), Screen as the fifth blend mode (chosen on the
// field's own list too), the name shown, an empty name that keeps it, and the closing rules.

#include "EditorScreen.h"
#include "editor/ui/QKLayerView.h"
#include "editor/processor/NumberFieldStandIn.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKContainerView.h"
#include "ui/QKNumberField.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPopup.h"

namespace editor::ui::test {
namespace {

using aeris::Point;

class LayerInfoPanelTest : public EditorScreen {
protected:
    void SetUp() override {
        ASSERT_TRUE(start(480, 640));
        openEditor();
        ASSERT_TRUE(model_);
        list_ = object<QKLayerView>("editorLayerList");
        ASSERT_TRUE(list_);
        loop()->advance(400);
    }
    std::shared_ptr<::ui::QKPanelModule> openInfo() {
        aeris::Point position(10, 10);
        auto panel = ::ui::QKPanelModule::openPanel(binding(), nullptr, "layerInfoPanelModule", list_,
                                                    ::ui::QKBasePanelModule::POSITION_MODE_ABSOLUT, &position);
        settle();
        return panel;
    }
    std::shared_ptr<::ui::QKPanelModelInterface> binding() {
        return std::dynamic_pointer_cast<::ui::QKContainerView>(model_->containerView())->get_model();
    }
    template <class T>
    std::shared_ptr<T> control(const std::shared_ptr<::ui::QKPanelModule>& panel, const char* name) {
        return std::dynamic_pointer_cast<T>(panel->get_refDispatcher()->getReference(aeris::Value(name)));
    }
    bool send(const std::string& selector, const neb::NEBObjectPtr& sender, const std::string& state = "controlStateNone",
              bool test = false) {
        auto message = std::make_shared<neb::NEBControlMessage>(selector, sender, test, state);
        return list_->controlMessage(message);
    }
    void addLayer() {
        auto layer = app::QKLayer::createLayerWithSize(200, 300);
        model_->layerManager()->insertLayer(layer, static_cast<int>(model_->layerList().size()));
        model_->layerManager()->doSelectLayer(layer);
    }
    std::shared_ptr<QKLayerView> list_;
};

TEST_F(LayerInfoPanelTest, ButtonsFollowTheLayerCount) {
    struct Case {
        int layers;
        bool top;
        bool merge, match, remove;
    };
    for (const Case& c : {Case{1, true, false, false, false}, Case{2, false, true, false, true}, Case{2, true, true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.layers) + (c.top ? " top" : " bottom"));
        while (static_cast<int>(model_->layerList().size()) < c.layers) addLayer();
        model_->layerManager()->doSelectLayer(c.top ? model_->layerList().back() : model_->layerList().front());
        auto panel = openInfo();
        ASSERT_TRUE(panel);
        EXPECT_EQ(list_->get_layerInfoPanel(), panel) << "its set-up reached the list";
        EXPECT_EQ(control<neb::NEBView>(panel, "mergeLayerButton")->get_visible(), c.merge);
        EXPECT_EQ(control<neb::NEBView>(panel, "matchColorButton")->get_visible(), c.match);
        EXPECT_EQ(control<neb::NEBControl>(panel, "deleteLayerButton")->get_enabled(), c.remove);
        auto popup = control<::ui::QKPopup>(panel, "blendModePopup");
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->get_selectedItem(), 0);
        // A touch on the list closes the panel.
        list_->startMouseTracking(Point(150, 300), nullptr);
        list_->endMouseTracking(Point(150, 300), Point(150, 300), Point(150, 300), nullptr);
        settle();
        EXPECT_FALSE(list_->get_layerInfoPanel());
    }
}

TEST_F(LayerInfoPanelTest, OpacityBlendModeAndName) {
    addLayer();
    auto layer = model_->layerManager()->currentLayer();
    auto undo = model_->undoManager();
    undo->reset();
    auto panel = openInfo();
    ASSERT_TRUE(panel);
    auto slider = control<neb::NEBSlider>(panel, "alphaSlider");
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->get_sliderValue(), 1);

    // 100 % to 30 % live, one step; undo gives 100 % back.
    send("alphaSlider", slider, "controlStateStart");
    for (double v : {0.8, 0.5, 0.3}) {
        slider->set_sliderValue(v);
        send("alphaSlider", slider, "controlStateCurrent");
        send("alphaSliderPreview", slider);
        EXPECT_DOUBLE_EQ(layer->alpha(), v) << "live";
    }
    EXPECT_FALSE(undo->canUndo()) << "no step while dragging";
    send("alphaSliderFinal", slider);
    EXPECT_DOUBLE_EQ(layer->alpha(), 0.3);
    ASSERT_TRUE(undo->canUndo());
    undo->undoGroup();
    EXPECT_DOUBLE_EQ(layer->alpha(), 1);
    EXPECT_FALSE(undo->canUndo()) << "one step";
    EXPECT_DOUBLE_EQ(slider->get_sliderValue(), 1) << "the slider follows the layer";

    // Typed opacities: whole percents, clamped; text that is no number puts the field back.
    auto field = neb::NEBObject::create<editor::test::NumberFieldStandIn>();
    struct Typed {
        const char* text;
        double alpha;
    };
    for (const Typed& t : {Typed{"45", 0.45}, Typed{" 55.9", 0.55}, Typed{"250", 1}, Typed{"-3", 0}, Typed{"abc", 0}}) {
        SCOPED_TRACE(t.text);
        field->text = t.text;
        ASSERT_TRUE(send("alphaField", field));
        EXPECT_DOUBLE_EQ(layer->alpha(), t.alpha);
        EXPECT_FALSE(std::isnan(layer->alpha()));
    }
    EXPECT_EQ(field->text, "0") << "the field shows the layer's opacity again";

    // The panel's own field: a tap opens the keypad over the panel; 45 typed is one step,
    // text that is no number (or nothing new) puts the field back without a step.
    auto typed = control<::ui::QKNumberField>(panel, "alphaField");
    ASSERT_TRUE(typed) << "the info panel places the opacity field";
    EXPECT_EQ(typed->get_text(), "0") << "the field follows the layer";
    EXPECT_EQ(typed->get_containerView(), model_->containerView());
    auto type = [&](const std::string& text) {
        typed->startMouseTracking({5, 5}, nullptr);
        typed->endMouseTracking({5, 5}, {5, 5}, {5, 5}, nullptr);
        settle();
        ASSERT_TRUE(typed->get_panel()) << "no keypad";
        EXPECT_TRUE(list_->get_layerInfoPanel()) << "the info panel stays open under the keypad";
        typed->set_text(text);
        typed->processKey(::ui::QKNumberKeys::KEY_CLOSE);
        settle();
    };
    undo->reset();
    type("45");
    EXPECT_DOUBLE_EQ(layer->alpha(), 0.45);
    ASSERT_TRUE(undo->canUndo());
    undo->undoGroup();
    EXPECT_DOUBLE_EQ(layer->alpha(), 0);
    EXPECT_FALSE(undo->canUndo()) << "one step";
    undo->redoGroup();
    for (const char* text : {"-", "", "45"}) {
        SCOPED_TRACE(text);
        type(text);
        EXPECT_DOUBLE_EQ(layer->alpha(), 0.45);
        EXPECT_EQ(typed->get_text(), "45");
    }
    undo->undoGroup();
    EXPECT_FALSE(undo->canUndo()) << "no step for a text that is no number";

    // The fifth entry of the popup is Screen, mode 4; a test message changes nothing.
    auto popup = control<::ui::QKPopup>(panel, "blendModePopup");
    popup->set_selectedItem(4);
    EXPECT_TRUE(send("blendModePopup", popup, "controlStateNone", true));
    EXPECT_EQ(layer->blendMode(), 0);
    send("blendModePopup", popup);
    EXPECT_EQ(layer->blendMode(), 4);
    EXPECT_EQ(popup->get_selectedItem(), 4);

    // The field shows the layer's name; an empty one keeps it; a new one is one step.
    auto name = control<neb::NEBTextField>(panel, "nameField");
    ASSERT_TRUE(name);
    const std::string before = layer->name();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(name->get_text(), before);
    name->set_text("");
    send("nameField", name);
    EXPECT_EQ(layer->name(), before);
    name->set_text("Sky");
    send("nameField", name);
    EXPECT_EQ(layer->name(), "Sky");

    // Merge: the merge panel opens; "Done" closes every panel; deleting the layer (the list
    // is rebuilt) closes the info panel.
    send("mergeLayers", nullptr);
    settle();
    send("mergeLayersDone", nullptr);
    settle();
    EXPECT_FALSE(list_->get_layerInfoPanel());
    panel = openInfo();
    ASSERT_TRUE(list_->get_layerInfoPanel());
    send("deleteLayer", control<neb::NEBControl>(panel, "deleteLayerButton"));
    settle();
    EXPECT_EQ(model_->layerList().size(), 1u);
    EXPECT_FALSE(list_->get_layerInfoPanel());
}

TEST_F(LayerInfoPanelTest, BlendModeListOpensOverThePanel) {
    // Down on the field, 240 down (four rows) and up: Screen, the panel still open.
    addLayer();
    auto layer = model_->layerManager()->currentLayer();
    auto panel = openInfo();
    ASSERT_TRUE(panel);
    auto popup = control<::ui::QKPopup>(panel, "blendModePopup");
    ASSERT_TRUE(popup);
    const Point from(10, 10), to(10, 10 + 4 * ::ui::QKPopup::ROW_PITCH);
    popup->startMouseTracking(from, nullptr);
    settle();
    ASSERT_TRUE(popup->get_menuPanelModule()) << "the list opened";
    popup->currentMouseTracking(from, to, from, true, nullptr);
    popup->endMouseTracking(from, to, to, nullptr);
    settle();
    EXPECT_FALSE(popup->get_menuPanelModule()) << "the choice closes the list";
    EXPECT_EQ(layer->blendMode(), 4);
    EXPECT_EQ(list_->get_layerInfoPanel(), panel);
}

}  // namespace
}  // namespace editor::ui::test
