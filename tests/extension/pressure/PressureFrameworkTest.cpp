/*
 * Exercises the base classes for pressure pens through two small subclasses that let a test set
 * the button mask, report states and announce sources. The first tests work on a single source:
 * bias curve, button lookup, name fallback. The others check which base methods raise an error
 * until a subclass overrides them, and how state changes travel as events. A source reaches a
 * provider's listeners when it is announced there, and its later state changes are heard at the
 * source itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "extension/pressure/QKPressureProvider.h"
#include "extension/pressure/QKPressureProviderPogo.h"
#include "extension/pressure/QKPressureSource.h"

namespace extension::pressure {
namespace {

// A pen with a fixed button mask, and a provider that reports what it is told.
class MaskSource : public QKPressureSource {
public:
    using QKPressureSource::QKPressureSource;
    unsigned mask = 0;
    unsigned getButtonStateBitmask(double) override { return mask; }
    void report(const std::string& state) { changeState(state); }
};

class TellingProvider : public QKPressureProvider {
public:
    void report(const std::string& state) { changeState(state); }
    void announce(const std::shared_ptr<QKPressureSource>& source) { discoveredSource(source); }
    std::string getDisplayName() const override { return "Telling Pen"; }
};

// Passes when the call throws IllegalOperationError with exactly this text and error ID 0. Another
// exception type is not caught here, so it leaves the helper and fails the running test.
void expectIllegal(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error; expected " << message;
    } catch (const aeris::IllegalOperationError& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_EQ(e.errorID(), 0);
    }
}

TEST(PressureSource, UnbiasedPressureFollowsTheCurveWithinZeroToOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double offset, scale, exponent, raw, expected;
    } cases[] = {
        {0, 1, 1.5, 0, 0},         {0, 1, 1.5, 0.25, 0.125}, {0, 1, 1.5, 0.5, std::sqrt(0.125)},
        {0, 1, 1.5, 1, 1},         {0, 1, 1.5, 2, 1},        {0.1, 2, 1, 0.3, 0.4},
        {0.5, 1, 1.5, 0.25, 0},  // below the offset: 0, not NaN
        {0, 1, 1.5, nan, 0},       {0, 4, 2, 0.5, 1},
    };
    // The expected values follow ((raw - offset) * scale) ^ exponent, cut to 0..1. With offset
    // 0.1, scale 2 and exponent 1, raw 0.3 gives 0.2 * 2 = 0.4; with scale 4 and exponent 2, raw
    // 0.5 gives 4, cut to 1. Below the offset the base is negative, and a fractional power of it
    // would be NaN.
    for (const auto& c : cases) {
        MaskSource source("p", QKPressureSource::TYPE_PEN, 1);
        source.setBiasOffset(c.offset);
        source.setBiasScale(c.scale);
        source.setBiasExponent(c.exponent);
        // A NaN result fails this check too, because a comparison with NaN is false.
        EXPECT_NEAR(source.getUnbiasedPressure(c.raw), c.expected, 1e-12) << c.offset << " " << c.raw;
    }
}

TEST(PressureSource, ButtonsNamesAndDefaults) {
    auto source = std::make_shared<MaskSource>("pressureSource-4", QKPressureSource::TYPE_PEN, 2);
    EXPECT_EQ(source->state(), "discovered");
    EXPECT_EQ(source->provider(), nullptr);
    EXPECT_EQ(source->biasOffset(), 0);
    EXPECT_EQ(source->biasScale(), 1);
    EXPECT_EQ(source->biasExponent(), 1.5);
    EXPECT_EQ(source->toString(), "pressureSource-4 (Unnamed)");

    // Bit n of the mask stands for button n: 2 is binary 10, so button 1 is down and button 0 is
    // up. The source was made with 2 buttons, so index 2 is refused.
    source->mask = 2;
    EXPECT_TRUE(source->getButtonState(1, 10));
    EXPECT_FALSE(source->getButtonState(0, 10));
    expectIllegal([&] { source->getButtonState(2, 10); }, "illegal button");

    // An empty name counts as no name, so the safe name comes from the provider until the source
    // gets one of its own.
    source->setDisplayName("");
    source->setProvider(QKPressureProviderPogo::instance());
    EXPECT_EQ(source->getDisplayNameSafe(), "Pogo Connect Stylus");
    source->setDisplayName("Studio Pen");
    EXPECT_EQ(source->toString(), "pressureSource-4 (Studio Pen)");
    source->setProvider(nullptr);
    // This test holds no ClassState scope, so it clears the class state itself after using the
    // shared Pogo instance.
    aeris::ClassState::resetAll();
}

TEST(PressureFramework, TheBasesAskForOverrides) {
    auto provider = std::make_shared<QKPressureProvider>();
    EXPECT_EQ(provider->state(), "stopped");
    EXPECT_FALSE(provider->hasConfigureUI());
    EXPECT_EQ(provider->getRequirementsZString(), "");
    EXPECT_TRUE(provider->supportedOnDevice());
    const std::string override = "method needs overridden implementation";
    expectIllegal([&] { provider->start(); }, override);
    expectIllegal([&] { provider->stop(); }, override);
    expectIllegal([&] { provider->getSupportedPlatforms(); }, override);
    expectIllegal([&] { provider->getId(); }, override);
    expectIllegal([&] { provider->getDisplayName(); }, override);
    expectIllegal([&] { provider->getDisplayNameZString(); }, override);
    expectIllegal([&] { provider->invokeConfigureUI({}); }, "provider has no configure UI");

    auto source = std::make_shared<QKPressureSource>("p", QKPressureSource::TYPE_PEN, 1);
    expectIllegal([&] { source->getPressure(0); }, override);
    expectIllegal([&] { source->getButtonStateBitmask(0); }, override);
    // Index 0 is legal for one button, so the call gets past the range check and fails in the
    // bitmask method that it relies on.
    expectIllegal([&] { source->getButtonState(0, 0); }, override);
    expectIllegal([&] { source->connect(); }, override);
    expectIllegal([&] { source->disconnect(); }, override);
}

TEST(PressureFramework, EveryStateAndSourceIsAnnounced) {
    auto provider = std::make_shared<TellingProvider>();
    auto source = std::make_shared<MaskSource>("p", QKPressureSource::TYPE_PEN, 1);
    std::vector<std::string> heard;
    provider->addEventListener(QKPressureProviderEvent::NOTIFY, [&](const aeris::EventPtr& e) {
        const auto event = std::dynamic_pointer_cast<QKPressureProviderEvent>(e);
        heard.push_back("provider " + event->pressureProvider()->state());
        const auto copy = std::dynamic_pointer_cast<QKPressureProviderEvent>(event->clone());
        EXPECT_EQ(copy->pressureProvider(), provider);
        EXPECT_EQ(copy->type(), QKPressureProviderEvent::NOTIFY);
    });
    const auto onSource = [&](const std::string& where) {
        // The label is captured by value because the returned listener outlives the parameter it
        // came from.
        return [&, where](const aeris::EventPtr& e) {
            const auto event = std::dynamic_pointer_cast<QKPressureSourceEvent>(e);
            heard.push_back(where + " " + event->pressureSource()->id() + " " + event->pressureSource()->state());
            EXPECT_EQ(std::dynamic_pointer_cast<QKPressureSourceEvent>(event->clone())->pressureSource(), source);
        };
    };
    provider->addEventListener(QKPressureSourceEvent::NOTIFY, onSource("on provider"));
    source->addEventListener(QKPressureSourceEvent::NOTIFY, onSource("on source"));

    // Reporting the same state twice gives two events: repeated values are not filtered out,
    // neither here nor for the source below.
    provider->report("starting");
    provider->report("starting");
    // Announcing a source also sets its provider, which is where the display name at the end of
    // the test comes from.
    provider->announce(source);
    EXPECT_EQ(source->provider(), provider);
    source->report("connected");
    source->report("connected");
    EXPECT_EQ(heard, (std::vector<std::string>{"provider starting", "provider starting", "on provider p discovered",
                                               "on source p connected", "on source p connected"}));
    EXPECT_EQ(source->getDisplayNameSafe(), "Telling Pen");
}

}  // namespace
}  // namespace extension::pressure
