/*
 * Turns a status into its enumerator's name, as a string literal the caller must not free.
 */
#include "aeris/ext/NativeStatus.h"

namespace aeris::ext {

const char* nativeStatusName(NativeStatus status) {
    switch (status) {
        case NativeStatus::Ok: return "Ok";
        case NativeStatus::TypeMismatch: return "TypeMismatch";
        case NativeStatus::InvalidObject: return "InvalidObject";
        case NativeStatus::InvalidArgument: return "InvalidArgument";
        case NativeStatus::NoSuchName: return "NoSuchName";
        case NativeStatus::IllegalState: return "IllegalState";
        case NativeStatus::ScriptError: return "ScriptError";
    }
    // Reached only by a value cast from outside the enumerators.
    return "Unknown";
}

}  // namespace aeris::ext
