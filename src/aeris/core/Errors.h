#pragma once

#include <stdexcept>
#include <string>

namespace aeris {

// The runtime's numeric error ids, carried by Error and ErrorEvent (errorID()); 0 is none.
// Callers and tests compare against these names, never against the numbers.
namespace errorIds {

constexpr int NONE = 0;

// Values and conversions
constexpr int OUT_OF_MEMORY = 1000;
constexpr int PRECISION_OUT_OF_RANGE = 1002;
constexpr int RADIX_OUT_OF_RANGE = 1003;
constexpr int NOT_AN_ARRAY = 1006;
constexpr int NULL_REFERENCE = 1009;
constexpr int UNDEFINED_PROPERTY = 1010;
constexpr int TYPE_COERCION_FAILED = 1034;
constexpr int WRONG_ARGUMENT_COUNT = 1063;
constexpr int VECTOR_TOO_SHORT = 1125;
constexpr int NO_JSON_FORM = 1129;
constexpr int JSON_SYNTAX = 1132;

// XML
constexpr int XML_WRONG_NODE_KIND = 1087;
constexpr int XML_NOT_ONE_ROOT = 1088;
constexpr int XML_MALFORMED = 1090;
constexpr int XML_INVALID_NAME = 1117;
constexpr int XML_ILLEGAL_INSERT = 1118;

// Parameters
constexpr int PARAMETER_WRONG_TYPE = 2005;
constexpr int OUT_OF_BOUNDS = 2006;
constexpr int NULL_PARAMETER = 2007;
constexpr int PARAMETER_NOT_ACCEPTED = 2008;

// Display list, bitmaps, fonts, artwork
constexpr int INVALID_FONT = 1508;
constexpr int INVALID_BITMAP = 2015;
constexpr int CHILD_OF_ITSELF = 2024;
constexpr int NOT_A_CHILD = 2025;
constexpr int TIMER_DELAY_OUT_OF_RANGE = 2066;
constexpr int STAGE_AS_CHILD = 2071;
constexpr int FRAME_LABEL_NOT_FOUND = 2109;
constexpr int UNSUPPORTED_CONTENT = 2124;
constexpr int CHILD_OF_DESCENDANT = 2150;

// Streams, sockets and loads
constexpr int SOCKET_NOT_CONNECTED = 2002;
constexpr int INVALID_PORT = 2003;
constexpr int STREAM_NOT_OPEN = 2029;
constexpr int END_OF_FILE = 2030;
constexpr int SOCKET_FAILED = 2031;
constexpr int STREAM_FAILED = 2032;
constexpr int LOAD_FORBIDDEN = 2048;
constexpr int DECOMPRESSION_FAILED = 2058;
constexpr int INVALID_REQUEST_HEADER = 2096;
constexpr int MALFORMED_URL_VARIABLES = 2101;
constexpr int SHARED_OBJECT_FLUSH_FAILED = 2130;
constexpr int SHARED_OBJECT_NOT_CREATED = 2134;
constexpr int NO_SUCH_EXTENSION_METHOD = 3500;

// Files (aeris/io/FileErrors.h maps POSIX errors onto them)
constexpr int INCORRECT_SEQUENCE = 2037;
constexpr int FILE_IO = 2038;
constexpr int ILLEGAL_PATH = 3000;
constexpr int ACCESS_DENIED = 3001;
constexpr int FILE_EXISTS = 3002;
constexpr int FILE_NOT_FOUND = 3003;
constexpr int NO_SPACE = 3004;
constexpr int NO_RESOURCES = 3005;
constexpr int NOT_A_FILE = 3006;
constexpr int NOT_A_DIRECTORY = 3007;
constexpr int READ_ONLY = 3008;
constexpr int CROSS_DEVICE = 3009;
constexpr int DIRECTORY_NOT_EMPTY = 3010;
constexpr int DESTINATION_EXISTS = 3011;
constexpr int CANNOT_DELETE = 3012;
constexpr int IN_USE = 3013;
constexpr int OVERWRITES_CONTAINER = 3014;
constexpr int NO_APPLICATION = 3016;
// A write past the process's file-size limit (EFBIG): the platform's ids have none of
// their own, and "no space" would send the user to free a disk that has room.
constexpr int FILE_TOO_LARGE = 3017;

}  // namespace errorIds

// Errors the runtime raises, each with its error id (errorIds) where it has one.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, int errorID = errorIds::NONE)
        : std::runtime_error(message), errorID_(errorID) {}
    int errorID() const { return errorID_; }
    virtual std::string name() const { return "Error"; }

private:
    int errorID_;
};

#define AERIS_ERROR_CLASS(Name)                                                                              \
    class Name : public Error {                                                                              \
    public:                                                                                                  \
        explicit Name(const std::string& message, int errorID = errorIds::NONE) : Error(message, errorID) {} \
        std::string name() const override { return #Name; }                                                  \
    };

AERIS_ERROR_CLASS(ArgumentError)
AERIS_ERROR_CLASS(RangeError)
AERIS_ERROR_CLASS(TypeError)
AERIS_ERROR_CLASS(EOFError)
AERIS_ERROR_CLASS(IOError)
AERIS_ERROR_CLASS(SecurityError)
AERIS_ERROR_CLASS(IllegalOperationError)
AERIS_ERROR_CLASS(MemoryError)
AERIS_ERROR_CLASS(SyntaxError)
AERIS_ERROR_CLASS(URIError)
AERIS_ERROR_CLASS(ReferenceError)

#undef AERIS_ERROR_CLASS

}  // namespace aeris
