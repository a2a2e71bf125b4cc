#pragma once

namespace aeris {

// How FileStream::open treats the file.
struct FileMode {
    // Read only; the file must exist.
    static constexpr const char* READ = "read";
    // Created or emptied, then written from the start.
    static constexpr const char* WRITE = "write";
    // Created if missing; every write lands at the end.
    static constexpr const char* APPEND = "append";
    // Created if missing; read and written at the position, starting at 0.
    static constexpr const char* UPDATE = "update";
};

}  // namespace aeris
