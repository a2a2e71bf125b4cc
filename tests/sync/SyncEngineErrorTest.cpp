#include <gtest/gtest.h>

#include "sync/SyncConstants.h"
#include "sync/SyncEngineError.h"

namespace E = sv::sync::SyncEngineError;

namespace {

TEST(SyncEngineError, EngineTextsMapToCodesInTheTablesOrder) {
    const struct {
        const char* text;
        int code;
    } table[] = {
        {"Sync Stopped by User", E::USER_CANCELLED_ERROR},
        {"xx STOPPED BY USER yy", E::USER_CANCELLED_ERROR},
        {"Job Stopped OK", E::UNKNOWN_ERROR},
        {"Server says: Unauthorized (status code 401)", E::SV_INVALID_ACCESS_TOKEN},
        {"Server says: Not Found (status code 404)", E::UNKNOWN_ERROR},
        {"Root directory is not root x", E::SV_ROOT_DIRECTORY_IS_NOT_ROOT},
        {"Empty UserID", E::SV_EMPTY_USER_ID},
        {"couldn't parse auth response", E::SV_BAD_AUTH_RESPONSE},
        {"Unexpected DELETE status 500", E::SV_UNEXPECTED_DELETE},
        {"cannot delete old file when uploading: cannot delete file a", E::SV_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING},
        {"cannot connect to host with empty name", E::SV_CANNOT_CONNECT_TO_HOST},
        {"file not found; cannot connect", E::SV_FILE_NOT_FOUND},
        {"[connecting localhost:1]: Connection refused", E::SV_CANNOT_CONNECT_TO_HOST},
        // The other device's lock text follows, whatever it says.
        {"Another job is Syncing in folder skyvault://ann/,\nit was started by: By: phone cannot connect at: 2026.",
         E::SV_LOCKED_BY_ANOTHER_JOB},
        {"Error analyzing vesk://h: Cannot determine state file status: ERROR: cache is empty", E::SV_ITEM_CACHE_EMPTIED},
        {"Cache is empty: the loading connection closed before the cache was loaded", E::SV_ITEM_CACHE_EMPTIED},
        {"Cannot open file /a: No space left on device", E::FS_DISK_FULL},
        {"Error copying file: cannot download file: written less than requested for file /a: 3 != 9", E::FS_DISK_FULL},
        {"Cannot write local file /a", E::UFS_CANNOT_WRITE_FILE},
        {"exceeded quota", E::UFS_EXCEEDED_QUOTA},
        {"Cannot read folder /x", E::UFS_CANNOT_READ_FOLDER},
        {"The system cannot find the folder specified.", E::FS_FOLDER_NOT_FOUND},
        {"cannot rename temp file to destination file", E::FS_CANNOT_RENAME_FILE},
        {"", E::UNKNOWN_ERROR},
        {"null", E::UNKNOWN_ERROR},
    };
    for (const auto& row : table) EXPECT_EQ(E::tsMessageToCode(row.text), row.code) << row.text;
}

TEST(SyncEngineError, StopAndFailDecisions) {
    for (int code : {104, 105}) EXPECT_TRUE(E::errorRequiresStopping(code)) << code;
    for (int code : {1, 2, 103, 111, 215}) EXPECT_FALSE(E::errorRequiresStopping(code)) << code;
    for (int code : {111, 215, 304}) EXPECT_TRUE(E::errorRequiresFailing(code)) << code;
    for (int code : {1, 105, 214, 303}) EXPECT_FALSE(E::errorRequiresFailing(code)) << code;
    for (int code : {111, 112, 113}) EXPECT_TRUE(E::errorRequiresRetrying(code)) << code;
    for (int code : {1, 2, 105, 215, 304}) EXPECT_FALSE(E::errorRequiresRetrying(code)) << code;
}

TEST(SyncConstants, VersionAndNetworkStates) {
    EXPECT_EQ(sv::sync::SyncVersion::change(), 26956u);
    EXPECT_EQ(sv::sync::SyncVersion::version(), "1.0.0.26956");
    EXPECT_EQ(sv::sync::NetworkState::WIFI.toString(), "wifi");
    EXPECT_EQ(sv::sync::NetworkState::UNKNOWN.toString(), "unknown");
}

}  // namespace
