#pragma once

// The answers of the start-up dialogs stored under a home folder, as a user who has
// accepted the agreement and answered the analytics question has them: the binary's runs
// over that home ask nothing. The editor's coach marks count as seen too (they would take
// the first press on every opened document); a test about them passes no ids.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/Amf3.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "app/QKLocalAnalytics.h"
#include "neb/resource/NEBPrefs.h"

namespace app::test {

// The analytics client's settings files: one object per file in the storage folder.
inline void storeAnalyticsSetting(const std::string& file, const std::string& key, const aeris::Value& value) {
    std::vector<std::uint8_t> bytes;
    aeris::amf3::write(bytes, aeris::Value::map({{key, value}}));
    const auto folder = aeris::File::applicationStoragePath();
    aeris::atomicFile::makePrivateDirectories(folder);
    aeris::atomicFile::write(folder / file, std::string(bytes.begin(), bytes.end()));
}

// The framework's settings as the program keeps them once saved ("NEBConfig": each name's
// value and version), in the application storage set now.
inline void storeFrameworkSettingsHere(const std::vector<std::pair<std::string, std::string>>& settings) {
    auto store = aeris::SharedObject::getLocal("NEBConfig");
    for (const auto& [name, value] : settings)
        store->data().set(name, aeris::Value::map({{"value", value}, {"version", 1}}));
    store->flush(0);
}

// An analytics deployment: the collector's host and one suite of each kind.
inline void storeAnalyticsDeploymentHere(const std::string& trackingServer) {
    storeFrameworkSettingsHere({{"metrionTrackingServer", trackingServer}, {"metrionVisitorNamespace", "lumora"},
                                {"metrionGlobalSuite", "global-suite"},    {"metrionGlobalQASuite", "global-suite"},
                                {"metrionAnonymousSuite", "anon-suite"},   {"metrionAnonymousQASuite", "anon-suite"},
                                {"metrionAppSuite", "app-suite"},          {"metrionAppQASuite", "app-suite"}});
}

inline const std::vector<std::string> kSeenCoachMarks{"coachMarksModel"};

// The coach marks recorded as shown, in the main preferences' store as the application
// keeps it ("<version>.mainPrefs"; the version is the one resource/app/application.xml's
// "mainPrefs" names).
inline void storeCoachMarksSeenHere(const std::vector<std::string>& ids) {
    aeris::Value record = aeris::Value::map();
    for (const auto& id : ids) record.set(id, id);
    auto store = aeris::SharedObject::getLocal("lumora1.mainPrefs");
    store->data().set(neb::NEBPrefs::MARKUP_KEY,
                      aeris::Value(neb::NEBPrefs::objectToMarkup(aeris::Value::map({{"coachMarks", record}}))));
    store->flush(0);
}

// The same answers in the application storage set now (an in-process application).
inline void storeStartupAnswersHere(int optIn = 0, const std::vector<std::string>& seenCoachMarks = kSeenCoachMarks) {
    if (!seenCoachMarks.empty()) storeCoachMarksSeenHere(seenCoachMarks);
    // As the program's analytics client keeps them.
    storeAnalyticsSetting("com.orvane.eula", "com.orvane.eulaaccepted", true);
    storeAnalyticsSetting("com.orvane.tracking", "com.orvane.tracking.optin", optIn);
    auto store = aeris::SharedObject::getLocal(QKLocalAnalytics::STORE_NAME);
    store->data().set(QKLocalAnalytics::KEY_EULA_ACCEPTED, true);
    store->data().set(QKLocalAnalytics::KEY_OPT_IN, optIn);
    store->flush(0);
    aeris::SharedObject::resetForTesting();
}

inline void storeStartupAnswers(const std::filesystem::path& home, int optIn = 0,
                                const std::vector<std::string>& seenCoachMarks = kSeenCoachMarks) {
    aeris::File::setApplicationStoragePath(home / ".local" / "share" / "lumora");
    storeStartupAnswersHere(optIn, seenCoachMarks);
    aeris::File::setApplicationStoragePath({});
}

}  // namespace app::test
