// A shader effect in the running application, without a window: the effects command opens
// its panel with one control-bar item per parameter; a stream of live slider values ends
// with the last one on the canvas; Apply equals the shader's formula as one undo step whose
// undo and redo give back exact bytes; Cancel and a close request change nothing; Reset
// brings the defaults back.

#include <gtest/gtest.h>

#include "EditorWindowlessFixture.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderProcessor.h"
#include "editor/processor/ShaderReference.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "support/PixelWords.h"
#include "ui/QKControlBarItem.h"
#include "ui/QKControlBarHandler.h"
#include "ui/QKControlBarView.h"

namespace {

using app::Lumora;
using app::QKApplication;
using editor::app::QKModel;

class ShaderEffectWiringTest : public app::test::EditorWindowlessFixture {
protected:
    // Asymmetric: red along x, green along y, blue mixed.
    void fillLayer(aeris::BitmapData& bitmap) override {
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                bitmap.row(y)[x] = 0xFF000000u | std::uint32_t(x * 6) << 16 | std::uint32_t(y * 8) << 8 |
                                   std::uint32_t((x * 3 + y * 5) % 256);
        bitmap.markChanged();
    }
};

std::vector<std::uint32_t> wordsOf(const std::shared_ptr<aeris::BitmapData>& b) { return lumora::test::wordsOf(*b); }

// The tint formula over the layer's words at an amount, with the default colour.
std::vector<std::uint32_t> tinted(const std::vector<std::uint32_t>& words, double amount) {
    namespace t = editor::processor::test;
    t::Params p;
    p.n["amount"] = amount;
    p.c["tintColor"] = {1, 0x99 / 255.0, 0x33 / 255.0};
    return t::reference("tintShader", t::Image{40, 30, words}, p).words;
}

int worst(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int s = 0; s < 32; s += 8)
            most = std::max(most, std::abs(int((a[i] >> s) & 255) - int((b[i] >> s) & 255)));
    return most;
}

