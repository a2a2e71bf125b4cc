#pragma once

#include <string>

// How POSIX errors map onto the runtime's file error ids (errorIds::FILE_IO and the ids
// from ILLEGAL_PATH to NO_APPLICATION in aeris/core/Errors.h).
namespace aeris::fileErrors {

// The id for an errno value; anything without a closer match is the generic FILE_IO.
int idForErrno(int err);

// "No file or folder of that name." for a known id: the words a window shows.
const char* textForId(int id);

// "Error #3003: No file or folder of that name." for a known id.
std::string messageForId(int id);

// Throws the runtime error for an id: IOError, or ArgumentError for an illegal path.
[[noreturn]] void raise(int id);
[[noreturn]] void raiseErrno(int err);

}  // namespace aeris::fileErrors
