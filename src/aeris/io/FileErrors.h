#pragma once

#include <string>

// The runtime's file error ids (2038, 3000-3016) and how POSIX errors map onto them.
namespace aeris::fileErrors {

constexpr int FILE_IO = 2038;
constexpr int ILLEGAL_PATH = 3000;
constexpr int ACCESS_DENIED = 3001;
constexpr int EXISTS = 3002;
constexpr int NOT_FOUND = 3003;
constexpr int NO_SPACE = 3004;
constexpr int NO_RESOURCES = 3005;
constexpr int NOT_A_FILE = 3006;
constexpr int NOT_A_DIRECTORY = 3007;
constexpr int READ_ONLY = 3008;
constexpr int CROSS_DEVICE = 3009;
constexpr int NOT_EMPTY = 3010;
constexpr int DESTINATION_EXISTS = 3011;
constexpr int CANNOT_DELETE = 3012;
constexpr int IN_USE = 3013;
constexpr int OVERWRITES_CONTAINER = 3014;
constexpr int NO_APPLICATION = 3016;

// Functions called on a closed stream or in the wrong order.
constexpr int INCORRECT_SEQUENCE = 2037;

// The id for an errno value; anything without a closer match is the generic 2038.
int idForErrno(int err);

// "Error #3003: File or directory does not exist." for a known id.
std::string messageForId(int id);

// Throws the runtime error for an id: IOError, or ArgumentError for an illegal path.
[[noreturn]] void raise(int id);
[[noreturn]] void raiseErrno(int err);

}  // namespace aeris::fileErrors
