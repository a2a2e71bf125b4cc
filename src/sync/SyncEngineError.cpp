/*
 * Sorts the engine's failure texts into numeric codes and answers what a code calls for: stopping
 * the client, failing the run or trying again. A text goes through an ordered table of patterns,
 * and the code it yields is then put to the three predicates. These are independent of each other,
 * so one code may satisfy two of them or none. The table is the only state, and it doesn't change
 * once built.
 */
#include "sync/SyncEngineError.h"

#include <memory>
#include <utility>
#include <vector>

#include "aeris/core/RegExp.h"

namespace sv::sync::SyncEngineError {

namespace {

struct Row {
    int code;
    std::unique_ptr<aeris::RegExp> pattern;
};

// The static local is filled by the first call and shared by later ones; C++ makes that
// initialisation safe when threads race to it.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        // Order decides where two patterns fit one text. "cannot open file a.txt: no space left on
        // device" fits both a disk full row and UFS_CANNOT_OPEN_FILE; the disk full row stands
        // higher, so the result is FS_DISK_FULL and the run fails. Put a new specific pattern
        // above the general ones it overlaps.
        const std::pair<int, const char*> texts[] = {
            {USER_CANCELLED_ERROR, ".*stopped by user.*"},
            // Before the rest: the text goes on with the other device's own lock text.
            {SV_LOCKED_BY_ANOTHER_JOB, "another job is syncing in folder"},
            {SV_ITEM_CACHE_EMPTIED, "cache is empty"},
            {SV_UNEXPECTED_ID, "unexpected id"},
            {SV_ROOT_DIRECTORY_IS_NOT_ROOT, "root directory is not root .*"},
            {SV_EMPTY_USER_ID, "empty userid"},
            {SV_BAD_AUTH_RESPONSE, "couldn't parse auth response"},
            {SV_MISSING_ACCESS_TOKEN, "access_token not present in auth response"},
            {SV_INVALID_ACCESS_TOKEN, ".*code 401.*"},
            {SV_FILE_NOT_FOUND, "file not found"},
            {SV_UNEXPECTED_DELETE, "unexpected delete status .*"},
            {SV_DIRECTORY_NOT_EMPTY, "directory not empty"},
            {SV_CANNOT_DELETE_EXISTING_FILE_WHILE_UPLOADING, "cannot delete old file when uploading"},
            {SV_LIST_DIR_ID_NOT_FOUND, "listdir id not found"},
            {SV_CANNOT_CONNECT_TO_HOST, "cannot connect"},
            // The engine's own text for a host it could not reach ("[connecting host:port]:
            // Connection refused"): without it that failure retried at once, forever.
            {SV_CANNOT_CONNECT_TO_HOST, "\\[connecting [^\\]]*\\]"},
            {FS_DISK_FULL, "error copying file: cannot download file: written less than requested for file.*"},
            {FS_DISK_FULL, ".*no space left on device.*"},
            {UFS_INVALID_FS_URL, "not unix file system url"},
            {UFS_CANNOT_DETERMINE_FREE_SPACE, "cannot get free space"},
            {UFS_CANNOT_LSTAT_FILE, "cannot lstat file.*"},
            {UFS_CANNOT_STAT_LINK, "cannot stat link.*"},
            {UFS_CANNOT_SET_FILE_MOD_TIME, "cannot set mod time of file.*"},
            {UFS_CANNOT_SET_FOLDER_MOD_TIME, "cannot mod time of folder.*"},
            {UFS_CANNOT_READ_LINK, "cannot read link.*"},
            {UFS_LINK_TO_NON_FILE, "link to non-file.*"},
            {UFS_CANNOT_CREATE_LINK, "cannot create link.*"},
            {UFS_CANNOT_OPEN_FILE, "cannot open file.*"},
            {UFS_CANNOT_CLOSE_FILE, "cannot close file.*"},
            {UFS_CANNOT_READ_FILE, "error reading file.*"},
            {UFS_CANNOT_WRITE_FILE, "cannot write local file.*"},
            {UFS_CANNOT_OPEN_FOLDER, "cannot open folder.*"},
            {UFS_CANNOT_READ_FOLDER, "cannot read folder.*"},
            {UFS_EXCEEDED_QUOTA, ".*exceeded quota.*"},
            {FS_FILE_NOT_FOUND, "cannot find the file specified"},
            {FS_FOLDER_NOT_FOUND, "cannot find the folder specified"},
            {FS_CANNOT_DELETE_FILE, "cannot delete file.*"},
            {FS_CANNOT_RENAME_FILE, "cannot rename temp file to destination file"},
        };
        std::vector<Row> made;
        for (const auto& [code, text] : texts) made.push_back({code, std::make_unique<aeris::RegExp>(text, "i")});
        return made;
    }();
    return table;
}

}  // namespace

// An empty text matches no row, as each pattern needs some literal words, and so gives
// UNKNOWN_ERROR, for which all three predicates below are false.
int tsMessageToCode(std::string_view message) {
    for (const Row& row : rows())
        if (row.pattern->exec(message)) return row.code;
    return UNKNOWN_ERROR;
}

bool errorRequiresStopping(int code) { return code == SV_MISSING_ACCESS_TOKEN || code == SV_INVALID_ACCESS_TOKEN; }

// SV_CANNOT_CONNECT_TO_HOST is also in errorRequiresFailing(): that run fails and is still worth
// repeating. The other two codes ask for a retry only.
bool errorRequiresRetrying(int code) {
    return code == SV_LOCKED_BY_ANOTHER_JOB || code == SV_ITEM_CACHE_EMPTIED || code == SV_CANNOT_CONNECT_TO_HOST;
}

// Quota and disk full are not in errorRequiresRetrying(), because waiting alone frees no space.
bool errorRequiresFailing(int code) {
    return code == SV_CANNOT_CONNECT_TO_HOST || code == UFS_EXCEEDED_QUOTA || code == FS_DISK_FULL;
}

}  // namespace sv::sync::SyncEngineError
