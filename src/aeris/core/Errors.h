#pragma once

#include <stdexcept>
#include <string>

namespace aeris {

// Errors the runtime raises. Each carries the runtime's numeric error id where it has
// one (2030 end of file, 2058 damaged compressed data, 2038 file I/O, ...), 0 otherwise.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, int errorID = 0)
        : std::runtime_error(message), errorID_(errorID) {}
    int errorID() const { return errorID_; }
    virtual std::string name() const { return "Error"; }

private:
    int errorID_;
};

#define AERIS_ERROR_CLASS(Name)                                                     \
    class Name : public Error {                                                     \
    public:                                                                         \
        explicit Name(const std::string& message, int errorID = 0)                  \
            : Error(message, errorID) {}                                            \
        std::string name() const override { return #Name; }                         \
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
