// The worker at the process's end: objects destroyed after it (a client singleton made
// before the first load) still close their loads; that must do nothing, not crash.
#include <gtest/gtest.h>

#include <cstdlib>

#include "aeris/net/TransferWorker.h"

namespace {

using aeris::net::TransferWorker;

aeris::net::TransferRequest missingFile(const char* url) {
    aeris::net::TransferRequest request;
    request.url = url;
    return request;
}

class Quiet : public aeris::net::TransferListener {
    void onOpen() override {}
    void onResponse(const aeris::net::TransferResponse&) override {}
    void onData(const char*, std::size_t, std::uint64_t) override {}
    void onDone(aeris::net::TransferOutcome, int, const std::string&) override {}
};

// Made before the worker, so destroyed after it at exit; it cancels its load then and
// starts another, as a closing client may.
struct LateCloser {
    std::uint64_t id = 0;
    ~LateCloser() {
        TransferWorker::instance().cancel(id);
        TransferWorker::instance().start(missingFile("file:///nonexistent-late"), std::make_shared<Quiet>());
    }
};

TEST(TransferWorkerExit, LoadsClosedAfterTheWorkersEndDoNothing) {
    // A fresh process: the worker must be made after the closer.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static LateCloser closer;
            closer.id = TransferWorker::instance().start(missingFile("file:///nonexistent"), std::make_shared<Quiet>());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
