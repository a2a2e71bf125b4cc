/*
 * Checks what a pressure source answers for a given time from the readings recorded so far.
 * Pressure is interpolated between two readings and held after the last, button states change in
 * steps, and both give 0 before the first record. Only the newest 256 pressure readings can be
 * looked up. The last test mixes writers and lookups on several threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "extension/native/PressureSource.h"

namespace extension::native {
namespace {

TEST(PressureSource, PressureBetweenReadingsAndNeverBeforeTheFirst) {
    QKPressureSource pen;
    pen.setPressure(0.2f, 1000);
    pen.setPressure(0.6f, 1010);
    const struct {
        // 1005 lies halfway between the readings at 1000 and 1010: 0.2 + (0.6 - 0.2) · 5 / 10 =
        // 0.4.
        std::uint64_t time;
        float expected;
    } cases[] = {{1005, 0.4f}, {1010, 0.6f}, {2000, 0.6f}, {999, 0.0f}, {1000, 0.2f}};
    for (const auto& c : cases) EXPECT_NEAR(pen.pressureForTimestamp(c.time), c.expected, 1e-6) << c.time;

    QKPressureSource same;
    same.setPressure(0.3f, 1000);
    same.setPressure(0.5f, 1000);
    EXPECT_FLOAT_EQ(same.pressureForTimestamp(1000), 0.5f) << "equal times: the later reading";
    EXPECT_FLOAT_EQ(same.pressureForTimestamp(1500), 0.5f);
    EXPECT_EQ(QKPressureSource().pressureForTimestamp(5000), 0.0f) << "no readings";
}

TEST(PressureSource, ButtonsAreTheStateLastRecorded) {
    QKPressureSource pen;
    // Button n is bit n, so button 1 down reads as 2.
    pen.setSingleButtonDownState(true, 1, 500);
    pen.setSingleButtonDownState(false, 1, 600);
    EXPECT_EQ(pen.buttonStateForTimestamp(550), 2);
    EXPECT_EQ(pen.buttonStateForTimestamp(600), 0);
    EXPECT_EQ(pen.buttonStateForTimestamp(700), 0);
    EXPECT_EQ(pen.buttonStateForTimestamp(499), 0);
    pen.setSingleButtonDownState(true, 0, 700);
    pen.setSingleButtonDownState(true, 40, 800);  // no such bit: the same state, later
    EXPECT_EQ(pen.buttonStateForTimestamp(850), 1);
    // Sets the whole mask at once: the state goes from 1 to 5 without any value between.
    pen.setButtonState(0x5, 900);
    EXPECT_EQ(pen.buttonStateForTimestamp(900), 5) << "not interpolated";
}

TEST(PressureSource, OnlyTheLastReadingsAreHeld) {
    QKPressureSource pen;
    // Readings are 10 apart, so index 43 stands at 1430. It has been pushed out, and its time now
    // counts as before the first reading.
    for (std::uint64_t i = 0; i < 300; ++i) pen.setPressure(static_cast<float>(i) / 300, 1000 + i * 10);
    // Reading 45 (0-based 44) is the oldest held: 300 - 256 = 44.
    EXPECT_EQ(pen.pressureForTimestamp(1000 + 43 * 10), 0.0f);
    EXPECT_NEAR(pen.pressureForTimestamp(1000 + 44 * 10), 44.0f / 300, 1e-6);
    EXPECT_NEAR(pen.pressureForTimestamp(1000 + 299 * 10 + 5), 299.0f / 300, 1e-6);

    QKPressureSource::resetIdsForTesting();
    EXPECT_EQ(QKPressureSource().id(), "pressureSource-0");
    EXPECT_EQ(QKPressureSource().id(), "pressureSource-1");
}

// Kits record on their own threads while the script's thread looks up (run under TSan too).
TEST(PressureSource, WritersAndLookupsTogether) {
    QKPressureSource pen;
    std::atomic<bool> done{false};
    std::thread pressure([&] {
        // Times only rise and the pressure never changes, so the final lookup at 19999 has one
        // right answer however the threads interleave.
        for (std::uint64_t i = 0; i < 20000; ++i) pen.setPressure(0.5f, i);
    });
    std::thread buttons([&] {
        for (unsigned i = 0; i < 20000; ++i) pen.setSingleButtonDownState(i % 2 == 0, i % 3, i);
    });
    std::thread names([&] {
        for (int i = 0; i < 2000; ++i) pen.setName(i % 2 ? "a pen" : "another pen");
        // Only the naming thread ends the loop below. The other two may still be writing then, so
        // all three are joined before the last check.
        done = true;
    });
    float seen = 0;
    while (!done) {
        seen = std::max(seen, pen.pressureForTimestamp(19999));
        (void)pen.buttonStateForTimestamp(10000);
        (void)pen.name();
    }
    pressure.join();
    buttons.join();
    names.join();
    EXPECT_FLOAT_EQ(pen.pressureForTimestamp(19999), 0.5f);
}

}  // namespace
}  // namespace extension::native
