/*
 * Exercises the bridge between script values and native extension code: context lifetime, function
 * calls, status events, value conversion and locks on pixels and bytes. The fixture registers one
 * extension whose callbacks count their runs, and keeps a virtual main loop, so status events wait
 * in a queue until a test runs that loop. A test that needs native functions fills functions_
 * before it calls create(), because the table is handed over during context setup. Two fake script
 * objects record or change their own state, so the tests can see what the bridge did to them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <thread>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/BitmapLock.h"
#include "aeris/ext/ByteArrayLock.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeClasses.h"
#include "aeris/ext/NativeContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/Reflectable.h"
#include "aeris/ext/StatusEvent.h"
#include "support/ErrorId.h"
#include "support/LoopPump.h"

using namespace aeris;
using namespace aeris::ext;

namespace {

// A bitmap stand-in: 32-bit pixels with rows padded to a wider stride.
class FakeBitmap : public Object, public LockablePixels {
public:
    // pixels is sized through stride(), which reads width, so width must stay declared before
    // pixels. A 16x8 bitmap has a stride of 72 and 576 bytes.
    FakeBitmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(stride() * h, 0) {}
    // The 8 extra bytes make code that steps by width * 4 land in the wrong place from the second
    // row on.
    std::size_t stride() const { return width * 4 + 8; }
    // Only a successful lock is counted, so locks and unlocks should match once the holders are
    // gone. The pointer handed out goes into the vector and holds only while this object lives and
    // pixels isn't resized.
    bool lockPixels(PixelLockInfo& info) override {
        if (disposed) return false;
        ++locks;
        info = {width, height, stride(), true, true, pixels.data()};
        return true;
    }
    void invalidatePixels(int x, int y, int w, int h) override { invalidated.push_back({x, y, w, h}); }
    void unlockPixels() override { ++unlocks; }

    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;
    std::vector<std::array<int, 4>> invalidated;
    int locks = 0, unlocks = 0;
    bool disposed = false;
};

// A script object native code reads by name.
class FakeRect : public Object, public Reflectable {
public:
    // A false return means the name is unknown, which native code sees as NoSuchName.
    bool getProperty(std::string_view name, Value& out) const override {
        auto it = fields.find(std::string(name));
        if (it == fields.end()) return false;
        out = it->second;
        return true;
    }
    bool setProperty(std::string_view name, const Value& value) override {
        // Checked before the field is touched, so a refused width keeps its old value. The
        // exception reaches native code as ScriptError with its message.
        if (name == "width" && value.asNumber() < 0) throw RangeError("negative width", 2006);
        // Only existing fields can be set; without this check the map would silently gain a new
        // one.
        if (!fields.count(std::string(name))) return false;
        fields[std::string(name)] = value.asNumber();
        return true;
    }
    bool callMethod(std::string_view name, std::span<const Value> args, Value& result) override {
        if (name != "scale") return false;
        // Scales x and y too, not just the sides, and answers with the new area. With no argument
        // the factor is 1.
        for (auto& [k, v] : fields) v = v * (args.empty() ? 1 : args[0].asNumber());
        result = fields["width"] * fields["height"];
        return true;
    }
    std::map<std::string, double> fields{{"x", 1}, {"y", 2}, {"width", 30}, {"height", 40}};
};

// The registered callbacks capture this and write to the counters, so the extension has to be
// unregistered while the fixture still exists, which TearDown does.
class ExtensionContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        NativeExtension extension;
        extension.initialize = [this] { ++initialized_; };
        extension.finalize = [this] { ++finalized_; };
        // Returning false refuses the context, and createExtensionContext then gives null.
        extension.initializeContext = [this](const std::string& type, NativeContext& context, ContextSetup& setup) {
            std::string lower = type;
            // This extension ignores case in the type, while the context keeps the spelling it was
            // given. The cast to unsigned char is needed because tolower is undefined for negative
            // values.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (lower != "" && lower != "gl") return false;
            // A marker the finalizer looks for, to show that the native data is still attached
            // when it runs.
            context.setNativeData(std::make_shared<int>(42));
            // Sent before create() can add its listener; it is still received because delivery
            // waits for the loop.
            context.dispatchStatusEvent("created", type);
            setup.functions = functions_;
            setup.finalizer = [this](NativeContext& c) {
                finalizerSawData_ = c.nativeDataAs<int>() && *c.nativeDataAs<int>() == 42;
                ++contextFinalized_;
            };
            return true;
        };
        NativeExtensions::registerExtension(kId, std::move(extension));
    }
    // One test has already unregistered kId by this point, so a second call with the same id must
    // be harmless.
    void TearDown() override { NativeExtensions::unregisterExtension(kId); }

    // Returns null if the extension refuses the type. Otherwise it records the code, level and
    // receiving thread of status events, in matching order.
    std::shared_ptr<ExtensionContext> create(const std::string& type = "") {
        auto context = ExtensionContext::createExtensionContext(kId, type);
        if (context) {
            context->addEventListener(StatusEvent::STATUS, [this](const EventPtr& e) {
                auto s = std::dynamic_pointer_cast<StatusEvent>(e);
                statuses_.push_back({s->code(), s->level()});
                statusThreads_.push_back(std::this_thread::get_id());
            });
        }
        return context;
    }

    static constexpr const char* kId = "com.lumora.test.Native";
    // Declared before the other data members, so the loop is set up first and outlives them.
    MainLoop::Scope loop_{MainLoop::createVirtual()};
    std::vector<NativeFunctionEntry> functions_;
    std::vector<std::pair<std::string, std::string>> statuses_;
    std::vector<std::thread::id> statusThreads_;
    int initialized_ = 0, finalized_ = 0, contextFinalized_ = 0;
    bool finalizerSawData_ = false;
};

TEST_F(ExtensionContextTest, CreatesOnlyContextsTheExtensionAccepts) {
    // An unknown extension id gives null, not an exception, just as a refused type does.
    EXPECT_EQ(ExtensionContext::createExtensionContext("com.lumora.missing", ""), nullptr);
    EXPECT_EQ(create("camera"), nullptr);
    auto a = create("GL");
    auto b = create("");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->contextType(), "GL");
    EXPECT_EQ(a->extensionID(), kId);
    EXPECT_EQ(initialized_, 1);  // once per extension, not per context
    // Both contexts are still alive here; finalize runs at once and only once.
    NativeExtensions::unregisterExtension(kId);
    EXPECT_EQ(finalized_, 1);
}

TEST_F(ExtensionContextTest, EventSentWhileSettingUpArrives) {
    auto context = create("gl");
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return !statuses_.empty(); }));
    EXPECT_EQ(statuses_, (std::vector<std::pair<std::string, std::string>>{{"created", "gl"}}));
}

TEST_F(ExtensionContextTest, CallsFunctionsByExactNameWithTheirAnswers) {
    functions_ = {
        {"add",
         [](NativeContext&, std::span<const NativeValue> args) {
             std::int32_t a = 0, b = 0;
             // The size is tested first, so args[1] isn't read when only one argument came. The
             // -3000 is this function's own answer for bad input, not an error of the bridge.
             if (args.size() != 2 || args[0].toInt32(a) != NativeStatus::Ok || args[1].toInt32(b) != NativeStatus::Ok)
                 return NativeValue::fromInt32(-3000);
             return NativeValue::fromInt32(a + b);
         }},
        {"greet",
         [](NativeContext&, std::span<const NativeValue> args) {
             std::string name;
             // A null argument isn't text, so the function answers null in turn.
             if (args[0].toUTF8(name) != NativeStatus::Ok) return NativeValue::null();
             return NativeValue::fromUTF8("hello " + name);
         }},
        {"nothing", [](NativeContext&, std::span<const NativeValue>) { return NativeValue(); }},
        {"fail", [](NativeContext&, std::span<const NativeValue>) -> NativeValue { throw IOError("disk gone", 2038); }},
        {"crash",
         [](NativeContext&, std::span<const NativeValue>) -> NativeValue { throw std::runtime_error("bad pointer"); }},
    };
    auto context = create();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->call("add", 2, 3).asInt(), 5);
    EXPECT_EQ(context->call("add", 2, 3.5).asInt(), -3000);  // not a whole number
    EXPECT_EQ(context->call("add", 2).asInt(), -3000);
    EXPECT_EQ(context->call("greet", "Lumora").asString(), "hello Lumora");
    EXPECT_TRUE(context->call("greet", nullptr).isNull());
    EXPECT_TRUE(context->call("nothing").isUndefined());
    // A script error thrown by native code keeps its type, while another C++ exception such as
    // runtime_error turns into IllegalOperationError.
    EXPECT_THROW(context->call("fail"), IOError);
    EXPECT_THROW(context->call("crash"), IllegalOperationError);
    // Letter case and a trailing space both count in function names, unlike the context type,
    // which this extension folds to lower case.
    for (std::string unknown : {"Add", "ADD", "add ", "missing"}) {
        EXPECT_THROWS_ERROR_ID(context->call(unknown), ArgumentError, errorIds::NO_SUCH_EXTENSION_METHOD) << unknown;
    }
}

TEST_F(ExtensionContextTest, ReadsArgumentsOnlyAsTheirOwnKind) {
    struct Case {
        Value value;
        NativeStatus asBool, asInt, asUint, asDouble, asText;
    };
    using S = NativeStatus;
    // A number's value decides, not how it was stored: 3.0 reads as either integer kind, but 2.5
    // only as a double. -7 can't be unsigned, and 4294967295 is past the signed limit of
    // 2147483647. Text isn't parsed, so "12" is no number, and a bool isn't one either.
    const std::vector<Case> cases = {
        {Value(true), S::Ok, S::TypeMismatch, S::TypeMismatch, S::TypeMismatch, S::TypeMismatch},
        {Value(-7), S::TypeMismatch, S::Ok, S::TypeMismatch, S::Ok, S::TypeMismatch},
        {Value(4294967295u), S::TypeMismatch, S::TypeMismatch, S::Ok, S::Ok, S::TypeMismatch},
        {Value(2.5), S::TypeMismatch, S::TypeMismatch, S::TypeMismatch, S::Ok, S::TypeMismatch},
        {Value(3.0), S::TypeMismatch, S::Ok, S::Ok, S::Ok, S::TypeMismatch},
        {Value("12"), S::TypeMismatch, S::TypeMismatch, S::TypeMismatch, S::TypeMismatch, S::Ok},
        {Value(nullptr), S::TypeMismatch, S::TypeMismatch, S::TypeMismatch, S::TypeMismatch, S::TypeMismatch},
    };
    for (const auto& c : cases) {
        NativeValue v(c.value);
        // These stay unset because only the returned status is checked.
        bool b;
        std::int32_t i;
        std::uint32_t u;
        double d;
        std::string t;
        EXPECT_EQ(v.toBool(b), c.asBool) << c.value.asString();
        EXPECT_EQ(v.toInt32(i), c.asInt) << c.value.asString();
        EXPECT_EQ(v.toUint32(u), c.asUint) << c.value.asString();
        EXPECT_EQ(v.toDouble(d), c.asDouble) << c.value.asString();
        EXPECT_EQ(v.toUTF8(t), c.asText) << c.value.asString();
    }
}

TEST_F(ExtensionContextTest, DisposeFinalizesOnceAndEndsTheContext) {
    functions_ = {{"ping", [](NativeContext&, std::span<const NativeValue>) { return NativeValue::fromBool(true); }}};
    auto context = create();
    // Empties only the fixture's table, so the context made at the end of this test gets no
    // functions.
    functions_.clear();
    context->dispose();
    context->dispose();
    // The second dispose does nothing: the count stays at 1.
    EXPECT_EQ(contextFinalized_, 1);
    EXPECT_TRUE(finalizerSawData_);
    EXPECT_TRUE(context->disposed());
    // Disposal is reported ahead of any name lookup failure, which would be an ArgumentError.
    EXPECT_THROW(context->call("ping"), IllegalOperationError);
    loop_->runUntilIdle();
    EXPECT_TRUE(statuses_.empty());  // the queued "created" event is dropped

    // Dropping the last reference disposes too.
    create().reset();
    // One from the explicit dispose above and one from the dropped reference.
    EXPECT_EQ(contextFinalized_, 2);
}

TEST_F(ExtensionContextTest, WorkerKeepsTheNativeContextAndLearnsItIsGone) {
    std::shared_ptr<NativeContext> kept;
    functions_ = {{"start", [&kept](NativeContext& c, std::span<const NativeValue>) {
                       // Taking a shared reference lets native code hold its context after the
                       // script side has let go, as a worker thread would.
                       kept = c.shared_from_this();
                       return NativeValue();
                   }}};
    auto context = create();
    context->call("start");
    ASSERT_TRUE(kept);
    // Ok means the event was accepted, not delivered. The loop hasn't run yet, so dropping the
    // context below discards it along with "created".
    EXPECT_EQ(kept->dispatchStatusEvent("progress", "50"), NativeStatus::Ok);
    context.reset();
    EXPECT_EQ(kept->dispatchStatusEvent("finished", "0"), NativeStatus::IllegalState);
    // The native data is released with the script context even though kept still holds the native
    // one.
    EXPECT_EQ(kept->nativeData(), nullptr);
    loop_->runUntilIdle();
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(ExtensionContextTest, StatusEventsFromManyThreadsArriveCompleteAndInOrder) {
    constexpr int kThreads = 6;
    constexpr int kEvents = 300;
    std::vector<std::thread> workers;
    functions_ = {{"start", [&workers](NativeContext& c, std::span<const NativeValue>) {
                       for (int t = 0; t < kThreads; ++t) {
                           // Each worker owns a reference to the context and has its own copy of
                           // t, since the loop variable is gone before the thread may read it.
                           workers.emplace_back([context = c.shared_from_this(), t] {
                               for (int i = 0; i < kEvents; ++i)
                                   context->dispatchStatusEvent("t" + std::to_string(t), std::to_string(i));
                           });
                       }
                       return NativeValue();
                   }}};
    auto context = create();
    // The "created" event has to be taken out first. It would upset the count, and its code has no
    // number after the first letter for stoi to read below.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return statuses_.size() == 1; }));
    statuses_.clear();
    statusThreads_.clear();
    context->call("start");
    // Events are delivered while the workers are still sending, until 6 * 300 = 1800 have arrived.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(),
                                        [&] { return statuses_.size() == static_cast<size_t>(kThreads * kEvents); }));
    for (auto& w : workers) w.join();
    std::vector<int> next(kThreads, 0);
    for (const auto& [code, level] : statuses_) {
        // The code "t3" gives thread 3.
        int t = std::stoi(code.substr(1));
        // Order is promised only within one thread; events of different threads may mix freely. A
        // lost, repeated or swapped event makes the level differ from the next one expected.
        EXPECT_EQ(std::stoi(level), next[t]) << code;
        next[t] = std::stoi(level) + 1;
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kEvents));
    // Though sent from workers, the events are handled on the thread that runs the loop.
    for (auto id : statusThreads_) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ExtensionContextTest, NativeCodeSharesTheScriptDataObject) {
    functions_ = {{"mark", [](NativeContext& c, std::span<const NativeValue>) {
                       NativeValue data;
                       if (c.getScriptData(data) != NativeStatus::Ok) return NativeValue::fromBool(false);
                       NativeValue state;
                       std::string text;
                       if (data.getProperty("state", state) != NativeStatus::Ok ||
                           state.toUTF8(text) != NativeStatus::Ok)
                           return NativeValue::fromBool(false);
                       data.setProperty("seen", NativeValue::fromUTF8(text + " seen"));
                       // Reuses state as the output, since its text has already been copied out. A
                       // missing name must answer NoSuchName, and that result is what the script
                       // sees as true.
                       return NativeValue::fromBool(data.getProperty("absent", state) == NativeStatus::NoSuchName);
                   }}};
    auto context = create();
    Value data = Value::map({{"state", "ready"}});
    context->setScriptData(data);
    EXPECT_TRUE(context->call("mark").asBool());
    // The write made in native code shows through the script's own Value, so both refer to one map
    // and not to copies.
    EXPECT_EQ(data["seen"].asString(), "ready seen");
}

TEST_F(ExtensionContextTest, NativeCodeReadsWritesAndBuildsObjectsByName) {
    NativeClasses::registerClass("test.geom.Rect", [](std::span<const Value> args) {
        auto rect = std::make_shared<FakeRect>();
        // Accepts four numbers or none; with none the rect keeps its default fields. Any other
        // count throws, which newObject reports as ScriptError.
        if (args.size() == 4) {
            rect->fields = {{"x", args[0].asNumber()},
                            {"y", args[1].asNumber()},
                            {"width", args[2].asNumber()},
                            {"height", args[3].asNumber()}};
        } else if (!args.empty()) {
            throw ArgumentError("Rect takes four numbers");
        }
        return Value(rect);
    });
    NativeValue rect;
    std::vector<NativeValue> args = {NativeValue::fromInt32(5), NativeValue::fromInt32(6), NativeValue::fromInt32(7),
                                     NativeValue::fromInt32(8)};
    ASSERT_EQ(NativeValue::newObject("test.geom.Rect", args, rect), NativeStatus::Ok);
    NativeValue width;
    double w = 0;
    ASSERT_EQ(rect.getProperty("width", width), NativeStatus::Ok);
    ASSERT_EQ(width.toDouble(w), NativeStatus::Ok);
    EXPECT_EQ(w, 7);

    std::string error;
    // A throwing setter gives ScriptError and its message, whereas a setter that returns false
    // gives NoSuchName, as with "depth" below.
    EXPECT_EQ(rect.setProperty("width", NativeValue::fromInt32(-1), &error), NativeStatus::ScriptError);
    EXPECT_EQ(error, "negative width");
    EXPECT_EQ(rect.setProperty("depth", NativeValue::fromInt32(1)), NativeStatus::NoSuchName);
    NativeValue area;
    std::vector<NativeValue> two = {NativeValue::fromInt32(2)};
    ASSERT_EQ(rect.callMethod("scale", two, &area), NativeStatus::Ok);
    // The width is still 7, since the setter threw before storing -1. Scaling 7x8 by 2 gives
    // 14x16, an area of 224.
    EXPECT_EQ(area.value().asNumber(), 14 * 16);
    EXPECT_EQ(rect.callMethod("rotate", {}), NativeStatus::NoSuchName);

    NativeValue none;
    EXPECT_EQ(NativeValue::newObject("test.geom.Missing", {}, none), NativeStatus::NoSuchName);
    std::vector<NativeValue> one = {NativeValue::fromInt32(1)};
    EXPECT_EQ(NativeValue::newObject("test.geom.Rect", one, none, &error), NativeStatus::ScriptError);
    // A plain number has no properties at all, so the answer is TypeMismatch and not NoSuchName.
    EXPECT_EQ(NativeValue::fromInt32(3).getProperty("x", none), NativeStatus::TypeMismatch);
    // Registration isn't tied to the fixture, so the class would otherwise stay behind for later
    // tests.
    NativeClasses::unregisterClass("test.geom.Rect");
}

TEST_F(ExtensionContextTest, BitmapLockReportsTheChangedAreaOnce) {
    auto bitmap = std::make_shared<FakeBitmap>(16, 8);
    NativeValue value{Value(bitmap)};
    EXPECT_EQ(value.type(), NativeValue::Type::Bitmap);
    {
        BitmapLock lock;
        ASSERT_EQ(value.acquireBitmap(lock), NativeStatus::Ok);
        EXPECT_EQ(lock.width(), 16u);
        EXPECT_EQ(lock.height(), 8u);
        EXPECT_EQ(lock.stride(), 16u * 4 + 8);
        EXPECT_TRUE(lock.premultiplied());
        // Byte 72 * 7 + 60 = 564 of 576. The offset uses the padded stride, and the same index is
        // checked in the bitmap after the lock is gone.
        lock.bits()[lock.stride() * 7 + 4 * 15] = 0xFF;  // last pixel of the last row
        EXPECT_EQ(lock.invalidateRect(2, 1, 3, 2), NativeStatus::Ok);
        EXPECT_EQ(lock.invalidateRect(10, 4, 6, 4), NativeStatus::Ok);
        // Columns 15 and 16 are asked for, but the last one is 15.
        EXPECT_EQ(lock.invalidateRect(15, 0, 2, 1), NativeStatus::InvalidArgument);
        // In 32 bits this x plus the width of 2 wraps round to 1, so a plain sum would wrongly
        // look in range.
        EXPECT_EQ(lock.invalidateRect(0xFFFFFFFFu, 0, 2, 1), NativeStatus::InvalidArgument);
        EXPECT_TRUE(bitmap->invalidated.empty());  // reported at release
    }
    // The two accepted areas are joined into one box. Columns 2 to 5 and 10 to 16 give x 2, width
    // 14; rows 1 to 3 and 4 to 8 give y 1, height 7. The refused areas add nothing.
    EXPECT_EQ(bitmap->invalidated, (std::vector<std::array<int, 4>>{{2, 1, 14, 7}}));
    EXPECT_EQ(bitmap->locks, 1);
    EXPECT_EQ(bitmap->unlocks, 1);
    EXPECT_EQ(bitmap->pixels[(16 * 4 + 8) * 7 + 60], 0xFF);

    BitmapLock lock;
    bitmap->disposed = true;
    EXPECT_EQ(value.acquireBitmap(lock), NativeStatus::InvalidObject);
    // A value that isn't a bitmap is told apart from a bitmap that has been disposed.
    EXPECT_EQ(NativeValue::fromInt32(1).acquireBitmap(lock), NativeStatus::TypeMismatch);
    EXPECT_FALSE(lock.locked());
}

TEST_F(ExtensionContextTest, LockedPixelsOutliveTheScriptsReference) {
    auto bitmap = std::make_shared<FakeBitmap>(4, 4);
    std::weak_ptr<FakeBitmap> weak = bitmap;
    BitmapLock lock;
    // The NativeValue is a temporary that ends with this statement, so after the reset below only
    // the lock keeps the bitmap alive.
    ASSERT_EQ(NativeValue(Value(bitmap)).acquireBitmap(lock), NativeStatus::Ok);
    bitmap.reset();
    ASSERT_FALSE(weak.expired());
    // The worker gets a bare pointer and a size, padding included. It is joined before the lock is
    // released, because the pointer is good only while the pixels are held.
    std::thread worker(
        [bits = lock.bits(), size = lock.stride() * lock.height()] { std::fill(bits, bits + size, 0x7F); });
    worker.join();
    BitmapLock moved = std::move(lock);
    EXPECT_FALSE(lock.locked());
    // The move left the first lock empty, so releasing this one drops the last reference and the
    // bitmap goes.
    moved.release();
    EXPECT_TRUE(weak.expired());
}

TEST_F(ExtensionContextTest, ByteArraysAreSizedByPropertyAndPinnedByLock) {
    auto bytes = std::make_shared<ByteArray>();
    NativeValue value{Value(bytes)};
    ASSERT_EQ(value.setProperty("length", NativeValue::fromUint32(6)), NativeStatus::Ok);
    {
        ByteArrayLock lock;
        ASSERT_EQ(value.acquireByteArray(lock), NativeStatus::Ok);
        ASSERT_EQ(lock.length(), 6u);
        // Copies the six letters without the closing zero, filling the array exactly.
        std::copy_n("native", 6, lock.bytes());
        // A resize could move or free the bytes that lock.bytes() points to, so it is refused
        // while the lock lives. Clearing is refused for the same reason.
        EXPECT_EQ(value.setProperty("length", NativeValue::fromUint32(1)), NativeStatus::IllegalState);
        EXPECT_EQ(value.callMethod("clear", {}), NativeStatus::IllegalState);
    }
    EXPECT_EQ(bytes->toString(), "native");
    ASSERT_EQ(value.setProperty("position", NativeValue::fromUint32(2)), NativeStatus::Ok);
    NativeValue available;
    std::uint32_t n = 0;
    ASSERT_EQ(value.getProperty("bytesAvailable", available), NativeStatus::Ok);
    ASSERT_EQ(available.toUint32(n), NativeStatus::Ok);
    // Six bytes less the position of 2.
    EXPECT_EQ(n, 4u);
    // A negative number can't be read as a position, so this is a type error and the position
    // stays as it was.
    EXPECT_EQ(value.setProperty("position", NativeValue::fromInt32(-1)), NativeStatus::TypeMismatch);
    EXPECT_EQ(value.callMethod("clear", {}), NativeStatus::Ok);
    EXPECT_EQ(bytes->length(), 0u);
    ByteArrayLock none;
    EXPECT_EQ(NativeValue::fromUTF8("x").acquireByteArray(none), NativeStatus::TypeMismatch);

    NativeValue made;
    ASSERT_EQ(NativeValue::newObject("flarion.utils.ByteArray", {}, made), NativeStatus::Ok);
    EXPECT_EQ(made.type(), NativeValue::Type::ByteArray);
}

TEST_F(ExtensionContextTest, ArraysAreReadAndGrownInPlace) {
    Value list = Value::array({1, "two"});
    NativeValue array(list);
    std::uint32_t length = 0;
    ASSERT_EQ(array.getArrayLength(length), NativeStatus::Ok);
    EXPECT_EQ(length, 2u);
    NativeValue item;
    ASSERT_EQ(array.getArrayElement(1, item), NativeStatus::Ok);
    EXPECT_EQ(item.value().asString(), "two");
    // Reading needs an index below the length; index 2 in a list of two is already outside.
    EXPECT_EQ(array.getArrayElement(2, item), NativeStatus::InvalidArgument);
    // Writing at exactly the length appends one element. Index 9 would leave a gap, so it is
    // refused and the length stays 3.
    EXPECT_EQ(array.setArrayElement(2, NativeValue::fromBool(true)), NativeStatus::Ok);
    EXPECT_EQ(array.setArrayElement(9, NativeValue::fromBool(true)), NativeStatus::InvalidArgument);
    EXPECT_EQ(list.size(), 3u);
    // Read through the script's own list, which shows that the native side changed the same array.
    EXPECT_TRUE(list[2].asBool());
}

}  // namespace
