#pragma once

// A user who signed in to the cloud stand-in before (tests/engine/fs/orvane_server.py): its
// hosts and client id as framework settings, the client secret in the encrypted store, the
// sign-in record the cloud client keeps. Written into the application storage path set now.

#include <string>

#include "StartupAnswers.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Value.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "engine/fs/OrvaneServer.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "utils/QKUtils.h"

namespace app::test {

inline void storeCloudSignInHere(int port) {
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
                           {"refreshToken", ts::test::kRefreshToken}}));
}

}  // namespace app::test
