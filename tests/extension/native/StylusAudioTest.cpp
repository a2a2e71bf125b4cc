/*
 * Feeds synthetic tones to the stylus audio decoder and the pen controllers, and checks the
 * pressures, button events and connection states that come out. The first tests hand blocks
 * straight to the decoder, the next put a controller on top, and the SDL ones let blocks arrive on
 * a capture thread. One fixed point links them: a tone of period 60 gives pressure 174, which the
 * controllers return as 174 / 255. Callbacks and status events are stored as text in the order
 * they come, so a repeated or misplaced event fails a comparison as well.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/PenControllers.h"
#include "extension/native/StylusAudioInput.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension::native {
namespace {

// A tone of `period` samples whose peaks reach `peak` in the decoder's scale (x 1000).
std::vector<float> tone(double period, double peak, std::size_t count = 256) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(peak / 1000 * std::sin(2 * M_PI * (static_cast<double>(i) + 0.3) / period));
    return samples;
}

// Sign changes after the given run lengths (crossings midway between samples).
std::vector<float> runs(std::initializer_list<int> lengths, float level = 0.1f) {
    std::vector<float> samples;
    float sign = 1;
    // Lengths 5, 30, 30, 5 put the sign changes after 5, 35 and 65 samples: two half waves of 30,
    // so a period of 60. The outer runs only give the first and last crossing a sample on both
    // sides.
    for (int length : lengths) {
        for (int i = 0; i < length; ++i) samples.push_back(sign * level);
        sign = -sign;
    }
    return samples;
}

// Turns each callback into a line of text, so that a test can compare the whole sequence, order
// and repeats included.
struct Recorder : BlueToothStylusInput::Delegate {
    std::vector<std::string> heard;
    void BlueToothConnected() override { heard.push_back("connected"); }
    void BlueToothDisconnected(bool headphones) override {
        heard.push_back(headphones ? "disconnected headphones" : "disconnected");
    }
    void BlueToothButtonStateChange(int button, bool down) override {
        heard.push_back("button " + std::to_string(button) + (down ? " down" : " up"));
    }
};

TEST(StylusAudio, PitchGivesThePressure) {
    // The shorter the period, the higher the pressure, with 255 and 0 reached at periods 20 and
    // 200.
    const struct {
        double period;
        int expected;
    } tones[] = {{60, 174}, {20, 255}, {200, 0}, {100, 68}};
    for (const auto& c : tones) {
        BlueToothStylusInput input(nullptr);
        // The longer block matters for the slow tones: at period 200 the sign changes every 100
        // samples, so 1024 samples hold ten crossings where the default 256 would hold two.
        EXPECT_TRUE(input.decodeBlock(tone(c.period, 100, 1024))) << c.period;
        EXPECT_EQ(input.pressure(), c.expected) << c.period;
    }
    // Each half wave gives an estimate of twice its length. Runs of 30 and 31 give 60 and 62,
    // close enough to be accepted, and the result follows the later 62, not the mean. Runs of 30
    // and 35 give 60 and 70, which are too far apart.
    const struct {
        std::initializer_list<int> lengths;
        int expected;  // -1: unchanged
    } estimates[] = {{{5, 30, 30, 5}, BlueToothStylusInput::pressureForPeriod(60)},
                     {{5, 30, 31, 5}, BlueToothStylusInput::pressureForPeriod(62)},
                     {{5, 30, 32, 5}, -1},  // 60 and 64 differ by 4
                     {{5, 30, 35, 5}, -1},
                     {{5, 30}, -1}};        // too few crossings
    for (const auto& c : estimates) {
        BlueToothStylusInput input(nullptr);
        // Gives the decoder a known pressure first, so that a rejected block can be seen to leave
        // it alone.
        input.decodeBlock(tone(60, 100));
        const int before = input.pressure();
        input.decodeBlock(runs(c.lengths));
        EXPECT_EQ(input.pressure(), c.expected < 0 ? before : c.expected);
    }
}

TEST(StylusAudio, LoudnessBandsPressButtonsAfterTwoWindows) {
    BlueToothStylusInput input(nullptr);
    Recorder recorder;
    input.setDelegate(&recorder);
    // Two blocks of 256 samples make up one loudness window, and each block can have its own peak.
    auto window = [&](double first, double second) {
        input.decodeBlock(tone(60, first));
        input.decodeBlock(tone(60, second));
    };
    window(230, 250);
    EXPECT_TRUE(recorder.heard.empty()) << "a first sighting only";
    window(230, 250);
    EXPECT_EQ(recorder.heard, std::vector<std::string>{"button 0 down"});
    // The callback counts buttons from 0 and the getters from 1, so "button 0" is the one
    // isButton1Down reports.
    EXPECT_TRUE(input.isButton1Down());

    // A band must be seen in two windows running. The first 450 is only pending, the mixed window
    // wipes it, and the next 450 is a first sighting again, so the event count stays at 1. Only
    // the window after that changes the button, and the old one is released before the new one is
    // pressed.
    window(450, 450);
    window(230, 270);  // 270 lies 30 from 240: clears the pending band
    window(450, 450);
    EXPECT_EQ(recorder.heard.size(), 1u);
    window(450, 450);
    EXPECT_EQ(recorder.heard, (std::vector<std::string>{"button 0 down", "button 0 up", "button 1 down"}));
    // A peak of 60 belongs to no button, and the release needs two windows just as a press does.
    window(60, 60);
    window(60, 60);
    EXPECT_EQ(recorder.heard.back(), "button 1 up");
    EXPECT_FALSE(input.isButton1Down() || input.isButton2Down());
}

TEST(StylusAudio, TheRouteConnectsAndReadsOnlyWhileWanted) {
    struct Capture : StylusAudioCapture {
        int starts = 0, stops = 0;
        bool start(Block) override { return ++starts > 0; }
        void stop() override { ++stops; }
    };
    auto capture = std::make_unique<Capture>();
    // The input takes ownership of the capture in the next statement, so the reference is what
    // keeps the counters readable. It is valid as long as the input lives.
    Capture& c = *capture;
    BlueToothStylusInput input(std::move(capture));
    Recorder recorder;
    input.setDelegate(&recorder);
    // The wish to read is remembered: nothing starts now, but the capture does start once the
    // headset becomes the route.
    input.startReadingBlueToothData();
    EXPECT_EQ(c.starts, 0) << "not the route yet";
    input.routeChanged("HeadsetBT");
    // The same route reported twice must cause neither a second start nor a second "connected".
    input.routeChanged("HeadsetBT");
    EXPECT_EQ(c.starts, 1);
    EXPECT_TRUE(input.isReadingBlueToothData());
    input.routeChanged("HeadphonesAndMicrophone");
    EXPECT_EQ(c.stops, 1);
    EXPECT_TRUE(input.isHeadphonesPluggedIn());
    // The pen was already gone when the headphones came, so this change adds no further event.
    input.routeChanged("Speaker");
    EXPECT_EQ(recorder.heard, (std::vector<std::string>{"connected", "disconnected headphones"}));
}

TEST(PenControllers, JotTouchPollsChangesAndBacksOff) {
    auto input = std::make_shared<BlueToothStylusInput>(nullptr);
    std::vector<std::string> status;
    QKJotTouchController controller([&](const std::string& code, const std::string& level) {
        status.push_back(code + " " + level);
    }, input);
    input->routeChanged("HeadsetBT");
    // Ids are numbered across the process, so the count is reset to make the first source
    // "pressureSource-0" whichever tests ran before.
    QKPressureSource::resetIdsForTesting();
    ASSERT_TRUE(controller.start());
    EXPECT_EQ(status, std::vector<std::string>{"pressureSource-0 connected"}) << "the pen was in the route already";

    // The test polls with a source, last value and pause of its own, so the results do not depend
    // on what the controller's thread has done meanwhile.
    QKPressureSource source;
    int last = -1;
    int pause = 20;
    std::vector<int> pauses;
    // pollOnce updates the last value and returns the next pause. The first 0 differs from -1 and
    // resets the pause from 20 to 5; the following zeros are no change and add one each, giving 6
    // and 7.
    for (int i = 0; i < 3; ++i) pauses.push_back(pause = controller.pollOnce(source, last, pause));
    EXPECT_EQ(pauses, (std::vector<int>{5, 6, 7})) << "pressure 0, 0, 0: one record, then backing off";
    input->decodeBlock(tone(60, 100));
    // 174 differs from the last 0, so the pause falls back to 5 instead of growing to 8.
    EXPECT_EQ(controller.pollOnce(source, last, 7), 5);
    // Asking for one millisecond ahead makes sure that a record stamped in the current millisecond
    // counts as past.
    EXPECT_NEAR(source.pressureForTimestamp(timestampMs() + 1), 174.0f / 255, 1e-6);

    controller.BlueToothButtonStateChange(1, true);
    EXPECT_EQ(controller.buttonStateForTimestamp(timestampMs() + 1), 2);
    controller.stop();
    ASSERT_TRUE(controller.start());
    EXPECT_EQ(controller.threadStartCount(), 2);
    input->routeChanged("Speaker");
    // The id is asked from the controller instead of being written out, so the check holds whether
    // or not a restart makes a new source.
    EXPECT_EQ(status.back(), controller.pressureSource()->id() + " disconnected");
    controller.stop();
    const std::size_t heard = status.size();
    input->routeChanged("HeadsetBT");
    EXPECT_EQ(status.size(), heard) << "no events once stopped";
}

TEST(PenControllers, TheAudioSignalKit) {
    std::vector<std::string> status;
    // Starts successfully but delivers nothing, so the only blocks are those the test passes to
    // the connection by hand.
    struct Idle : StylusAudioCapture {
        bool start(Block) override { return true; }
        void stop() override {}
    };
    QKJaJaController controller([&](const std::string& code, const std::string& level) {
        // An empty code marks a message about the provider itself; otherwise the code names the
        // source, which is shortened to "source" here.
        status.push_back(code.empty() ? level : "source " + level);
    }, std::make_unique<Idle>());
    controller.jajaControlError();
    EXPECT_EQ(status, std::vector<std::string>{"providerFailure"}) << "an error before any start";
    status.clear();
    ASSERT_TRUE(controller.start());
    auto& connection = controller.connection();
    connection.samples(tone(60, 100));
    EXPECT_EQ(status, std::vector<std::string>{"source connected"});
    EXPECT_NEAR(controller.pressureForTimestamp(timestampMs() + 1), 174.0f / 255, 1e-6);
    // 20 blocks of 256 are 5120 samples, or 116 ms at 44100 per second, long enough for the pen to
    // count as lost.
    for (int i = 0; i < 20; ++i) connection.samples(std::vector<float>(256, 0.0f));  // 116 ms of silence
    EXPECT_EQ(status.back(), "source disconnected");
    // The silence has already ended the connection, so a second report of the loss must add no
    // event.
    controller.jajaControlSignalLost();
    EXPECT_EQ(std::count(status.begin(), status.end(), "source disconnected"), 1);

    // Values above 1 and NaN leave the last pressure standing, while exactly 1.0 is accepted
    // below.
    controller.jajaControlSignalValueChanged(1.2f);
    controller.jajaControlSignalValueChanged(std::nanf(""));
    EXPECT_NEAR(controller.pressureForTimestamp(timestampMs() + 1), 174.0f / 255, 1e-6) << "out of range: ignored";
    controller.jajaControlSignalValueChanged(1.0f);
    EXPECT_EQ(controller.pressureForTimestamp(timestampMs() + 1), 1.0f);
}

// The capture as the application opens it, with SDL's disk driver reading a tone file.
TEST(PenControllers, TonesThroughTheAudioInput) {
    lumora::test::TempDir dir;
    const auto file = dir.path() / "tones.raw";
    {
        std::ofstream out(file, std::ios::binary);
        const auto samples = tone(60, 100, 44100);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    // SDL reads these variables when audio is set up and opened, so they must be set before the
    // capture starts. The disk driver then reads the raw floats from the file, with a 1 ms delay
    // for each block instead of the real pace.
    lumora::test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    lumora::test::ScopedEnv input("SDL_DISKAUDIOFILEIN", file.string());
    lumora::test::ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    std::atomic<int> blocks{0};
    std::atomic<int> decoded{-1};
    std::mutex mutex;
    std::condition_variable more;
    {
        BlueToothStylusInput decoder(nullptr);
        auto capture = makeSDLStylusCapture();
        ASSERT_TRUE(capture->start([&](std::span<const float> block) {
            // The pressure is read on the capture's own thread and handed over through an atomic,
            // so the test's thread never touches the decoder while blocks arrive.
            if (decoder.decodeBlock(block)) decoded = decoder.pressure();
            std::lock_guard lock(mutex);
            // Counting under the mutex keeps the waiting thread from missing the notification
            // between its check and its sleep.
            ++blocks;
            more.notify_all();
        })) << SDL_GetError();
        {
            // The capture's own thread reports each block; the bound only keeps a silent one from hanging.
            std::unique_lock lock(mutex);
            more.wait_for(lock, std::chrono::seconds(30), [&] { return blocks >= 20; });
        }
        capture->stop();
    }
    EXPECT_GE(blocks.load(), 20);
    EXPECT_EQ(decoded.load(), 174);
}

}  // namespace
}  // namespace extension::native

namespace extension::native {
namespace {

// The "pressure.jaja" context as the script side drives it: the provider's state in the
// script data, tones read from a file through SDL's disk driver.
TEST(PenContexts, TheAudioSignalPenThroughItsContext) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir;
    const auto file = dir.path() / "tones.raw";
    {
        std::ofstream out(file, std::ios::binary);
        const auto samples = tone(60, 100, 44100 * 2);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    lumora::test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    lumora::test::ScopedEnv input("SDL_DISKAUDIOFILEIN", file.string());
    lumora::test::ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    registerLumoraExtension();
    auto context = aeris::ExtensionContext::createExtensionContext(kExtensionID, "pressure.jaja");
    ASSERT_TRUE(context);
    std::vector<std::string> events;
    context->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
        const auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        events.push_back((s->code().empty() ? "" : "pen ") + s->level());
    });
    // The context reads the state from this same map at each call, so the later set() calls on it
    // take effect without handing it over again.
    aeris::Value provider = aeris::Value::map({{"state", "started"}});
    context->setScriptData(provider);
    context->call("provider_start");
    loop.loop()->runUntilIdle();
    EXPECT_TRUE(events.empty()) << "a start only from the stopped state";

    provider.set("state", "stopped");
    context->call("provider_start");
    const auto connected = [&] { return std::find(events.begin(), events.end(), "pen connected") != events.end(); };
    // The blocks come from a real thread while the loop's clock is virtual, so the loop has to be
    // pumped until the event gets through.
    lumora::test::pumpUntil(*loop.loop(), connected);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "starting");
    EXPECT_EQ(events[1], "started");
    EXPECT_TRUE(connected());
    const double now = static_cast<double>(timestampMs());
    EXPECT_NEAR(context->call("provider_getPressure", now).asNumber(), 174.0 / 255, 1e-6);
    EXPECT_EQ(context->call("provider_getButtonState", now).asNumber(), 0);
    EXPECT_EQ(context->call("provider_getPressure", 0.0).asNumber(), 0) << "before the first reading";

    // The test plays the script's part and moves the state on itself; stopping is tried from
    // "started".
    provider.set("state", "started");
    context->call("provider_stop");
    loop.loop()->runUntilIdle();
    // Counted from the end, because the number of pen events before the stop is not fixed.
    EXPECT_EQ(events[events.size() - 2], "stopping");
    EXPECT_EQ(events.back(), "stopped");
    context->dispose();
}

}  // namespace
}  // namespace extension::native
