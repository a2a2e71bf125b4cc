#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBFrameworkResourceInterface.h"
#include "neb/resource/NEBLoadManager.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace neb::test {

// A PNG of the given size filled with one straight ARGB colour, written by cairo.
inline std::string pngBytes(int width, int height, std::uint32_t argb = 0xFF336699) {
    aeris::CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    aeris::CairoPtr cr(cairo_create(surface.get()));
    cairo_set_source_rgba(cr.get(), ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
    cairo_paint(cr.get());
    cr.reset();
    std::string out;
    cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    return out;
}

// The text of an error event; empty for other events.
inline std::string errorText(const std::shared_ptr<aeris::Event>& event) {
    auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event);
    return error ? error->text() : std::string();
}

// The framework as resource loading sees it: an open package (path relative to the
// resource folder -> bytes), the current resource file, a language and a theme.
class FakeFramework : public NEBFrameworkResourceInterface, public NEBFrameworkInterface {
public:
    std::string resourceURL = "resource/";
    std::string currentResFileURL;
    std::map<std::string, std::shared_ptr<aeris::ByteArray>> package;

    std::shared_ptr<aeris::ByteArray> getPkgDataForPath(const std::string& path) override {
        if (path.size() < resourceURL.size()) return nullptr;
        auto it = package.find(path.substr(resourceURL.size()));
        return it == package.end() ? nullptr : it->second;
    }
    std::string get_currentResFileURL() const override { return currentResFileURL; }
    std::string get_language() const override { return "en_US"; }
    std::string get_themeName() const override { return "theme"; }

    void addToPackage(const std::string& path, const std::string& bytes) {
        package[path] = std::make_shared<aeris::ByteArray>(std::string_view(bytes));
    }
};

// Collects the state messages it is sent, in order.
class Recorder : public NEBMessageHandler {
public:
    struct Answer {
        std::string state;
        // Identity only: a resource keeps its message, and the message its target.
        const NEBObject* sender;
        std::string errorDescription;
    };
    std::vector<Answer> answers;

    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override {
        const Value& description = message->get_data().get("errorDescription");
        answers.push_back({message->get_state(), message->get_sender().get(),
                           description.isString() ? description.asString() : std::string()});
        return true;
    }
    std::shared_ptr<NEBStateMessage> message(const std::string& selector = "test") {
        return std::make_shared<NEBStateMessage>(selector, sharedAs<NEBObject>());
    }
};

// One run of the application: its own folder (the application folder, with the
// resource folder "resource/" inside, and the storage folder), a virtual-clock loop,
// fresh resource, configuration and preference state.
class ResourceRun : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::File::setApplicationDirectoryPath(app.path());
        aeris::File::setApplicationStoragePath(storage.path());
        framework = std::make_shared<FakeFramework>();
        NEBFrameworkResourceInterface::set_instance(framework);
        NEBFrameworkInterface::set_instance(framework);
        NEBResourceClasses::define();
        recorder = NEBObject::create<Recorder>();
    }
    void TearDown() override {
        NEBFrameworkResourceInterface::set_instance(nullptr);
        NEBFrameworkInterface::set_instance(nullptr);
        aeris::Capabilities::clearOverrides();
        aeris::File::setApplicationStoragePath({});
        aeris::File::setApplicationDirectoryPath({});
    }
    void configure(const std::string& entries) {
        NEBConfiguration::initConfigs(aeris::XML::parse("<config>" + entries + "</config>"));
    }
    // Writes a file under the application folder.
    void writeFile(const std::string& path, const std::string& bytes) { app.write(path, bytes); }

    // Hands every resource element of a resource file to loadResource, as start-up does,
    // with one shared message.
    std::vector<NEBResourcePtr> loadFile(const std::string& url, const std::string& markup,
                                         std::shared_ptr<NEBStateMessage> message = nullptr) {
        if (!message) message = recorder->message();
        framework->currentResFileURL = url;
        std::vector<NEBResourcePtr> made;
        for (const aeris::XML& child : aeris::XML::parse(markup).elements()) {
            made.push_back(NEBResource::loadResource(child, message));
        }
        return made;
    }
    // Runs the loop (and waits for loader threads) until `count` answers have arrived.
    bool waitForAnswers(std::size_t count) {
        return lumora::test::pumpUntil(*loop.loop(), [&] { return recorder->answers.size() >= count; });
    }

    lumora::test::TempDir app;
    lumora::test::TempDir storage;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<FakeFramework> framework;
    std::shared_ptr<Recorder> recorder;
    aeris::ClassState::Scope classState;
};

}  // namespace neb::test
