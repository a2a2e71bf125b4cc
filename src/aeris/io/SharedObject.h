#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/Value.h"

namespace aeris {

// The local shared store: named, persistent data objects of the application, kept under
// the storage folder (File::applicationStoragePath()/"SharedObjects").
//
// getLocal gives the same object for the same name all through a run. data() is a map
// (with the language's reference semantics) holding Booleans, numbers, texts, arrays,
// maps, XML and byte arrays; flush() writes it at once, and flushAll() at the end of a
// run writes every store opened, as the runtime does when it exits. A write builds a new
// file beside the old one and renames it into place, so a crash leaves the previous
// store readable. A store file that cannot be read back (damaged, written by something
// else, or holding a container inside itself) reads as empty with a warning; the
// damaged file is kept beside it with the ending ".damaged".
//
// Main thread only.
class SharedObject : public EventDispatcher {
public:
    static constexpr const char* FLUSHED = "flushed";
    static constexpr const char* PENDING = "pending";
    static constexpr unsigned AMF3 = 3;

    // Names and local paths may not hold '/', '\\', NUL or the runtime's reserved
    // characters (~%&;:"',<>?# and blanks); a local path is a "/"-separated list of such
    // names. Anything else raises Error #2134.
    static std::shared_ptr<SharedObject> getLocal(const std::string& name, const std::string& localPath = "",
                                                  bool secure = false);
    // Writes every store this run has opened; failures are logged, not raised.
    static void flushAll();
    // Forgets every open store without writing, as the end of a crashed run does.
    static void resetForTesting();

    static unsigned defaultObjectEncoding() { return AMF3; }
    unsigned objectEncoding() const { return AMF3; }

    Value& data() { return data_; }
    const Value& data() const { return data_; }

    // Writes the data now. Returns FLUSHED; a failed write, or data holding a container
    // inside itself, raises Error #2130 and leaves the stored copy as it was.
    std::string flush(int minDiskSpace = 0);
    // Empties the data and removes the stored copy.
    void clear();
    // Writes the data and forgets the object: the next getLocal reads the store afresh.
    void close();
    // Bytes the data takes when stored; Error for data that holds itself.
    std::size_t size() const;

    const std::filesystem::path& filePath() const { return path_; }
    std::string className() const override { return "SharedObject"; }

private:
    struct Key {
        explicit Key() = default;
    };

public:
    // Only getLocal can call this.
    SharedObject(Key, std::filesystem::path path, std::string name);

private:
    void load();

    std::filesystem::path path_;
    std::string name_;
    Value data_;
    // The file's bytes as this store last read or wrote them; none when not known.
    std::optional<std::string> onDisk_;
};

}  // namespace aeris
