#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// File-system work shared by the synchronous and asynchronous File operations. Nothing
// here touches runtime objects, so it runs on workers as well as on the main thread.
// Operations return 0 or one of the runtime's file error ids (errorIds in aeris/core/Errors.h).
namespace aeris::fileOps {

// Returned when the cancel flag stopped an operation part-way.
constexpr int CANCELLED = -1;

using CancelFlag = const std::atomic<bool>*;

// Lexical normalisation of an absolute path: "//" and "." collapse, ".." climbs (not
// above the root), no trailing slash except for "/" itself. nullopt for a relative path
// or one holding a NUL character.
std::optional<std::string> normalize(const std::string& path);
// Whether `path` is `root` or lies below it (both normalised).
bool isWithin(const std::string& path, const std::string& root);
std::string joinPath(const std::string& dir, const std::string& name);
std::string parentPath(const std::string& path);

// Percent-encodes everything but unreserved URL characters and "/".
std::string encodeURLPath(const std::string& path);
// nullopt for a bad escape or an encoded NUL.
std::optional<std::string> decodeURLPath(const std::string& text);

int listDirectory(const std::string& dir, std::vector<std::string>& names);
int createDirectories(const std::string& path);
int deleteFile(const std::string& path);
int deleteDirectory(const std::string& path, bool contents, CancelFlag cancel);
int copy(const std::string& from, const std::string& to, bool overwrite, CancelFlag cancel);
int move(const std::string& from, const std::string& to, bool overwrite, CancelFlag cancel);
// Moves into the trash folder (holding "files" and "info") with a restore record.
int moveToTrash(const std::string& path, const std::string& trashDir, CancelFlag cancel);

// What a read of a file handed in from outside got: its bytes, or why there are none as a
// sentence a window shows ("A named pipe, not a file.").
struct FileRead {
    std::vector<std::uint8_t> bytes;
    std::string failure;
    bool ok() const { return failure.empty(); }
};
// Reads a regular file whole, or its first `mostBytes` when `headOnly`. Anything else is
// refused before a byte is read: a named pipe (never waited on: the open does not block), a
// device, a socket, a folder. A whole read larger than `mostBytes` fails at the bound, also
// where the size the system reports is 0 (the files of /proc). Blocking: call it off the
// main thread.
FileRead readRegularFile(const std::string& path, std::uint64_t mostBytes, bool headOnly = false);
// The same checks without reading: empty when `path` is a regular file that opens for reading.
std::string regularFileFailure(const std::string& path);
// Whether a rename of `from` into `folder` can work: one device and one mount of it (a
// folder bound from elsewhere on the same disk has its device, yet a rename onto it fails
// as across devices). True where either cannot be looked at: the rename then says why.
bool renameReaches(const std::string& from, const std::string& folder);

}  // namespace aeris::fileOps
