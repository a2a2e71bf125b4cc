#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "media/sync/QKSyncEngine.h"
#include "media/sync/QKSyncEngineTrace.h"
#include "media/sync/QKSyncFile.h"
#include "neb/core/NEBObject.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"
#include "sync/SyncEngine.h"

namespace media::test {

// What a caller's messages were answered with, in order: "selector state" with
// ": error" when there is one; the messages kept.
class Answers : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        if (throwOnAnswer) throw std::runtime_error("receiver fails");
        auto m = std::dynamic_pointer_cast<neb::NEBStateMessage>(message);
        if (!m) {
            controls.push_back(message->get_selector());
            return true;
        }
        const auto& error = m->get_data()["error"];
        lines.push_back(m->get_selector() + " " + m->get_state() + (error.isString() ? ": " + error.asString() : ""));
        answered.push_back(m);
        return true;
    }
    neb::NEBStateMessagePtr ask(const std::string& selector) {
        auto m = std::make_shared<neb::NEBStateMessage>(selector, sharedAs<neb::NEBObject>());
        m->set_data(aeris::Value::map({{"mine", selector}}));
        return m;
    }
    std::vector<std::string> lines;
    std::vector<std::string> controls;
    std::vector<neb::NEBStateMessagePtr> answered;
    bool throwOnAnswer = false;
};

// The wrapper over a sync client rooted in a private application storage folder, on the
// virtual clock, without the extension or a cloud client unless a case adds them; its
// trace lines recorded.
class SyncWrapperWorld : public ::testing::Test {
protected:
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
    lumora::test::TempDir tmp;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<Answers> answers = neb::NEBObject::create<Answers>();
    std::vector<std::string> traces;

    std::filesystem::path home() const { return tmp / "home"; }
    std::filesystem::path files() const { return home() / "sync" / "files"; }

    void SetUp() override {
        aeris::File::setApplicationStoragePath(home());
        setSyncTraceOutputForTesting([this](const std::string& line) { traces.push_back(line); });
    }
    void TearDown() override {
        setSyncTraceOutputForTesting(nullptr);
        answers->answered.clear();  // each holds its target, the answers
    }

    std::shared_ptr<QKSyncEngine> wrapper() {
        auto w = QKSyncEngine::get_instance();
        // A started client's long poll goes to a closed loopback port, never a real host.
        if (sv::sync::SyncEngine::instance()->serverEndpoint() == sv::sync::SyncEngine::SERVER_ENDPOINT_DEFAULT)
            sv::sync::SyncEngine::instance()->setServerEndpoint("localhost:1");
        return w;
    }
    // Framework file systems answer through one-shot timers: the clock moves on too.
    bool waitFor(std::size_t count) {
        const auto done = [&] { return answers->lines.size() >= count; };
        for (int turn = 0; turn < 1500 && !done(); ++turn) {
            lumora::test::pumpUntil(*loop.loop(), done, 20);
            loop->advance(10);
        }
        return done();
    }
    void put(const std::string& rel, const std::string& text) {
        std::filesystem::create_directories((files() / rel).parent_path());
        std::ofstream(files() / rel, std::ios::binary) << text;
    }
    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace media::test