TEST_F(ShaderEffectWiringTest, AnEffectPreviewsAppliesUndoesCancelsAndResets) {
    start();
    auto manager = editor::processor::QKImageProcessorManager::get_instance();
    ASSERT_TRUE(manager);
    auto tint = std::dynamic_pointer_cast<editor::processor::QKShaderProcessor>(manager->getProcessorForID("tintProcessor"));
    ASSERT_TRUE(tint);
    auto record = editor::processor::QKShaderManager::instance()->getShaderObjectForName("tintShader");
    ASSERT_TRUE(record) << "the library parsed the shipped shaders";
    auto layer = [&] { return model_->layerManager()->currentLayer()->bitmapData(); };
    const auto original = wordsOf(layer());
    auto working = [&] { return model_->layerManager()->workingBitmapData(); };
    auto send = [&](const std::string& selector, double value) {
        auto m = std::make_shared<neb::NEBControlMessage>(selector, nullptr, false);
        aeris::Value data = aeris::Value::map();
        data.set("value", aeris::Value(value));
        m->set_data(data);
        EXPECT_TRUE(tint->handleControlMessage(m)) << selector;
    };
    // Until the working bitmap shows the formula at that amount over `base` (the engine's
    // runs end on its worker; their news arrives through the loop).
    auto previewShows = [&](double amount, const std::vector<std::uint32_t>& base) {
        const auto want = tinted(base, amount);
        auto shown = [&] { return working() && worst(wordsOf(working()), want) <= 2; };
        // Frames too: a panel still opening sets its effect up at the end of its transition.
        for (int i = 0; i < 100 && !shown(); ++i) {
            loop_.loop()->advance(20);
            lumora::test::pumpUntil(*loop_.loop(), shown, 200);
        }
        return shown();
    };

    command("tint");
    auto module = panel("shaderProcessorModule");
    ASSERT_TRUE(module) << "the effect's panel opens";
    EXPECT_TRUE(model_->modal());
    auto bar = std::dynamic_pointer_cast<ui::QKControlBarView>(
        module->get_refDispatcher()->getReference(aeris::Value("controlBarView")));
    ASSERT_TRUE(bar);
    std::vector<std::string> selectors;
    for (const auto& item : bar->get_contolItemList()) selectors.push_back(item->selector);
    EXPECT_EQ(selectors, (std::vector<std::string>{"tintColor", "amount"}));
    ASSERT_EQ(bar->get_contolItemList().size(), 2u);
    EXPECT_EQ(bar->get_contolItemList()[0]->type, ui::QKControlBarView::TYPE_COLOR);
    const auto& amount = *bar->get_contolItemList()[1];
    EXPECT_EQ(amount.type, ui::QKControlBarView::TYPE_SLIDER);
    // A factor of 100 shows a percentage without decimals.
    EXPECT_EQ(std::vector<double>({amount.value, amount.minValue, amount.maxValue, amount.numFactor,
                                   double(amount.numPrecision)}),
              std::vector<double>({0.5, 0, 1, 100, 0}));
    EXPECT_EQ(amount.textExtension, "%");
    EXPECT_TRUE(previewShows(0.5, original)) << "the first preview at the defaults";
    // The slider's HUD opens over the effect's panel, not in its place.
    bar->selectItem(1, true);
    settle();
    EXPECT_TRUE(panel("sliderControl"));
    EXPECT_TRUE(panel("shaderProcessorModule")) << "the HUD closed the effect's panel";

    // A drag: live values in quick succession, then the final one, sent by the bar's slider
    // as it does for a finger; the last wins.
    auto slider = bar->get_contolItemList()[1];
    ASSERT_TRUE(slider->handler && slider->handler->get_currentControl() == slider);
    for (double v : {0.2, 0.9, 0.4, 0.8}) {
        slider->value = v;
        bar->sendMessage(*slider->handler, v != 0.8);
    }
    EXPECT_TRUE(previewShows(0.8, original));
    loop_.loop()->runUntilIdle();
    EXPECT_LE(worst(wordsOf(working()), tinted(original, 0.8)), 2) << "an earlier run came later";
    EXPECT_EQ(wordsOf(layer()), original) << "the layer waits for Apply";

    EXPECT_TRUE(neb::NEBControlMessage::send(module, "ApplyFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("shaderProcessorModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Tint");
    const auto applied = wordsOf(layer());
    EXPECT_LE(worst(applied, tinted(original, 0.8)), 2);
    model_->undoManager()->undoGroup();
    EXPECT_EQ(wordsOf(layer()), original);
    model_->undoManager()->redoGroup();
    EXPECT_EQ(wordsOf(layer()), applied);

    // Cancel, and a close request of the panel, change nothing.
    double last = 0.8;
    for (const char* end : {"CancelFilter", "QKPanelModuleRequestClose"}) {
        command("tint");
        module = panel("shaderProcessorModule");
        ASSERT_TRUE(module) << end;
        EXPECT_TRUE(previewShows(last, applied)) << "the values stay for the next opening";
        last = last == 0.8 ? 0.1 : 0.3;
        send("amount", last);
        EXPECT_TRUE(previewShows(last, applied));
        if (std::string(end) == "CancelFilter")
            EXPECT_TRUE(neb::NEBControlMessage::send(module, end, nullptr));
        else
            EXPECT_TRUE(neb::NEBControlMessage::send(tint, end, module));
        settle();
        EXPECT_FALSE(panel("shaderProcessorModule")) << end;
        EXPECT_FALSE(model_->modal()) << end;
        EXPECT_FALSE(tint->hasFilterSession()) << end;
        EXPECT_EQ(wordsOf(layer()), applied) << end;
        EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Tint") << end;
    }

    // Reset brings the defaults back into the record and the preview.
    command("tint");
    module = panel("shaderProcessorModule");
    ASSERT_TRUE(module);
    EXPECT_TRUE(neb::NEBControlMessage::send(module, "ResetFilter", nullptr));
    EXPECT_EQ(record->params[1]->value, 0.5);
    EXPECT_TRUE(previewShows(0.5, applied)) << "over the applied layer";
    EXPECT_TRUE(neb::NEBControlMessage::send(module, "CancelFilter", nullptr));
    settle();
    EXPECT_EQ(wordsOf(layer()), applied);
}

}  // namespace
