#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "sync/SyncEngine.h"
#include "sync/SyncEngineLogger.h"
#include "sync/SyncEvents.h"
#include "sync/SyncFile.h"

namespace lumora::test {

// A sync client on a fresh root in a private folder, on the virtual clock, without the
// extension unless a case asks for it; its events and log lines recorded.
class SyncWorld : public ::testing::Test {
protected:
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    TempDir tmp;
    std::shared_ptr<sv::sync::SyncEngine> engine = sv::sync::SyncEngine::instance();
    std::vector<std::string> events;
    std::vector<std::string> logLines;

    std::filesystem::path root() const { return tmp / "sync"; }
    std::filesystem::path files() const { return root() / "files"; }

    void SetUp() override {
        sv::sync::SyncEngineLogger::setOutput(
            [this](int level, const std::string& text) { logLines.push_back(std::to_string(level) + " " + text); });
    }

    void initialize(bool native = false) {
        engine->setUseNativeExtensions(native);
        engine->initialize(std::make_shared<aeris::File>(root().string()));
        // A started client registers its long poll: at a closed loopback port, never the
        // service's real host, unless a case names the stand-in.
        engine->setServerEndpoint(kNoServer);
    }

    static constexpr const char* kNoServer = "localhost:1";

    // Records each event's toString(), the property changes as "name=old->new".
    void record(aeris::EventDispatcher& target, const std::vector<std::string>& types) {
        for (const auto& type : types)
            target.addEventListener(type, [this](const std::shared_ptr<aeris::Event>& e) {
                if (auto p = std::dynamic_pointer_cast<sv::sync::PropertyChangeEvent>(e))
                    events.push_back(p->property + "=" + p->oldValue.asString() + "->" + p->newValue.asString());
                else
                    events.push_back(e->toString());
            });
    }

    bool pump(const std::function<bool()>& done) { return pumpUntil(*loop.loop(), done); }
};

}  // namespace lumora::test
