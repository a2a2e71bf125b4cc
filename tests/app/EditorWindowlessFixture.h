/*
 * Brings the whole application up on a virtual loop and drives one editor model by advancing that
 * loop, so no real time has to pass. The constructor prepares folders and stored answers, start()
 * runs the framework's start-up and builds the document, and command() then sends selectors to the
 * model and lets transitions finish before a test looks at the result. Call start() before any
 * other helper, since they all work through model_. The destructor undoes the process-wide
 * settings.
 */
#pragma once

// The running application without a window, with one document (40 x 30 unless a test
// sets docWidth_ and docHeight_ before start) open in the editor: the fixture the
// in-process wiring tests share. A test fills the document's one layer by overriding
// fillLayer.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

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

namespace app::test {

class EditorWindowlessFixture : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so storage_ already has its folder when its
    // path is handed over.
    EditorWindowlessFixture() {
        aeris::File::setApplicationDirectoryPath(lumora::test::applicationDir());
        aeris::File::setApplicationStoragePath(storage_.path());
        aeris::NativeApplication::nativeApplication()->setExitHandler([](int) {});
        storeStartupAnswersHere();
    }
    // This body runs before any member is destroyed, so the model and the application's container
    // are taken down while the loop and the temporary folders still exist. model_ is null when
    // start() did not get as far as creating it.
    ~EditorWindowlessFixture() override {
        if (model_) model_->deleteModel();
        ui::QKBaseContainerView::killAllTransitions();
        if (auto application = neb::NEBApplication::get_instance()) application->deleteContainer();
        neb::NEBFramework::startupErrorFunction = nullptr;
        Lumora::resetForTesting();
        QKApplication::resetForTesting();
        aeris::Capabilities::clearOverrides();
        aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
    }

    // The document's one layer before the document opens.
    virtual void fillLayer(aeris::BitmapData& bitmap) = 0;

    // Kept out of the constructor because it calls fillLayer, which is pure virtual and reaches
    // the test's override only once the derived object exists. A failed ASSERT returns from
    // start() alone: the test body carries on unless it checks for the failure.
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
        // A reported error ends the wait as well as completion does, so the assertion below shows
        // the error's text.
        lumora::test::pumpUntil(*loop_.loop(), [&error] {
            auto framework = neb::NEBFramework::get_instance();
            return !error.empty() || (framework && framework->get_startupComplete());
        });
        ASSERT_EQ(error, "");
        QKModelUIServices::install();
        model_ = std::dynamic_pointer_cast<editor::app::QKModel>(neb::NEBModule::createFromResource("model"));
        ASSERT_TRUE(model_);
        auto container = model_->containerView();
        QKApplication::get_instance()->get_contentView()->addSubview(container);
        container->sizeTo(800, 900);
        model_->setSize(docWidth_, docHeight_);
        model_->setupModel();
        auto layer = editor::app::QKLayer::createLayerWithSize(docWidth_, docHeight_);
        fillLayer(*layer->bitmapData());
        model_->layerManager()->insertLayer(layer, 0);
        model_->layerManager()->doSelectLayer(layer);
        model_->modelDidOpen();
        settle();
    }
    // Advances at least three steps of 50, then stops at the first step with no transition
    // running. After 40 steps, 2000 in loop time, it returns even if one still runs.
    void settle() {
        for (int i = 0; i < 40; ++i) {
            loop_.loop()->advance(50);
            if (!ui::QKBaseContainerView::get_transitionRunning() && i > 1) break;
        }
    }
    // A selector that is not handled fails the test without ending it.
    void command(const std::string& selector) {
        EXPECT_TRUE(neb::NEBControlMessage::send(model_, selector, nullptr)) << selector;
        settle();
    }
    // Includes the alpha byte. The selected layer must be more than 5 pixels wide and high for the
    // place to lie inside it.
    std::uint32_t pixel() { return model_->layerManager()->currentLayer()->bitmapData()->getPixel32(5, 5); }
    // The panel module open over the editor with that reference id, or null.
    std::shared_ptr<ui::QKBasePanelModule> panel(const std::string& refID) {
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model_->containerView());
        for (const auto& module : container->get_panelStack())
            if (module->get_refID() == refID) return module;
        return nullptr;
    }

    int docWidth_ = 40, docHeight_ = 30;
    // Declared ahead of stage_ and model_, so it is destroyed after them.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes_;
    extension::QKExtensionWrapper::InstanceScope facade_{nullptr};
    lumora::test::TempDir storage_, platform_, cache_;
    // Reads platform_'s path while being initialised, so it must stay declared after it;
    // cacheHome_ depends on cache_ in the same way.
    lumora::test::ScopedEnv tmp_{"TMPDIR", platform_.path().string()};
    lumora::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", cache_.path().string()};
    utils::QKTempFileBag::InstanceScope bag_{nullptr};
    std::shared_ptr<aeris::Stage> stage_;
    std::shared_ptr<editor::app::QKModel> model_;
};

}  // namespace app::test
