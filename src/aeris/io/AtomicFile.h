#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Whole-file reads and crash-safe replacement for the stores kept under the storage
// folder. A replacement writes a private temporary file beside the target, syncs it and
// renames it over the target, so a crash at any point leaves the old or the new content,
// never a mixture.
namespace aeris::atomicFile {

// Throws IOError with the runtime's file error id on failure; the target is untouched.
// What an earlier replacement of `path` killed before its rename left beside it goes first.
void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// Creates the file with exactly `bytes` unless something exists at `path` already (then
// false, nothing changed). The content is written and synced under a temporary name and
// linked into place, so nobody ever sees the file partly written. Errors throw as write.
bool create(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// Creates a file of exactly `bytes` in `folder` under the first of nameFor(0), nameFor(1),
// ... (`tries` of them) that is free, written as create writes and linked in only where the
// name is free, so that writers at once each keep a name of their own. The path made;
// errors throw as write (EEXIST once every name was taken).
std::filesystem::path createFirstFree(const std::filesystem::path& folder,
                                      const std::function<std::string(int)>& nameFor, int tries, std::string_view bytes,
                                      mode_t mode = 0644);

// Creates `path` as a copy of the regular file `source` (with its mode) unless something
// exists at `path` already (then false, nothing changed); written as create writes, so a
// copy that fails halfway leaves nothing. Errors throw as write.
bool copyNew(const std::filesystem::path& source, const std::filesystem::path& path);

// Replaces `path` with a copy of `source` (given `mode`) as write replaces a file.
void copyOver(const std::filesystem::path& source, const std::filesystem::path& path, mode_t mode = 0600);

// The whole content, or nullopt when the file does not exist. Other errors throw.
std::optional<std::string> read(const std::filesystem::path& path);

// Creates the folder and its parents with owner-only access where they are new.
void makePrivateDirectories(const std::filesystem::path& dir);

// Replaces the folder `target` with one that `fill` writes: fill works on a private hidden
// folder beside the target, which takes the target's place only when fill returned (as
// replaceEntry puts it), so a failure (whatever fill raises, or IOError) leaves the old
// folder as it was, and a kill at any point the old or the new one (sweep finishes what a
// file system without an exchange left).
void replaceFolder(const std::filesystem::path& target, const std::function<void(const std::filesystem::path&)>& fill);

// Puts the entry `source` (a file or a folder, on the target's file system) in the place of
// `target`, whatever stands there, the old one going only once the new one is in: in one
// step where the file system can exchange two names, else with the old one aside under a
// hidden name until the new one is in. Errors throw as write; the target is then as it was.
void replaceEntry(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes a file or a folder tree as one step for those who look: it leaves its name at
// once, and what a kill leaves of it is hidden until sweep takes it. Errors throw as write.
void removeEntry(const std::filesystem::path& path);

// What killed writers left in `folder`: their hidden temporaries and work folders go, an
// old entry a replacement had put aside goes back under its name where that is empty (else
// it goes). Entries a live writer holds stay. For start-up, on the folders the program writes.
void sweep(const std::filesystem::path& folder);

// The temporaries that writes of `path` killed before their rename left beside it (only
// those: the folder may be the user's, where nothing else is ours to sweep).
void sweepTemporariesOf(const std::filesystem::path& path);

// Test hook: replaceEntry acts as on a file system without an exchange of names.
void withoutExchangeForTesting(bool without);

// Test hook: the next write stops after `bytes` bytes of the temporary file, leaving it
// behind as a killed process would, and throws.
void failNextWriteAfterForTesting(std::size_t bytes);

}  // namespace aeris::atomicFile
