#pragma once

// The "impexp" context of the real extension: its status events as they arrive, and an
// encode run to its end with the output fetched the way the script side fetches it.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "NativeFixture.h"
#include "aeris/ext/StatusEvent.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace extension::native::test {

struct StatusLog {
    std::vector<std::pair<std::string, std::string>> events;  // level, code

    void listen(aeris::ExtensionContext& context) {
        context.addEventListener(aeris::StatusEvent::STATUS, [this](const aeris::EventPtr& e) {
            auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            events.emplace_back(s->level(), s->code());
        });
    }
    bool finished() const {
        for (const auto& e : events)
            if (e.first == "finished") return true;
        return false;
    }
    std::vector<int> progress() const {
        std::vector<int> out;
        for (const auto& e : events)
            if (e.first == "progress") out.push_back(std::stoi(e.second));
        return out;
    }
};

class ExportTest : public UtilsContextTest {
protected:
    void SetUp() override {
        UtilsContextTest::SetUp();
        impexp_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "impexp");
        ASSERT_TRUE(impexp_);
        log_.listen(*impexp_);
    }

    template <class... A>
    aeris::Value encoder(const std::string& name, A&&... args) {
        return impexp_->call(name, std::forward<A>(args)...);
    }

    bool pumpUntilFinished(StatusLog& log) {
        return lumora::test::pumpUntil(*loop_.loop(), [&] { return log.finished(); });
    }

    // The finished output, fetched as the script side does; empty when there is none.
    std::vector<std::uint8_t> fetch() {
        const double size = encoder("getEncodedDataSize").asNumber();
        auto target = std::make_shared<aeris::ByteArray>();
        target->setLength(std::uint32_t(size));
        if (size == 0 || !encoder("getEncodedData", target).asBool()) return {};
        return content(*target);
    }

    // Starts with `start`, waits for the "finished" event and answers the output. Events
    // of earlier encodes are delivered and forgotten first.
    template <class... A>
    std::vector<std::uint8_t> encode(const std::string& start, A&&... args) {
        encoder("waitFinishedEncoding");
        loop_->runUntilIdle();
        log_.events.clear();
        if (!encoder(start, std::forward<A>(args)...).asBool()) return {};
        if (!pumpUntilFinished(log_)) return {};
        return fetch();
    }

    std::filesystem::path save(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    std::shared_ptr<aeris::ExtensionContext> impexp_;
    StatusLog log_;
    lumora::test::TempDir dir_;
};

// Standard output of a command line built by the test from fixed words and temp paths;
// " (failed)" is appended when the command fails.
inline std::string runTool(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return " (failed)";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    if (pclose(p) != 0) out += " (failed)";
    return out;
}

}  // namespace extension::native::test
