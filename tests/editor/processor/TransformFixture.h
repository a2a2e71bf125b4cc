#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ProcessorFixture.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModelServices.h"
#include "editor/processor/QKTransformProcessor.h"
#include "editor/processor/NumberFieldStandIn.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NumberFormatter.h"
#include "support/PythonOracle.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKNumberFieldInterface.h"

namespace editor::processor::test {

// A number field as the panel sees it: the text it holds.
using FakeField = editor::test::NumberFieldStandIn;

// The framework's locale with the number forms of one region.
class RegionLocale : public neb::NEBLocale {
public:
    void useRegion(const std::string& region) { iNumberFormatter = std::make_shared<neb::NumberFormatter>(region); }
};

// The document's neighbours with one processor behind its id, started by the manager.
class ProcessorServices : public app::QKModelServices {
public:
    explicit ProcessorServices(std::string processorID = "transformProcessor") : id(std::move(processorID)) {}
    neb::NEBObjectPtr getProcessorForID(const std::string& wanted, const std::string&) override {
        return wanted == id ? processor : nullptr;
    }
    void startUIFilter(app::QKModel& model, const neb::NEBObjectPtr& p) override {
        manager->startUIFilter(model.sharedAs<app::QKModel>(), std::dynamic_pointer_cast<QKPanelImageProcessor>(p),
                               nullptr);
    }
    std::string id;
    std::shared_ptr<QKPanelImageProcessor> processor;
    std::shared_ptr<QKImageProcessorManager> manager;
};

// A document in an editor view at 100 %, the layer transform processor and a stand-in of
// its panel ("transformModule" with the seven number fields); the panel opens and closes
// as the container would tell it.
class TransformFixture : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        useRegion("en-US");
        processor->set_id("transformProcessor");
        manager->setProcessorList({processor});
        services->processor = processor;
        services->manager = manager;
        app::QKModelServices::install(services);
        module->set_refID("transformModule");
        module->set_refDispatcher(dispatcher);
        for (const char* name :
             {"xField", "yField", "widthField", "heightField", "rotationField", "skewXField", "skewYField"}) {
            fields[name] = neb::NEBObject::create<FakeField>();
            dispatcher->addReference(fields[name], name);
        }
    }
    void TearDown() override {
        app::QKModelServices::install(nullptr);
        if (canvas) canvas->set_model(nullptr);
        ProcessorFixture::TearDown();
    }
    void useRegion(const std::string& region) { neb::NEBObject::create<RegionLocale>()->useRegion(region); }

    // zoom 1: the view fits the document at 100 %; 2 at 200 %.
    void openDocument(int width, int height, int zoom = 1) {
        makeDocument(width, height);
        canvas = neb::NEBObject::create<app::QKEditorView>();
        canvas->sizeTo(width * zoom + 20, height * zoom + 150);
        canvas->set_model(model);
        // The model hands the view the size of the state it had before.
        canvas->sizeTo(width * zoom + 20, height * zoom + 150);
        canvas->layerInserted(model->layerList()[0], 0);
        canvas->setupView(width * zoom + 20, height * zoom + 150);
        ASSERT_EQ(canvas->get_zoomFactor(), zoom);
    }
    // The processor starts on the current layer and its panel reports its set-up.
    void start() {
        manager->startUIFilter(model, processor, nullptr);
        neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
    }
    void closePanel() { neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module); }
    // Apply runs a loop turn later (the spinner), then the panel closes.
    void apply() {
        send("ApplyTransform");
        loop.loop()->advance(1);
        closePanel();
    }
    void cancel() {
        send("CancelTransform");
        closePanel();
    }
    // Cancel, close, and the document goes.
    void finish() {
        cancel();
        canvas->set_model(nullptr);
        model->releaseModel();
    }
    bool send(const std::string& selector) { return neb::NEBControlMessage::send(processor, selector, nullptr); }
    void type(const std::string& field, const std::string& text) {
        fields[field]->text = text;
        send(field);
    }
    // One drag in document points: down, one move, up.
    void drag(const aeris::Point& from, const aeris::Point& to) {
        processor->startPointTracking(*canvas, from, nullptr);
        processor->currentPointTracking(*canvas, from, to, from, nullptr);
        processor->endPointTracking(*canvas, from, to, to, nullptr);
    }
    int steps() const { return processor->undoManager()->get_stackCounter(); }

    std::shared_ptr<QKTransformProcessor> processor = neb::NEBObject::create<QKTransformProcessor>();
    std::shared_ptr<ProcessorServices> services = std::make_shared<ProcessorServices>();
    std::shared_ptr<::ui::QKBasePanelModule> module = neb::NEBObject::create<::ui::QKBasePanelModule>();
    std::shared_ptr<neb::NEBReferenceDispatcher> dispatcher = neb::NEBObject::create<neb::NEBReferenceDispatcher>();
    std::map<std::string, std::shared_ptr<FakeField>> fields;
    std::shared_ptr<app::QKEditorView> canvas;
};

}  // namespace editor::processor::test
