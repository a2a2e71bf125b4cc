#include "aeris/io/FileErrors.h"

#include <cerrno>

#include "aeris/core/Errors.h"

namespace aeris::fileErrors {

int idForErrno(int err) {
    switch (err) {
        case ENOENT: return NOT_FOUND;
        case EACCES:
        case EPERM: return ACCESS_DENIED;
        case EEXIST: return EXISTS;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return NO_SPACE;
        case ENOMEM:
        case EMFILE:
        case ENFILE: return NO_RESOURCES;
        case EISDIR: return NOT_A_FILE;
        case ENOTDIR: return NOT_A_DIRECTORY;
        case EROFS: return READ_ONLY;
        case EXDEV: return CROSS_DEVICE;
        case ENOTEMPTY: return NOT_EMPTY;
        case EBUSY:
        case ETXTBSY: return IN_USE;
        case ENAMETOOLONG:
        case EINVAL:
        case ELOOP: return ILLEGAL_PATH;
        default: return FILE_IO;
    }
}

static const char* textForId(int id) {
    switch (id) {
        case FILE_IO: return "File I/O Error.";
        case ILLEGAL_PATH: return "Illegal path name.";
        case ACCESS_DENIED: return "File or directory access denied.";
        case EXISTS: return "File or directory exists.";
        case NOT_FOUND: return "File or directory does not exist.";
        case NO_SPACE: return "Insufficient file space.";
        case NO_RESOURCES: return "Insufficient system resources.";
        case NOT_A_FILE: return "Not a file.";
        case NOT_A_DIRECTORY: return "Not a directory.";
        case READ_ONLY: return "Read-only or write-protected media.";
        case CROSS_DEVICE: return "Cannot move file or directory to a different device.";
        case NOT_EMPTY: return "Directory is not empty.";
        case DESTINATION_EXISTS: return "Move or copy destination already exists.";
        case CANNOT_DELETE: return "Cannot delete file or directory.";
        case IN_USE: return "File or directory is in use.";
        case OVERWRITES_CONTAINER:
            return "Cannot copy or move a file or directory to overwrite a containing directory.";
        case NO_APPLICATION: return "No application was found that can open this file.";
        case INCORRECT_SEQUENCE:
            return "Functions called in incorrect sequence, or earlier call was unsuccessful.";
        default: return "File I/O Error.";
    }
}

std::string messageForId(int id) {
    return "Error #" + std::to_string(id) + ": " + textForId(id);
}

void raise(int id) {
    if (id == ILLEGAL_PATH) throw ArgumentError(messageForId(id), id);
    if (id == INCORRECT_SEQUENCE) throw IllegalOperationError(messageForId(id), id);
    throw IOError(messageForId(id), id);
}

void raiseErrno(int err) { raise(idForErrno(err)); }

}  // namespace aeris::fileErrors
