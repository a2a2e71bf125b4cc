/*
 * Checks how the base file service answers a sign-in request and in which order a derived
 * service's preference and markup hooks run. The answer travels as a state message through a
 * virtual main loop, which the test advances by hand before it looks at the recorder. The hook
 * order is read from a log that the derived service writes itself.
 */
#include "media/QKFilesystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "neb/core/NEBObject.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"

namespace {

using media::QKFilesystem;

// Takes state messages only and keeps their states in order of arrival; any other message is
// refused with false.
class StateRecorder : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto state = std::dynamic_pointer_cast<neb::NEBStateMessage>(message);
        if (!state) return false;
        states.push_back(state->get_state());
        return true;
    }
    std::vector<std::string> states;
};

// A service that keeps its account: it overrides only the preference hooks.
class KeepingService : public QKFilesystem {
public:
    // The name is logged as evidence of order: it is still empty here because the element has not
    // been read yet.
    void readPrefs() override { log.push_back("readPrefs name=" + get_name()); }
    void writePrefs() override { log.push_back("writePrefs"); }
    void readXML() override {
        // The base call must come first, since the line logged after it shows the name taken from
        // the element.
        QKFilesystem::readXML();
        log.push_back("readXML name=" + get_name());
    }
    std::vector<std::string> log;
};

// Members are built in this order and destroyed in reverse, so the locale is created after the
// class state and the loop and released before them.
class ServiceFileSystem : public ::testing::Test {
protected:
    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
};

TEST_F(ServiceFileSystem, TheBaseIsSignedInToNothingAndSaysSo) {
    auto fs = neb::NEBObject::create<QKFilesystem>();
    EXPECT_FALSE(fs->isLoggedIn());

    auto recorder = neb::NEBObject::create<StateRecorder>();
    auto reply = std::make_shared<neb::NEBStateMessage>("signedIn", recorder);
    fs->doAuthenticate(aeris::Value(), reply);
    EXPECT_TRUE(recorder->states.empty()) << "answered on a later turn";
    loop->advance(1);
    EXPECT_EQ(recorder->states, std::vector<std::string>{QKFilesystem::STATE_NOT_AUTHENTICATED});
    fs->doAuthenticate(aeris::Value(), nullptr);  // nobody to answer: nothing happens
}

TEST_F(ServiceFileSystem, StoredAccountIsReadBeforeTheElementAndClearedThroughWrite) {
    // Both hooks run during creation, so the log already has two entries when the call returns.
    auto fs = neb::NEBObject::createWithXML<KeepingService>(aeris::XML::parse("<fs name=\"Service\"/>"));
    EXPECT_EQ(fs->log, (std::vector<std::string>{"readPrefs name=", "readXML name=Service"}));
    // Emptied so that the next comparison sees only what clearPrefs causes.
    fs->log.clear();
    fs->clearPrefs();
    EXPECT_EQ(fs->log, std::vector<std::string>{"writePrefs"});
}

}  // namespace
