// A shader effect in the running application, without a window: the effects command opens
// its panel with one control-bar item per parameter; a stream of live slider values ends
// with the last one on the canvas; Apply equals the shader's formula as one undo step whose
// undo and redo give back exact bytes; Cancel and a close request change nothing; Reset
// brings the defaults back.

#include <gtest/gtest.h>

#include "StartupAnswers.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "app/Lumora.h"
#include "app/QKApplication.h"
#include "app/QKModelUIServices.h"
#include "app/QKNativeStartup.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderProcessor.h"
#include "editor/processor/ShaderReference.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/ExtensionID.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "support/LoopPump.h"
#include "support/PixelWords.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarItem.h"
#include "ui/QKControlBarView.h"
#include "utils/QKTempFileBag.h"

namespace {

using app::Lumora;
using app::QKApplication;
using editor::app::QKModel;

class ShaderEffectWiringTest : public ::testing::Test {
protected:
    ShaderEffectWiringTest() {
        aeris::File::setApplicationDirectoryPath(lumora::test::sourceDir());
        aeris::File::setApplicationStoragePath(storage_.path());
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        app::test::storeStartupAnswersHere();
    }
    ~ShaderEffectWiringTest() override {
        if (model_) model_->deleteModel();
        ui::QKBaseContainerView::killAllTransitions();
        if (auto application = neb::NEBApplication::get_instance()) application->deleteContainer();
        neb::NEBFramework::startupErrorFunction = nullptr;
        Lumora::resetForTesting();
        QKApplication::resetForTesting();
        app::QKNativeStartup::resetForTesting();
        aeris::Capabilities::clearOverrides();
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        extension::QKNEUtils::resetForTesting();
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
    }

    void start() {
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        extension::QKNEUtils::resetForTesting();
        aeris::Capabilities::Overrides overrides;
        overrides.language = "en_US";
        aeris::Capabilities::setOverrides(overrides);
        stage_ = aeris::Stage::create(800, 900);
        std::string error;
        neb::NEBFramework::startupErrorFunction = [&error](const std::string& text) { error = text; };
        Lumora::start(stage_);
        stage_->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::RESIZE));
        lumora::test::pumpUntil(*loop_.loop(), [&error] {
            auto framework = neb::NEBFramework::get_instance();
            return !error.empty() || (framework && framework->get_startupComplete());
        });
        ASSERT_EQ(error, "");
        app::QKModelUIServices::install();
        // A 40 x 30 document, one layer.
        model_ = std::dynamic_pointer_cast<QKModel>(neb::NEBModule::createFromResource("model"));
        ASSERT_TRUE(model_);
        auto container = model_->containerView();
        QKApplication::get_instance()->get_contentView()->addSubview(container);
        container->sizeTo(800, 900);
        model_->setSize(40, 30);
        model_->setupModel();
        auto layer = editor::app::QKLayer::createLayerWithSize(40, 30);
        // Asymmetric: red along x, green along y, blue mixed.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                layer->bitmapData()->row(y)[x] = 0xFF000000u | std::uint32_t(x * 6) << 16 | std::uint32_t(y * 8) << 8 |
                                                 std::uint32_t((x * 3 + y * 5) % 256);
        layer->bitmapData()->markChanged();
        model_->layerManager()->insertLayer(layer, 0);
        model_->layerManager()->doSelectLayer(layer);
        model_->modelDidOpen();
        settle();
    }
    void settle() {
        for (int i = 0; i < 40; ++i) {
            loop_.loop()->advance(50);
            if (!ui::QKBaseContainerView::get_transitionRunning() && i > 1) break;
        }
    }
    void command(const std::string& selector) {
        EXPECT_TRUE(neb::NEBControlMessage::send(model_, selector, nullptr)) << selector;
        settle();
    }
    std::uint32_t pixel() { return model_->layerManager()->currentLayer()->bitmapData()->getPixel32(5, 5); }
    // The panel module open over the editor with that reference id, or null.
    std::shared_ptr<ui::QKBasePanelModule> panel(const std::string& refID) {
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
        for (const auto& module : container->get_panelStack())
            if (module->get_refID() == refID) return module;
        return nullptr;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes_;
    extension::QKExtensionWrapper::InstanceScope facade_{nullptr};
    lumora::test::TempDir storage_, platform_, cache_;
    lumora::test::ScopedEnv tmp_{"TMPDIR", platform_.path().string()};
    lumora::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", cache_.path().string()};
    utils::QKTempFileBag::InstanceScope bag_{nullptr};
    std::shared_ptr<aeris::Stage> stage_;
    std::shared_ptr<QKModel> model_;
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

    // A drag: live values in quick succession, then the final one; the last wins.
    for (double v : {0.2, 0.9, 0.4}) send("amountLive", v);
    send("amount", 0.8);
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
