/*
 * Translates errno values into the runtime's file error ids, ids into readable sentences, and
 * either one into an exception. raiseErrno goes through idForErrno to raise, which builds its text
 * with messageForId and lets the id choose the exception type. Callers that return ids instead of
 * throwing can use the mapping alone. Nothing here keeps state.
 */
#include "aeris/io/FileErrors.h"

#include <cerrno>

#include "aeris/core/Errors.h"

namespace aeris::fileErrors {

int idForErrno(int err) {
    switch (err) {
        case ENOENT: return errorIds::FILE_NOT_FOUND;
        // Both refusals become one id; code that removes entries and wants CANNOT_DELETE has to
        // test for these two before it asks here.
        case EACCES:
        case EPERM: return errorIds::ACCESS_DENIED;
        case EEXIST: return errorIds::FILE_EXISTS;
        case ENOSPC:
        case EDQUOT: return errorIds::NO_SPACE;
        case EFBIG: return errorIds::FILE_TOO_LARGE;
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
        // These share the id that raise turns into ArgumentError, so an EINVAL from any call
        // handed to this function is reported as a bad path, not as an IOError.
        case ENAMETOOLONG:
        case EINVAL:
        case ELOOP: return errorIds::ILLEGAL_PATH;
        default: return errorIds::FILE_IO;
    }
}

const char* textForId(int id) {
    switch (id) {
        case errorIds::FILE_IO: return "Reading or writing the file failed.";
        case errorIds::ILLEGAL_PATH: return "The path is not valid.";
        case errorIds::ACCESS_DENIED: return "No permission for this file or folder.";
        case errorIds::FILE_EXISTS: return "A file or folder of that name is already there.";
        case errorIds::FILE_NOT_FOUND: return "No file or folder of that name.";
        case errorIds::NO_SPACE: return "Not enough space on the disk.";
        case errorIds::FILE_TOO_LARGE: return "The file is larger than this process may write (its file-size limit).";
        case errorIds::NO_RESOURCES: return "Not enough system resources.";
        case errorIds::NOT_A_FILE: return "Not a file.";
        case errorIds::NOT_A_DIRECTORY: return "Not a directory.";
        case errorIds::READ_ONLY: return "The disk can only be read.";
        case errorIds::CROSS_DEVICE: return "A move cannot cross to another disk.";
        case errorIds::DIRECTORY_NOT_EMPTY: return "The folder is not empty.";
        case errorIds::DESTINATION_EXISTS: return "The destination of the move or copy is already there.";
        case errorIds::CANNOT_DELETE: return "The file or folder cannot be deleted.";
        case errorIds::IN_USE: return "The file or folder is in use.";
        case errorIds::OVERWRITES_CONTAINER: return "A file or folder cannot replace a folder that holds it.";
        case errorIds::NO_APPLICATION: return "No program here opens this kind of file.";
        case errorIds::INCORRECT_SEQUENCE: return "The call came out of order, or an earlier call failed.";
        // An unknown id gets the FILE_IO sentence, never null, so messageForId can append the
        // result unchecked.
        default: return "Reading or writing the file failed.";
    }
}

std::string messageForId(int id) { return "Error #" + std::to_string(id) + ": " + textForId(id); }

void raise(int id) {
    // The two ids tested here leave as their own exception types; a handler for IOError alone does
    // not see them unless those types derive from it.
    if (id == errorIds::ILLEGAL_PATH) throw ArgumentError(messageForId(id), id);
    if (id == errorIds::INCORRECT_SEQUENCE) throw IllegalOperationError(messageForId(id), id);
    throw IOError(messageForId(id), id);
}

// The value is a parameter, so the caller must read errno before another call changes it. Even 0
// throws, as FILE_IO.
void raiseErrno(int err) { raise(idForErrno(err)); }

}  // namespace aeris::fileErrors
