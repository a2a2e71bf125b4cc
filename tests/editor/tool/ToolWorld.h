#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/tool/QKTool.h"
#include "editor/tool/QKToolManager.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBView.h"
#include "support/TempDir.h"

namespace editor::tool::test {

// Records the analytics pages the manager reports.
class RecordingServices : public app::QKModelServices {
public:
    void trackAppSpecific(const std::string& page) override { pages.push_back(page); }
    std::vector<std::string> pages;
};

// The application as far as the tools need one: a workspace for modules built from
// resources, and the busy state a deferred commit sets.
class ToolWorkspace : public neb::NEBView, public neb::NEBWorkspaceInterface {
public:
    bool dispatchChainMessage(const neb::NEBMessagePtr&) override { return false; }
};

class ToolApplication : public neb::NEBApplicationInterface {
public:
    std::shared_ptr<neb::NEBWorkspaceInterface> get_workspace() const override { return workspace; }
    void startBusy() override { ++busy; }
    void endBusy() override { --busy; }
    std::shared_ptr<ToolWorkspace> workspace = neb::NEBObject::create<ToolWorkspace>();
    int busy = 0;
};

// The stand-in for the tool picker: a strip that the manager fills, which sends
// "toolChanged" with its selected tool.
class StandInPicker : public neb::NEBObject, public QKToolPicker {
public:
    void addItem(const QKToolPtr& tool, const std::string& id, const std::string&, const std::string&,
                 const std::string&) override {
        tools.push_back(tool);
        ids.push_back(id);
    }
    void setSelectedObject(const QKToolPtr& tool) override { selected = tool; }
    QKToolPtr selectedObject() const override { return selected; }
    // A tap on the strip's entry.
    bool pick(const std::shared_ptr<QKToolManager>& manager, const std::string& id) {
        for (const auto& tool : tools)
            if (tool->get_id() == id) selected = tool;
        return neb::NEBControlMessage::send(manager, "toolChanged", std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    }
    std::vector<QKToolPtr> tools;
    std::vector<std::string> ids;
    QKToolPtr selected;
};

// A document of three layers over a storage folder of its own (the main preferences are
// saved there), on a virtual clock.
class ToolWorld : public ::testing::Test {
protected:
    ToolWorld() {
        aeris::File::setApplicationStoragePath(storage.path());
        app::QKModelServices::install(services);
        neb::NEBApplicationInterface::set_instance(application);
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><xmlResource id='mainPrefs'><prefs sub='1' v2='lumoraToolTest'/></xmlResource></resource>"));
        loop->advance(10);  // resources load on the loop
    }
    ~ToolWorld() override {
        app::QKModelServices::install(nullptr);
        neb::NEBApplicationInterface::set_instance(nullptr);
        aeris::File::setApplicationStoragePath({});
    }

    // A new run of the application over the same storage.
    void restart() {
        aeris::SharedObject::resetForTesting();
        neb::NEBPrefs::resetForTesting();
    }

    void makeDocument(int width, int height) {
        model = app::QKModel::create();
        model->setSize(width, height);
        model->setupModel();
        for (int i = 0; i < 3; ++i) {
            auto layer = app::QKLayer::createLayerWithSize(width, height);
            if (i == 0) layer->bitmapData()->fillRect(layer->bitmapData()->rect(), 0xFFFFFFFF);
            model->layerManager()->insertLayer(layer, i);
            model->layerManager()->doSelectLayer(layer);
        }
    }

    // A manager built from module XML whose objects are the tools.
    std::shared_ptr<QKToolManager> makeManager(const std::string& objects) {
        neb::NEBCoreUtils::startObjectFromXML();
        auto manager = neb::NEBObject::createWithXML<QKToolManager>(
            aeris::XML::parse("<qktoolmanager id='toolManager'><objects>" + objects + "</objects></qktoolmanager>"));
        neb::NEBCoreUtils::endObjectFromXML();
        manager->set_toolPicker(picker);
        return manager;
    }

    static aeris::Value mainPrefs() { return neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS); }
    // What a fresh run reads back from the storage.
    aeris::Value savedPrefs() {
        restart();
        return mainPrefs();
    }

    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir storage{std::filesystem::temp_directory_path()};
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<ToolApplication> application = std::make_shared<ToolApplication>();
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::shared_ptr<StandInPicker> picker = neb::NEBObject::create<StandInPicker>();
    app::QKModelPtr model;
};

}  // namespace editor::tool::test
