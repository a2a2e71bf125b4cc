#pragma once

#include <string_view>

// The sync library's error codes, and the table that turns the engine's English failure
// texts into them (case-insensitive, found anywhere in the text, first row that matches).
namespace sv::sync::SyncEngineError {

constexpr int UNKNOWN_ERROR = 1;
constexpr int USER_CANCELLED_ERROR = 2;
// The library's own failures (starting or stopping the extension); no text maps to them.
constexpr int OSE_INTERNAL_ERROR = 10;
constexpr int OSE_ASYNC_ERROR = 11;

constexpr int SV_UNEXPECTED_ID = 100;
constexpr int SV_ROOT_DIRECTORY_IS_NOT_ROOT = 101;
constexpr int SV_EMPTY_USER_ID = 102;
constexpr int SV_BAD_AUTH_RESPONSE = 103;
constexpr int SV_MISSING_ACCESS_TOKEN = 104;
constexpr int SV_INVALID_ACCESS_TOKEN = 105;
constexpr int SV_FILE_NOT_FOUND = 106;
constexpr int SV_UNEXPECTED_DELETE = 107;
constexpr int SV_DIRECTORY_NOT_EMPTY = 108;
constexpr int SV_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING = 109;
constexpr int SV_LIST_DIR_ID_NOT_FOUND = 110;
constexpr int SV_CANNOT_CONNECT_TO_HOST = 111;
// Another device's run holds the sync lock of the cloud's folder (the engine's "Another
// job is Syncing in folder ..."): it lets go when that run ends.
constexpr int SV_LOCKED_BY_ANOTHER_JOB = 112;
// The cloud driver let go of its items' cache (the engine's "cache is empty"): it does so
// when the cloud refuses a new item of a name it did not know, as the lock of another
// device's run put up between this run's look for it and its own. The next run loads it.
constexpr int SV_ITEM_CACHE_EMPTIED = 113;

constexpr int UFS_INVALID_FS_URL = 200;
constexpr int UFS_CANNOT_DETERMINE_FREE_SPACE = 201;
constexpr int UFS_CANNOT_LSTAT_FILE = 202;
constexpr int UFS_CANNOT_STAT_LINK = 203;
constexpr int UFS_CANNOT_SET_FILE_MOD_TIME = 204;
constexpr int UFS_CANNOT_SET_FOLDER_MOD_TIME = 205;
constexpr int UFS_CANNOT_READ_LINK = 206;
constexpr int UFS_LINK_TO_NON_FILE = 207;
constexpr int UFS_CANNOT_CREATE_LINK = 208;
constexpr int UFS_CANNOT_OPEN_FILE = 209;
constexpr int UFS_CANNOT_CLOSE_FILE = 210;
constexpr int UFS_CANNOT_READ_FILE = 211;
constexpr int UFS_CANNOT_WRITE_FILE = 212;
constexpr int UFS_CANNOT_OPEN_FOLDER = 213;
constexpr int UFS_CANNOT_READ_FOLDER = 214;
constexpr int UFS_EXCEEDED_QUOTA = 215;

constexpr int FS_FILE_NOT_FOUND = 300;
constexpr int FS_FOLDER_NOT_FOUND = 301;
constexpr int FS_CANNOT_DELETE_FILE = 302;
constexpr int FS_CANNOT_RENAME_FILE = 303;
constexpr int FS_DISK_FULL = 304;

// The code of the first row matching the text; UNKNOWN_ERROR when none does. The rows
// are tried as: user cancel, another job's lock, the cloud rows, disk full, the local
// file-system rows, the remaining file rows. The expressions are compiled once, on first use.
int tsMessageToCode(std::string_view message);
// What a failure the engine gave no text for reports, so that listeners still get one and
// the stop or fail decision still follows.
inline constexpr const char* NO_REASON = "The sync engine reported a failure without a reason.";
// The access token is missing or refused: the client must stop.
bool errorRequiresStopping(int code);
// No connection, quota exceeded, disk full: the run fails and is not restarted at once.
bool errorRequiresFailing(int code);
// A cloud that is busy with another device's run, or could not be reached: a failure
// that passes, so the client tries again after a pause (SyncEngine::RETRY_*).
bool errorRequiresRetrying(int code);

}  // namespace sv::sync::SyncEngineError
