#include "aeris/io/FileErrors.h"

#include <cerrno>

#include "aeris/core/Errors.h"

namespace aeris::fileErrors {

int idForErrno(int err) {
    switch (err) {
        case ENOENT: return errorIds::FILE_NOT_FOUND;
        case EACCES:
        case EPERM: return errorIds::ACCESS_DENIED;
        case EEXIST: return errorIds::FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return errorIds::NO_SPACE;
        case ENOMEM:
        case EMFILE:
        case ENFILE: return errorIds::NO_RESOURCES;
        case EISDIR: return errorIds::NOT_A_FILE;
        case ENOTDIR: return errorIds::NOT_A_DIRECTORY;
        case EROFS: return errorIds::READ_ONLY;
        case EXDEV: return errorIds::CROSS_DEVICE;
        case ENOTEMPTY: return errorIds::DIRECTORY_NOT_EMPTY;
        case EBUSY:
        case ETXTBSY: return errorIds::IN_USE;
        case ENAMETOOLONG:
        case EINVAL:
        case ELOOP: return errorIds::ILLEGAL_PATH;
        default: return errorIds::FILE_IO;
    }
}

static const char* textForId(int id) {
    switch (id) {
        case errorIds::FILE_IO: return "File I/O Error.";
        case errorIds::ILLEGAL_PATH: return "Illegal path name.";
        case errorIds::ACCESS_DENIED: return "File or directory access denied.";
        case errorIds::FILE_EXISTS: return "File or directory exists.";
        case errorIds::FILE_NOT_FOUND: return "File or directory does not exist.";
        case errorIds::NO_SPACE: return "Insufficient file space.";
        case errorIds::NO_RESOURCES: return "Insufficient system resources.";
        case errorIds::NOT_A_FILE: return "Not a file.";
        case errorIds::NOT_A_DIRECTORY: return "Not a directory.";
        case errorIds::READ_ONLY: return "Read-only or write-protected media.";
        case errorIds::CROSS_DEVICE: return "Cannot move file or directory to a different device.";
        case errorIds::DIRECTORY_NOT_EMPTY: return "Directory is not empty.";
        case errorIds::DESTINATION_EXISTS: return "Move or copy destination already exists.";
        case errorIds::CANNOT_DELETE: return "Cannot delete file or directory.";
        case errorIds::IN_USE: return "File or directory is in use.";
        case errorIds::OVERWRITES_CONTAINER:
            return "Cannot copy or move a file or directory to overwrite a containing directory.";
        case errorIds::NO_APPLICATION: return "No application was found that can open this file.";
        case errorIds::INCORRECT_SEQUENCE:
            return "Functions called in incorrect sequence, or earlier call was unsuccessful.";
        default: return "File I/O Error.";
    }
}

std::string messageForId(int id) {
    return "Error #" + std::to_string(id) + ": " + textForId(id);
}

void raise(int id) {
    if (id == errorIds::ILLEGAL_PATH) throw ArgumentError(messageForId(id), id);
    if (id == errorIds::INCORRECT_SEQUENCE) throw IllegalOperationError(messageForId(id), id);
    throw IOError(messageForId(id), id);
}

void raiseErrno(int err) { raise(idForErrno(err)); }

}  // namespace aeris::fileErrors
