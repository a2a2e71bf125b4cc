#pragma once

// A user who signed in to the cloud stand-in before (tests/engine/fs/orvane_server.py): its
// hosts and client id as framework settings, the client secret in the encrypted store, the
// sign-in record the cloud client keeps. Written into the application storage path set now;
// storeSignedInWithSyncOn writes that and sync turned on into a storage folder of its own.

#include <filesystem>
#include <string>

#include "StartupAnswers.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Value.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "engine/fs/OrvaneServer.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/sync/QKSyncEngine.h"
#include "neb/resource/NEBPrefs.h"
#include "utils/QKUtils.h"

namespace app::test {

inline void storeCloudSignInHere(int port, const char* refreshToken = ts::test::kRefreshToken) {
    using SV = media::QKSkyvaultFilesystem;
    const std::string host = "localhost:" + std::to_string(port);
    storeFrameworkSettingsHere(
        {{SV::SETTING_CLIENT_ID, ts::test::kClientId}, {SV::SETTING_IDENTITY_HOST, host}, {SV::SETTING_STORAGE_HOST, host}});
    aeris::ByteArray secret;
    secret.writeDouble(1);
    secret.writeUTFBytes(ts::test::kClientSecret);
    aeris::EncryptedLocalStore::setItem(std::string("NEBConfig/") + SV::SETTING_SECRET, secret);
    utils::QKUtils::saveToEncryptedStorage(
        SV::PREFERENCE_STORAGE_KEY,
        aeris::Value::map({{"accessToken", ts::test::kPlainToken}, {"userId", ts::test::kUser}, {"orvaneId", ts::test::kUser},
                           {"refreshToken", refreshToken}}));
}

// As a user who signed in before and turned sync on (Wi-Fi only off: this machine's link is
// of no known kind): the cloud's settings, the sign-in record in the encrypted store, the
// wrapper's preference beside the start-up answers; `storage` the application's storage
// folder. Each device has a refresh token of its own: the identity service takes one once.
// Wi-Fi only is turned off (this machine's link is of no known kind) unless
// `wifiOnlyByDefault`, which leaves the choice unsaved and the gallery's own tips shown
// once (they would cover the cells on the way back from the settings).
inline void storeSignedInWithSyncOn(const std::filesystem::path& storage, int port,
                                    const char* refreshToken = ts::test::kRefreshToken,
                                    bool wifiOnlyByDefault = false) {
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath(storage);
    storeCloudSignInHere(port, refreshToken);
    storeAnalyticsSetting("com.orvane.eula", "com.orvane.eulaaccepted", true);
    storeAnalyticsSetting("com.orvane.tracking", "com.orvane.tracking.optin", 0);
    auto analytics = aeris::SharedObject::getLocal(app::QKLocalAnalytics::STORE_NAME);
    analytics->data().set(app::QKLocalAnalytics::KEY_EULA_ACCEPTED, true);
    analytics->data().set(app::QKLocalAnalytics::KEY_OPT_IN, 0);
    analytics->flush(0);
    aeris::Value marks = aeris::Value::map();
    for (const char* id : {"coachMarksModel", "coachMarksUploadToCloud"}) marks.set(id, id);
    if (wifiOnlyByDefault) marks.set("coachMarksGallery", "coachMarksGallery");
    const aeris::Value sync = wifiOnlyByDefault ? aeris::Value::map({{"isStarted", true}})
                                                : aeris::Value::map({{"isStarted", true}, {"onlySyncOnWiFi", false}});
    auto prefs = aeris::SharedObject::getLocal("lumora1.mainPrefs");
    prefs->data().set(neb::NEBPrefs::MARKUP_KEY, aeris::Value(neb::NEBPrefs::objectToMarkup(aeris::Value::map(
                                                     {{"coachMarks", marks}, {media::QKSyncEngine::PREFS_KEY, sync}}))));
    prefs->flush(0);
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath({});
}

}  // namespace app::test
