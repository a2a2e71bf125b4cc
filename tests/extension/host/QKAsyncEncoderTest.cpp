/*
 * Runs the asynchronous encoders against a small native extension whose worker thread a test can
 * hold at a gate. ImpExpFacade passes the encoder's calls through an ExtensionContext to the
 * functions registered here; without it, or when the worker refuses, the encoder takes its
 * fallback. Those functions share one TestEncoderState through gEncoder, which the fixture
 * replaces for each test and whose worker it joins before it unregisters the extension. Reports
 * come from a timer on a virtual loop, so a test has to advance or pump that loop before it can
 * expect one.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "codec/Lz4Container.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "support/ErrorId.h"
#include "support/LoopPump.h"
#include "utils/CodecPeers.h"
#include "utils/MessageLog.h"
#include "utils/QKAsyncEncoder.h"

using aeris::ByteArray;
using extension::ByteArrayPtr;
using extension::QKExtensionWrapper;
using lumora::test::Bytes;
using lumora::test::bytesOf;
using lumora::test::MessageLog;
using utils::QKAsyncEncoder;
using utils::QKLz4AsyncEncoder;
using utils::QKZLibAsyncEncoder;

namespace {

constexpr const char* kTestExtension = "lumora.test.impexp";

// The export-encoder protocol as the extension speaks it: one encode at a time on a
// worker thread, "progress" and then "finished" status events, the result kept until
// it is cleared. The worker waits at a gate the test opens.
struct TestEncoderState {
    // Guards the flags and the result once a worker runs. The tests set gateOpen and giveNoResult
    // directly, before they start the encode.
    std::mutex mutex;
    std::condition_variable opened;
    // Open by default, so a worker runs straight through unless the test closes the gate first.
    bool gateOpen = true;
    bool running = false;
    bool finished = false;
    // Makes the worker finish with an empty result and the code "-1".
    bool giveNoResult = false;
    Bytes result;
    std::thread worker;

    void open() {
        std::lock_guard lock(mutex);
        gateOpen = true;
        opened.notify_all();
    }
    void join() {
        // The thread is not joinable before the first encode or after a join, so calling this
        // repeatedly is harmless.
        if (worker.joinable()) worker.join();
    }
};

// The worker holds its own shared pointer to the state, while the native functions look this one
// up at each call and so see the state of the current test.
std::shared_ptr<TestEncoderState> gEncoder;

// Answers false when a worker is still running or the input is missing, which is the encoder's cue
// to take its fallback. Otherwise it starts the worker and returns without waiting for it.
aeris::ext::NativeValue startEncode(aeris::ext::NativeContext& context, std::span<const aeris::ext::NativeValue> args,
                                    bool lz4) {
    auto state = gEncoder;
    auto input = args.empty() ? nullptr : args[0].value().asObject<ByteArray>();
    {
        std::lock_guard lock(state->mutex);
        if (state->running || !input) return aeris::ext::NativeValue::fromBool(false);
    }
    // An earlier worker clears running before it sends its last events, so it may still be alive
    // here. Assigning to a std::thread that is still joinable would terminate the program.
    state->join();
    // Copied on the calling thread, so the caller may change its array while the worker waits at
    // the gate.
    Bytes copy(input->data(), input->data() + input->length());
    {
        std::lock_guard lock(state->mutex);
        state->running = true;
        state->finished = false;
        state->result.clear();
    }
    // The shared pointer keeps the context alive until the worker has sent its last event.
    auto native = context.shared_from_this();
    state->worker = std::thread([state, native, copy = std::move(copy), lz4] {
        // Sent before the wait, so this event goes out even while the gate is closed.
        native->dispatchStatusEvent("0", "progress");
        std::unique_lock lock(state->mutex);
        // The predicate lets the worker pass a gate that is already open and sends it back to
        // waiting after a spurious wake-up.
        state->opened.wait(lock, [&] { return state->gateOpen; });
        if (!state->giveNoResult) {
            if (lz4) {
                // Nothing is compressed here: the result is a four-byte tag followed by the input,
                // so 10 bytes in give 14 bytes out.
                state->result = {'L', 'Z', '4', 'C'};
                state->result.insert(state->result.end(), copy.begin(), copy.end());
            } else {
                // compressBound gives the worst-case size. compress then writes the real length
                // into size, and the second resize cuts off the unused tail.
                uLongf size = compressBound(uLong(copy.size()));
                state->result.resize(size);
                compress(state->result.data(), &size, copy.data(), uLong(copy.size()));
                state->result.resize(size);
            }
        }
        state->running = false;
        state->finished = true;
        // The result and flags are complete before "finished" is sent, so a listener can ask for
        // the size at once. Releasing the lock first means such a call does not have to wait for
        // the events to be sent.
        lock.unlock();
        native->dispatchStatusEvent("50", "progress");
        native->dispatchStatusEvent(state->giveNoResult ? "-1" : "0", "finished");
    });
    return aeris::ext::NativeValue::fromBool(true);
}

void registerTestEncoder() {
    aeris::ext::NativeExtension ext;
    ext.initializeContext = [](const std::string& type, aeris::ext::NativeContext&, aeris::ext::ContextSetup& setup) {
        using aeris::ext::NativeValue;
        using Args = std::span<const NativeValue>;
        if (type != "impexp") return false;
        setup.functions = {
            {"startEncodeZLib", [](aeris::ext::NativeContext& c, Args a) { return startEncode(c, a, false); }},
            {"startEncodeLz4", [](aeris::ext::NativeContext& c, Args a) { return startEncode(c, a, true); }},
            {"getEncodedDataSize",
             [](aeris::ext::NativeContext&, Args) {
                 std::lock_guard lock(gEncoder->mutex);
                 // Zero stands both for a worker that has not finished and for an empty result.
                 return NativeValue::fromDouble(gEncoder->finished ? double(gEncoder->result.size()) : 0);
             }},
            {"getEncodedData",
             [](aeris::ext::NativeContext&, Args a) {
                 auto target = a[0].value().asObject<ByteArray>();
                 std::lock_guard lock(gEncoder->mutex);
                 // The target must already have exactly the length of the result, because the copy
                 // below writes through the raw pointer and does not grow the array.
                 if (!target || !gEncoder->finished || target->length() != gEncoder->result.size())
                     return NativeValue::fromBool(false);
                 std::copy(gEncoder->result.begin(), gEncoder->result.end(), target->data());
                 return NativeValue::fromBool(true);
             }},
            {"clearEncodedData",
             [](aeris::ext::NativeContext&, Args) {
                 std::lock_guard lock(gEncoder->mutex);
                 // True only when there was something to free, so a second clear answers false.
                 // finished stays set, and the size then reads as 0.
                 const bool had = gEncoder->finished && !gEncoder->result.empty();
                 gEncoder->result.clear();
                 return NativeValue::fromBool(had);
             }},
            // Sends a status event of any level, for the listener's filter.
            {"emitStatus",
             [](aeris::ext::NativeContext& c, Args a) {
                 c.dispatchStatusEvent("0", a[0].value().asString());
                 return NativeValue();
             }},
        };
        return true;
    };
    aeris::ext::NativeExtensions::registerExtension(kTestExtension, std::move(ext));
}

// The facade as the device has it for "impexp": each call goes to the context.
class ImpExpFacade : public QKExtensionWrapper {
public:
    // The constructor is private and out of reach of std::make_shared, hence the plain new.
    static std::shared_ptr<ImpExpFacade> make() { return std::shared_ptr<ImpExpFacade>(new ImpExpFacade()); }
    std::shared_ptr<aeris::ExtensionContext> getExtensionContext(const std::string& name) override {
        if (name != EXT_MODULE_IMPEXP) return nullptr;
        // Created on first use and then kept, so a test that asks for the context by name gets the
        // same one the encode was started on.
        if (!context_) context_ = aeris::ExtensionContext::createExtensionContext(kTestExtension, "impexp");
        return context_;
    }
    bool startEncodeZLib(const ByteArrayPtr& bytes) override {
        return getExtensionContext(EXT_MODULE_IMPEXP)->call("startEncodeZLib", bytes).asBool();
    }
    bool startEncodeLz4(const ByteArrayPtr& bytes) override {
        return getExtensionContext(EXT_MODULE_IMPEXP)->call("startEncodeLz4", bytes).asBool();
    }
    double getEncodedDataSize() override {
        return getExtensionContext(EXT_MODULE_IMPEXP)->call("getEncodedDataSize").asNumber();
    }
    bool getEncodedData(const ByteArrayPtr& bytes) override {
        return getExtensionContext(EXT_MODULE_IMPEXP)->call("getEncodedData", bytes).asBool();
    }
    bool clearEncodedData() override {
        return getExtensionContext(EXT_MODULE_IMPEXP)->call("clearEncodedData").asBool();
    }

private:
    ImpExpFacade() = default;
    std::shared_ptr<aeris::ExtensionContext> context_;
};

std::shared_ptr<ByteArray> sampleBytes(std::size_t n = 5000) {
    auto out = std::make_shared<ByteArray>();
    // The i / 100 term shifts the pattern every 100 bytes: index 5 gives 35 % 13 = 9, and index
    // 105 gives 735 % 13 + 1 = 8. With 5000 bytes the largest possible value is 12 + 49 = 61,
    // which fits in a byte.
    for (std::size_t i = 0; i < n; ++i) out->writeByte(int((i * 7) % 13 + (i / 100)));
    // A position other than 0 shows that the whole array is encoded, not just the part after the
    // position, and gives the later checks for position 0 a meaning.
    out->setPosition(17);
    return out;
}

// A negative id accepts any aeris::Error. An exception of another type is not caught here and
// fails the test.
void expectError(const std::exception_ptr& error, int id = -1) {
    // The assertion returns from the helper on a null pointer, which must not reach
    // rethrow_exception.
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const aeris::Error& e) {
        if (id >= 0) {
            EXPECT_EQ(e.errorID(), id) << e.what();
        }
    }
}

class QKAsyncEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        gEncoder = std::make_shared<TestEncoderState>();
        registerTestEncoder();
    }
    void TearDown() override {
        // The gate has to open before the join, or a worker still waiting there would block the
        // teardown forever.
        gEncoder->open();
        gEncoder->join();
        aeris::ext::NativeExtensions::unregisterExtension(kTestExtension);
    }
    // The worker runs on a real thread while the loop's time is virtual, so advancing by a fixed
    // amount could not guarantee that the worker has finished.
    void pumpUntilDone(const std::shared_ptr<QKAsyncEncoder>& encoder) {
        ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return encoder->done(); }));
    }

    // Declared before log_, so the loop exists before the log is made and is destroyed after it.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    std::shared_ptr<MessageLog> log_ = neb::NEBObject::create<MessageLog>();
};

}  // namespace

TEST_F(QKAsyncEncoderTest, WithoutTheExtensionTheFallbackRunsAtOnceInPlace) {
    QKExtensionWrapper::InstanceScope plain(nullptr);
    // With no worker to hand the bytes to, both values of async must behave the same.
    for (bool async : {true, false}) {
        SCOPED_TRACE(async);
        log_->reports.clear();
        auto data = sampleBytes();
        const Bytes original = bytesOf(*data);
        auto encoder = neb::NEBObject::create<QKZLibAsyncEncoder>();
        encoder->encode(data, async, log_->message());
        EXPECT_TRUE(encoder->done());
        EXPECT_FALSE(encoder->error());
        EXPECT_EQ(encoder->encodedData(), data);  // the same array, now its zlib stream
        EXPECT_TRUE(log_->reports.empty());       // never from inside encode
        // One timer tick is 20, so this is just enough for the first report.
        loop_->advance(20);
        ASSERT_EQ(log_->states(), std::vector<std::string>{"complete"});
        EXPECT_EQ(log_->reports[0].data["encodedData"].asObject<ByteArray>(), data);
        EXPECT_EQ(data->position(), 0u);
        const auto inflated = lumora::test::inflateWithPython(bytesOf(*data));
        ASSERT_TRUE(inflated.ok) << inflated.error;
        // The comparison covers all the bytes, including the 17 before the position at which
        // encode was called.
        EXPECT_EQ(inflated.pixels, original);
        loop_->advance(200);
        EXPECT_EQ(log_->reports.size(), 1u);  // the timer has stopped
    }
    // A second encode on the same object ends the first one's poll.
    log_->reports.clear();
    auto encoder = neb::NEBObject::create<QKZLibAsyncEncoder>();
    encoder->encode(sampleBytes(), true, log_->message());
    encoder->encode(sampleBytes(), true, log_->message());
    // If the first poll were still running, a second "complete" would appear within these ten
    // ticks.
    loop_->advance(200);
    EXPECT_EQ(log_->states(), std::vector<std::string>{"complete"});
}

TEST_F(QKAsyncEncoderTest, TheWorkerReportsProgressOnEveryTickThenCompleteOnce) {
    QKExtensionWrapper::InstanceScope facade(ImpExpFacade::make());
    // Closed before encode is called; otherwise the worker could finish before the progress
    // checks.
    gEncoder->gateOpen = false;
    auto data = sampleBytes();
    const Bytes original = bytesOf(*data);
    auto encoder = neb::NEBObject::create<QKZLibAsyncEncoder>();
    encoder->encode(data, true, log_->message());
    // The write starts at position 17, inside the bytes being encoded, so a worker reading the
    // caller's array would fail the comparison with original below.
    data->writeUTFBytes("changed after the start");  // the worker has its own copy
    EXPECT_FALSE(encoder->done());
    // Three ticks of 20 pass while the worker is held, giving one "progress" each.
    loop_->advance(60);
    EXPECT_EQ(log_->states(), (std::vector<std::string>{"progress", "progress", "progress"}));
    EXPECT_FALSE(encoder->done());

    gEncoder->open();
    pumpUntilDone(encoder);
    // There is time for five ticks, yet only one report may be added.
    loop_->advance(100);
    EXPECT_EQ(log_->states(), (std::vector<std::string>{"progress", "progress", "progress", "complete"}));
    EXPECT_FALSE(encoder->error());
    auto result = encoder->encodedData();
    // The worker's result arrives in a new array, whereas the fallback rewrites the caller's own.
    EXPECT_NE(result, data);
    EXPECT_EQ(result->position(), 0u);
    EXPECT_EQ(log_->reports.back().data["encodedData"].asObject<ByteArray>(), result);
    const auto inflated = lumora::test::inflateWithPython(bytesOf(*result));
    ASSERT_TRUE(inflated.ok) << inflated.error;
    EXPECT_EQ(inflated.pixels, original);
    EXPECT_TRUE(gEncoder->result.empty());  // the native result was freed
}

TEST_F(QKAsyncEncoderTest, WithoutAMessageTheCallerPollsDone) {
    QKExtensionWrapper::InstanceScope facade(ImpExpFacade::make());
    auto encoder = neb::NEBObject::create<QKLz4AsyncEncoder>();
    encoder->encode(sampleBytes(10), true);
    pumpUntilDone(encoder);
    // Two more ticks pass to show that the poll copes with having no message to send.
    loop_->advance(40);
    EXPECT_EQ(bytesOf(*encoder->encodedData()).size(), 14u);
    EXPECT_EQ(bytesOf(*encoder->encodedData())[0], 'L');  // the worker's container, as it is
}

TEST_F(QKAsyncEncoderTest, OnlyFinishedEndsTheEncode) {
    auto facade = ImpExpFacade::make();
    QKExtensionWrapper::InstanceScope scope(facade);
    gEncoder->gateOpen = false;
    auto encoder = neb::NEBObject::create<QKZLibAsyncEncoder>();
    encoder->encode(sampleBytes(), true, log_->message());
    auto context = facade->getExtensionContext("impexp");
    // These levels differ from "finished" by case, by a trailing space or entirely. The gate is
    // closed, so the worker's own "finished" cannot arrive among them.
    for (const char* level : {"progress", "Finished", "finished ", "error", ""}) context->call("emitStatus", level);
    // Delivers the queued events first; without this the check below could pass simply because
    // nothing had arrived yet.
    loop_->runUntilIdle();
    EXPECT_FALSE(encoder->done());
    gEncoder->open();
    pumpUntilDone(encoder);
    EXPECT_FALSE(encoder->error());
}

TEST_F(QKAsyncEncoderTest, ANativeEncodeWithoutResultIsAnError) {
    QKExtensionWrapper::InstanceScope facade(ImpExpFacade::make());
    gEncoder->giveNoResult = true;
    auto encoder = neb::NEBObject::create<QKZLibAsyncEncoder>();
    encoder->encode(sampleBytes(), true, log_->message());
    pumpUntilDone(encoder);
    loop_->advance(20);
    // A failed encode still hands out an array, an empty one, so callers need not test for null.
    EXPECT_EQ(encoder->encodedData()->length(), 0u);
    expectError(encoder->error());
    ASSERT_EQ(log_->states(), std::vector<std::string>{"complete"});  // "complete" carries the error

    // Empty input has an empty result and no error.
    gEncoder->giveNoResult = false;
    auto empty = neb::NEBObject::create<QKZLibAsyncEncoder>();
    empty->encode(std::make_shared<ByteArray>(), true);
    pumpUntilDone(empty);
    EXPECT_FALSE(empty->error());
}

TEST_F(QKAsyncEncoderTest, ABusyWorkerMeansTheFallback) {
    QKExtensionWrapper::InstanceScope facade(ImpExpFacade::make());
    gEncoder->gateOpen = false;
    auto first = neb::NEBObject::create<QKZLibAsyncEncoder>();
    first->encode(sampleBytes(), true);
    auto second = neb::NEBObject::create<QKZLibAsyncEncoder>();
    auto data = sampleBytes(300);
    // The first worker is held at the gate with running set, so startEncode answers false. The
    // second encoder then compresses in place and is done before encode returns.
    second->encode(data, true);
    EXPECT_TRUE(second->done());
    EXPECT_EQ(second->encodedData(), data);
    EXPECT_TRUE(lumora::test::inflateWithPython(bytesOf(*data)).ok);
    gEncoder->open();
    // The refused start must not disturb the first encode, which still has to finish normally.
    pumpUntilDone(first);
}

TEST_F(QKAsyncEncoderTest, ErrorsOfTheFallbackAreKept) {
    QKExtensionWrapper::InstanceScope plain(nullptr);
    auto encoder = neb::NEBObject::create<QKZLibAsyncEncoder>();
    // The null input does not make encode throw: the error is kept in the encoder, and "complete"
    // is still reported on the next tick.
    encoder->encode(nullptr, true, log_->message());
    EXPECT_TRUE(encoder->done());
    expectError(encoder->error(), aeris::errorIds::NULL_REFERENCE);
    EXPECT_EQ(encoder->encodedData()->length(), 0u);
    loop_->advance(20);
    EXPECT_EQ(log_->states(), std::vector<std::string>{"complete"});

    // The base names no worker.
    auto base = neb::NEBObject::create<QKAsyncEncoder>();
    QKExtensionWrapper::InstanceScope facade(ImpExpFacade::make());
    // Unlike the null input above, this error is thrown out of encode to the caller.
    EXPECT_THROWS_ERROR_ID(base->encode(sampleBytes(), true), aeris::IllegalOperationError, 0);
}

// The LZ4 encoder never hands back a zlib stream: the utilities context's container, or
// an error.
TEST_F(QKAsyncEncoderTest, TheLz4FallbackIsTheContainerOrAnError) {
    {
        QKExtensionWrapper::InstanceScope plain(nullptr);
        auto data = sampleBytes();
        auto encoder = neb::NEBObject::create<QKLz4AsyncEncoder>();
        encoder->encode(data, true);
        EXPECT_TRUE(encoder->done());
        // Here the zlib encoder would compress in place, but the LZ4 encoder has no such
        // substitute without the extension and ends with an error and an empty array.
        expectError(encoder->error());
        EXPECT_EQ(encoder->encodedData()->length(), 0u);
    }
    extension::native::registerLumoraExtension();
    extension::QKNEUtils::resetForTesting();
    QKExtensionWrapper::InstanceScope device(nullptr);
    extension::QKDeviceExtensionWrapper::create();
    auto data = sampleBytes();
    const Bytes original = bytesOf(*data);
    auto encoder = neb::NEBObject::create<QKLz4AsyncEncoder>();
    // Not asynchronous: the device facade's "impexp" worker would take it otherwise.
    encoder->encode(data, false);
    EXPECT_TRUE(encoder->done());
    EXPECT_FALSE(encoder->error());
    Bytes decoded;
    // Reading the container back has to restore all 5000 bytes, so a zlib stream or a bare tag in
    // front of the input would not pass.
    ASSERT_TRUE(codec::readLz4Container(bytesOf(*encoder->encodedData()), decoded));
    EXPECT_EQ(decoded, original);
    extension::QKNEUtils::resetForTesting();
}
