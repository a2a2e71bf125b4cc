/*
 * Runs a metrion client against a live collector while the test controls the clock, the random
 * number and the online state. A case calls start(), sends with page() or the wrapper itself,
 * waits in awaitHits(), and reads the collector's lines through parsed(). The helpers that touch
 * the queue dereference the wrapper, so start() has to come first. The storage folder, certificate
 * authority and idle timeout are set through static calls, which is why TearDown puts them back
 * for the next case.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MetrionSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/UriFunctions.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLRequest.h"
#include "metrion/TallyscopeOfflineQueue.h"
#include "metrion/TallyscopeSettings.h"
#include "metrion/TallyscopeWrapper.h"
#include "support/LoopPump.h"
#include "support/TempDir.h"

namespace metrion::test {

// One collector and one trusted certificate for the whole group; a private storage folder,
// the virtual loop and a wall clock of the test's own for each case.
class ClientFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The order matters: the certificate is made in the folder, and the collector uses both.
        // TearDownTestSuite deletes them in reverse.
        gPeers = new lumora::test::TempDir();
        gTrusted = new Certificate(Certificate::create(gPeers->path(), "trusted"));
        gCollector = new Collector(gPeers->path() / "collector", *gTrusted);
    }
    static void TearDownTestSuite() {
        delete gCollector;
        delete gTrusted;
        delete gPeers;
    }
    void SetUp() override {
        // The collector outlives each case, so earlier hits are removed and its mode is set again;
        // otherwise the counts in awaitHits would include another case's hits.
        std::filesystem::remove(gPeers->path() / "collector" / "hits");
        collector().setMode("record");
        TallyscopeSettings::setFolderForTesting(storage());
        aeris::NetworkSettings::setCertificateAuthorityFile(gTrusted->cert.string());
    }
    void TearDown() override {
        // A request still in flight keeps its loader until its end.
        if (wrapper) settle();
        // The wrapper is let go while the private folder is still set, before the settings fall
        // back to their defaults.
        wrapper.reset();
        TallyscopeSettings::setFolderForTesting(std::nullopt);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        aeris::URLRequest::setDefaultIdleTimeout(0);
    }

    static Collector& collector() { return *gCollector; }
    std::filesystem::path storage() const { return dir.path() / "storage"; }
    std::filesystem::path queueFolder() const { return storage() / TallyscopeOfflineQueue::OFFLINE_DATA_FOLDER_PREFIX_NAME; }

    TallyscopeWrapper::Config config() {
        TallyscopeWrapper::Config c;
        c.trackingServer = collector().host();
        c.visitorNamespace = "lumora";
        c.globalRsid = "global-suite";
        c.anonymousRsid = "anonymous-suite";
        c.appRsid = "app-suite";
        c.globalQaRsid = "global-qa";
        c.anonymousQaRsid = "anonymous-qa";
        c.appQaRsid = "app-qa";
        c.appVersion = "2.1";
        c.deviceId = "abc";
        c.transport = makeURLLoaderTransport();
        // The clock is read through the fixture at each call, so a case moves time by assigning
        // nowMs, even after start(). The config must not outlive the fixture.
        c.wallClock = [this] { return nowMs; };
        c.random = [] { return 0.25; };
        c.onlineMonitor = false;  // the cases set the queue's online state themselves
        return c;
    }
    // A facade as the shell's wrapper starts it.
    std::shared_ptr<TallyscopeWrapper> start(const std::string& mode = "prod") {
        // The fixture keeps one wrapper; a second start() replaces it without waiting for requests
        // in flight.
        wrapper = std::make_shared<TallyscopeWrapper>("Lumora", mode, config());
        wrapper->setupMetrion();
        wrapper->optInWorkflowStart();
        return wrapper;
    }
    // Runs the loop until the queue has nothing in flight and `count` hits have come.
    bool awaitHits(std::size_t count) {
        // Both conditions are needed. An idle queue may simply not have begun to send, and a hit
        // can reach the collector before the client has handled its answer.
        return lumora::test::pumpUntil(*loop.loop(), [&] {
            return !wrapper->queue().isSending() && collector().hits().size() >= count;
        }, 20000);
    }
    bool settle() {
        return lumora::test::pumpUntil(*loop.loop(), [&] { return !wrapper->queue().isSending(); }, 20000);
    }
    std::vector<std::filesystem::path> batchFiles() const {
        std::vector<std::filesystem::path> files;
        for (const auto& name : wrapper->queue().offlineFiles()) files.push_back(queueFolder() / name);
        // The queue lists its files newest first, hence the reverse iterators.
        return {files.rbegin(), files.rend()};  // oldest first
    }
    std::size_t filesOnDisk() const {
        std::size_t n = 0;
        std::error_code error;
        // With the error code overload a missing folder yields the end iterator, so the count is 0
        // and nothing is thrown.
        for (auto it = std::filesystem::directory_iterator(queueFolder(), error); it != std::filesystem::directory_iterator(); ++it) ++n;
        return n;
    }
    void page(const std::string& name, aeris::Value props = aeris::Value::map()) {
        // Set last, so the name given here wins over a "pageName" already in props.
        props.set("pageName", name);
        wrapper->trackApp(props);
    }

    // Members are destroyed in reverse order, so the loop, declared first, outlasts the state, the
    // folder and the wrapper.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    lumora::test::TempDir dir;
    double nowMs = 1766140000123;  // 2025-12-19, 10:26:40.123 UTC
    std::shared_ptr<TallyscopeWrapper> wrapper;

    static inline lumora::test::TempDir* gPeers = nullptr;
    static inline Certificate* gTrusted = nullptr;
    static inline Collector* gCollector = nullptr;
};

// The path, and the query's pairs with values decoded as the language's unescape does.
struct Hit {
    std::string path;
    // A list rather than a map keeps the order sent and any repeated key; get() returns the first
    // match.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string get(const std::string& key) const {
        for (const auto& [k, v] : pairs)
            if (k == key) return v;
        // Tells a missing key from one sent with an empty value, which gives "".
        return "<none>";
    }
    static Hit parse(const std::string& line) {
        Hit hit;
        const auto q = line.find('?');
        hit.path = line.substr(0, q);
        const std::string query = q == std::string::npos ? "" : line.substr(q + 1);
        std::size_t start = 0;
        // Splitting comes before decoding, so an escaped "&" or "=" stays inside its value. For
        // "/p?a=1&&b" the parts are "a=1", an empty one that is skipped, and "b" with value "".
        // The last part ends at query.size(), which puts start one past it and ends the loop.
        while (start <= query.size()) {
            auto end = query.find('&', start);
            if (end == std::string::npos) end = query.size();
            const std::string part = query.substr(start, end - start);
            const auto eq = part.find('=');
            if (!part.empty())
                hit.pairs.emplace_back(aeris::unescape(part.substr(0, eq)),
                                       eq == std::string::npos ? "" : aeris::unescape(part.substr(eq + 1)));
            start = end + 1;
        }
        return hit;
    }
};

inline std::vector<Hit> parsed(const std::vector<std::string>& lines) {
    std::vector<Hit> hits;
    for (const auto& line : lines) hits.push_back(Hit::parse(line));
    return hits;
}

}  // namespace metrion::test
