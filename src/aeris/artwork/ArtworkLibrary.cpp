/*
 * Turns clip ids into MovieClips, keeping the parsed documents in a map keyed by id. A request
 * checks the id, takes the document from the map or loads it from the folder, then builds the clip
 * from its data. Clips that refer to other files come back through the same path by a factory that
 * carries the nesting depth.
 */
#include "aeris/artwork/ArtworkLibrary.h"

#include <algorithm>

#include "aeris/artwork/ArtworkDocument.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/io/File.h"

namespace aeris {

namespace {

// The clip asked for is depth 0, so depths 0 to 32 are made and a request at 33 gets null. This
// ends the chain when two files name each other.
constexpr int kMaxNesting = 32;

std::shared_ptr<ArtworkLibrary>& slot() {
    static std::shared_ptr<ArtworkLibrary> library;
    return library;
}

}  // namespace

std::shared_ptr<ArtworkLibrary> ArtworkLibrary::instance() {
    auto& s = slot();
    if (!s) s = std::make_shared<ArtworkLibrary>(File::applicationDirectoryPath() / "resource" / "artwork");
    return s;
}

void ArtworkLibrary::setInstance(std::shared_ptr<ArtworkLibrary> library) { slot() = std::move(library); }

ArtworkLibrary::ArtworkLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool ArtworkLibrary::isValidId(const std::string& id) {
    if (id.empty() || id.size() > 200 || id[0] == '.') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

bool ArtworkLibrary::hasClip(const std::string& id) const {
    if (!isValidId(id)) return false;
    // A document once read stands for its file (it is never read again): a clip made again,
    // as every button makes its face, asks the file system nothing.
    if (documents_.count(id)) return true;
    std::error_code ec;
    // With the error code, a failed lookup counts as no clip instead of throwing.
    return std::filesystem::is_regular_file(folder_ / (id + ".svg"), ec);
}

std::vector<std::string> ArtworkLibrary::clipIds() const {
    std::vector<std::string> ids;
    std::error_code ec;
    // A folder that cannot be opened gives the end iterator, hence an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".svg") continue;
        // Only the last extension goes: "a.b.svg" gives "a.b", which hasClip maps back to the same
        // file.
        std::string id = entry.path().stem().string();
        if (isValidId(id)) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::shared_ptr<const ArtworkDocument> ArtworkLibrary::document(const std::string& id) {
    if (auto it = documents_.find(id); it != documents_.end()) return it->second;
    if (!hasClip(id)) throw ArgumentError("no artwork clip \"" + id + "\" in " + folder_.string());
    auto doc = ArtworkDocument::load(id, folder_ / (id + ".svg"));
    // Stored only once load has returned, so a file that raised is read again on the next request.
    documents_[id] = doc;
    return doc;
}

std::shared_ptr<MovieClip> ArtworkLibrary::createClip(const std::string& id) { return createNested(id, 0); }

std::shared_ptr<MovieClip> ArtworkLibrary::createNested(const std::string& id, int depth) {
    if (depth > kMaxNesting || !hasClip(id)) return nullptr;
    auto doc = document(id);
    // Held weakly, so clips do not keep the library alive; once it is gone the factory returns
    // null. A library not owned by a shared_ptr passes an empty factory.
    std::weak_ptr<ArtworkLibrary> weak = weak_from_this();
    MovieClip::ClipFactory factory;
    if (!weak.expired())
        factory = [weak, depth](const std::string& other) -> std::shared_ptr<MovieClip> {
            auto library = weak.lock();
            return library ? library->createNested(other, depth + 1) : nullptr;
        };
    return MovieClip::create(doc->clip(), id, std::move(factory));
}

}  // namespace aeris
