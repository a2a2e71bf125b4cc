#pragma once

namespace aeris::ext {

// The outcome of an operation of the native interface. Native code checks it and decides
// what to answer; none of these operations raises.
enum class NativeStatus {
    Ok,
    TypeMismatch,     // the value is not of the kind asked for
    InvalidObject,    // no object there, or one that cannot do this (a disposed bitmap)
    InvalidArgument,  // an index, rectangle or value outside what is allowed
    NoSuchName,       // no property, method or class of that name
    IllegalState,     // not now: the context is disposed, the array is locked, ...
    ScriptError,      // the script side raised an error while doing it
};

const char* nativeStatusName(NativeStatus status);

}  // namespace aeris::ext
