/*
 * Checks the registry of pen providers and the three providers it lists, with a fresh class state
 * for each test so that singletons and counters start anew. The registry builds its list once, in
 * a fixed order, and filters it by platform bits and, unless told otherwise, by whether the device
 * is supported. A replaceable device model hook lets the tests pose as different tablets without
 * real hardware.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "extension/pressure/QKPressureProviderJaja.h"
#include "extension/pressure/QKPressureProviderJotTouch.h"
#include "extension/pressure/QKPressureProviderManager.h"
#include "extension/pressure/QKPressureProviderPogo.h"

namespace extension::pressure {
namespace {

using Manager = QKPressureProviderManager;

class PressureRegistry : public ::testing::Test {
protected:
    std::vector<std::string> ids(unsigned bits, bool onlySupported = true) {
        std::vector<std::string> out;
        for (const auto& p : Manager::instance()->getProvidersForPlatform(bits, onlySupported)) out.push_back(p->getId());
        return out;
    }
    // Declared before the class state, so the loop is installed first and removed last.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
};

using Ids = std::vector<std::string>;

TEST_F(PressureRegistry, OrderAndPlatformFilters) {
    QKPressureProviderPogo::deviceModel() = [] { return aeris::Value("iPad3,1"); };
    const auto& all = Manager::instance()->providers();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], QKPressureProviderJaja::instance());
    EXPECT_EQ(all[1], QKPressureProviderPogo::instance());
    EXPECT_EQ(all[2], QKPressureProviderJotTouch::instance());
    // Compares addresses: a second call must return the same list, not an equal copy.
    EXPECT_EQ(&Manager::instance()->providers(), &all) << "built once";
    for (const auto& p : all) EXPECT_EQ(p->state(), "stopped");

    EXPECT_EQ(ids(Manager::PLATFORM_IOS), (Ids{"JaJa", "PogoConnect", "JotTouch"}));
    // PLATFORM_NONE lifts the platform filter but not the device check, as the iPad1,1 case below
    // shows.
    EXPECT_EQ(ids(Manager::PLATFORM_NONE), (Ids{"JaJa", "PogoConnect", "JotTouch"}));
    EXPECT_EQ(ids(Manager::PLATFORM_ANDROID), Ids{});
    // Supporting one of the requested platforms is not enough: these providers report iOS alone,
    // so asking for the full set finds none.
    EXPECT_EQ(ids(Manager::PLATFORM_ALL), Ids{});

    QKPressureProviderPogo::deviceModel() = [] { return aeris::Value("iPad1,1"); };
    EXPECT_EQ(ids(Manager::PLATFORM_IOS), (Ids{"JaJa", "JotTouch"}));
    EXPECT_EQ(ids(Manager::PLATFORM_NONE), (Ids{"JaJa", "JotTouch"}));
    // Passing false skips the device check, so the Pogo provider is listed even on a model it does
    // not support.
    EXPECT_EQ(ids(Manager::PLATFORM_IOS, false), (Ids{"JaJa", "PogoConnect", "JotTouch"}));
}

TEST_F(PressureRegistry, TheBluetoothPenIsNotForTheFirstTablets) {
    // Second-generation models are excluded for minor numbers 1 to 4, whatever the case of the
    // letters and even with text in front. The whole number counts: 2,10 must not be read as 2,1,
    // and the eleven-digit one, too large for 32 bits, must not wrap into the excluded range. The
    // iPad1,1 match is case-sensitive, so ipad1,1 passes.
    const struct {
        const char* model;
        bool supported;
    } models[] = {{"iPad1,1", false}, {"iPad2,1", false}, {"iPad2,4", false}, {"ipad2,3", false},
                  {"iPad2,5", true},  {"iPad2,10", true}, {"iPad3,1", true},  {"iPhone5,1", true},
                  {"x86_64", true},   {"ipad1,1", true},  {"MyiPad2,2", false}, {"iPad2,99999999999", true}};
    for (const auto& m : models) EXPECT_EQ(QKPressureProviderPogo::supportedOnModel(aeris::Value(m.model)), m.supported) << m.model;
    EXPECT_TRUE(QKPressureProviderPogo::supportedOnModel(aeris::Value(nullptr))) << "no model to exclude";
}

TEST_F(PressureRegistry, OneOfEachAndUniqueIds) {
    // Calling instance() first makes sure that one object exists, so the direct construction after
    // it is the forbidden second one.
    const std::vector<std::pair<const char*, std::function<void()>>> constructions = {
        {"registry", [] { Manager::instance(); std::make_shared<Manager>(); }},
        {"JaJa", [] { QKPressureProviderJaja::instance(); std::make_shared<QKPressureProviderJaja>(); }},
        {"Pogo", [] { QKPressureProviderPogo::instance(); std::make_shared<QKPressureProviderPogo>(); }},
        {"JotTouch", [] { QKPressureProviderJotTouch::instance(); std::make_shared<QKPressureProviderJotTouch>(); }},
    };
    for (const auto& [name, construct] : constructions) {
        // The second round shows that a refused construction leaves the guard in place.
        for (int again = 0; again < 2; ++again) {
            try {
                construct();
                ADD_FAILURE() << name << ": a second one was made";
            } catch (const aeris::IllegalOperationError& e) {
                EXPECT_STREQ(e.what(), "singleton pattern violation") << name;
            }
        }
    }
    // Numbering starts at 0 in the fresh class state, and the constructions above have used up no
    // number.
    EXPECT_EQ(Manager::nextUniqueId(), 0u);
    EXPECT_EQ(Manager::nextUniqueId(), 1u);
    EXPECT_EQ(Manager::nextUniqueId(), 2u);
}

TEST_F(PressureRegistry, TheKindsDescribeThemselves) {
    const struct {
        std::shared_ptr<QKPressureProvider> provider;
        const char* id;
        const char* name;
        // The text after the equals sign repeats the plain display name; the part before it is the
        // lookup key.
        const char* zstring;
        const char* requirements;
        bool configureUI;
    } kinds[] = {
        {QKPressureProviderJaja::instance(), "JaJa", "JaJa Stylus",
         "$$$/QKPressureProvider/JaJa/DisplayName=JaJa Stylus", "", false},
        {QKPressureProviderPogo::instance(), "PogoConnect", "Pogo Connect Stylus",
         "$$$/QKPressureProvider/PogoConnect/DisplayName=Pogo Connect Stylus",
         "$$$/QKPressureProvider/PogoConnect/Requirements=Please ensure that Bluetooth is enabled.", true},
        {QKPressureProviderJotTouch::instance(), "JotTouch", "Jot Touch Stylus",
         "$$$/QKPressureProvider/JotTouch/DisplayName=Jot Touch Stylus",
         "$$$/QKPressureProvider/JotTouch/Requirements=Please ensure that Bluetooth is enabled and the stylus is "
         "paired with the iPad.",
         false},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(k.provider->getId(), k.id);
        EXPECT_EQ(k.provider->getDisplayName(), k.name);
        EXPECT_EQ(k.provider->getDisplayNameZString(), k.zstring);
        EXPECT_EQ(k.provider->getRequirementsZString(), k.requirements);
        EXPECT_EQ(k.provider->hasConfigureUI(), k.configureUI);
        EXPECT_EQ(k.provider->getSupportedPlatforms(), Manager::PLATFORM_IOS);
    }
}

}  // namespace
}  // namespace extension::pressure
