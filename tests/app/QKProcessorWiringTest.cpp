// The image processors in the running application, without a window: the module
// "imageProcessorManager" loads at start, and the commands the editor's adjustment menu
// sends reach it: invert, black and white and auto fix change the layer as one undo step
// each under its own name, curves opens its panel and applies, levels opens its panel and
// cancels.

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
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/ExtensionID.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBControlMessage.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "utils/QKTempFileBag.h"

namespace {

using app::Lumora;
using app::QKApplication;
using editor::app::QKModel;

class ProcessorWiringTest : public ::testing::Test {
protected:
    ProcessorWiringTest() {
        aeris::File::setApplicationDirectoryPath(lumora::test::sourceDir());
        aeris::File::setApplicationStoragePath(storage_.path());
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        app::test::storeStartupAnswersHere();
    }
    ~ProcessorWiringTest() override {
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
        // A 40 x 30 document, one layer of one colour.
        model_ = std::dynamic_pointer_cast<QKModel>(neb::NEBModule::createFromResource("model"));
        ASSERT_TRUE(model_);
        auto container = model_->containerView();
        QKApplication::get_instance()->get_contentView()->addSubview(container);
        container->sizeTo(800, 900);
        model_->setSize(40, 30);
        model_->setupModel();
        auto layer = editor::app::QKLayer::createLayerWithSize(40, 30);
        layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 40, 30), 0xFF102030);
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

TEST_F(ProcessorWiringTest, AdjustmentCommandsReachTheProcessors) {
    start();
    auto manager = editor::processor::QKImageProcessorManager::get_instance();
    ASSERT_TRUE(manager);
    for (const char* id : {"basicColorProcessor", "autoFixProcessor", "curvesProcessor", "levelsProcessor"})
        EXPECT_TRUE(manager->getProcessorForID(id)) << id;

    command("invert");
    EXPECT_EQ(pixel(), 0xFFEFDFCFu);
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Invert");

    command("blackNWhite");
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Black & White");
    const std::uint32_t grey = pixel();
    EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
    command("autoFix");
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Auto Fix");
    model_->undoManager()->undoGroup();
    model_->undoManager()->undoGroup();
    EXPECT_EQ(pixel(), 0xFFEFDFCFu);

    command("editCurves");
    auto curves = panel("curvesModule");
    ASSERT_TRUE(curves) << "the curves panel opens";
    EXPECT_TRUE(model_->modal());
    EXPECT_TRUE(neb::NEBControlMessage::send(curves, "ApplyFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("curvesModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Curves");
    EXPECT_EQ(pixel(), 0xFFEFDFCFu);  // default curves: the identity

    command("editLevels");
    auto levels = panel("levelsModule");
    ASSERT_TRUE(levels) << "the levels panel opens";
    EXPECT_TRUE(neb::NEBControlMessage::send(levels, "CancelLevels", nullptr));
    settle();
    EXPECT_FALSE(panel("levelsModule"));
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Curves");
    EXPECT_EQ(pixel(), 0xFFEFDFCFu);
}

}  // namespace
