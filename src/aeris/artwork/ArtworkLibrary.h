#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace aeris {

class ArtworkDocument;
class MovieClip;

// The artwork clips of a folder: one SVG file per clip, named <clip id>.svg (the format
// is described in ArtworkDocument.h and resource/artwork/README.md). This is where code
// asks for a clip by id, as the runtime's class lookup hands out symbol classes: a
// missing id gives null. Documents are read once and shared by every clip made from them.
//
// Clip ids are names, not paths: letters, digits, "_", "-" and "." (not leading), so an
// id from a layout file can never reach outside the folder.
//
// Main thread only.
class ArtworkLibrary : public std::enable_shared_from_this<ArtworkLibrary> {
public:
    // The application's library: resource/artwork under the application folder.
    static std::shared_ptr<ArtworkLibrary> instance();
    // Null puts back the application's library (tests use folders of their own).
    static void setInstance(std::shared_ptr<ArtworkLibrary> library);

    explicit ArtworkLibrary(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }
    static bool isValidId(const std::string& id);
    bool hasClip(const std::string& id) const;
    // The clip ids present, sorted.
    std::vector<std::string> clipIds() const;

    // The artwork of a clip. Raises ArgumentError for an unknown id or a file that cannot
    // be read as artwork.
    std::shared_ptr<const ArtworkDocument> document(const std::string& id);
    // A new clip on its first frame; null for an id the library does not have. A damaged
    // file raises ArgumentError. Clips taken from other files nest at most 32 deep.
    std::shared_ptr<MovieClip> createClip(const std::string& id);

private:
    std::shared_ptr<MovieClip> createNested(const std::string& id, int depth);

    std::filesystem::path folder_;
    std::map<std::string, std::shared_ptr<const ArtworkDocument>> documents_;
};

}  // namespace aeris
