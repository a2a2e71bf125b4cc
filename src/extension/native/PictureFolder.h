#pragma once

// The desktop's photo library: the pictures folder (XDG_PICTURES_DIR) seen as groups of
// photos. The whole folder is the library group, each subfolder an album, each capture
// day an event, the application's own subfolder the saved photos; faces and photo
// streams are always empty. Photos are the JPEG, PNG, GIF and BMP files below, found by
// their first bytes; their ids are file URLs. Symbolic links to folders are not followed,
// so a link loop lists nothing twice.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace extension::native {

inline constexpr const char* kSavedPhotosFolderName = "Lumora";

// The library's group types (the node kinds of the same groups).
inline constexpr int kPhotoGroupLibrary = 1;
inline constexpr int kPhotoGroupAlbum = 2;
inline constexpr int kPhotoGroupEvent = 4;
inline constexpr int kPhotoGroupFaces = 8;
inline constexpr int kPhotoGroupSaved = 16;
inline constexpr int kPhotoGroupStream = 32;

// Error codes of the library (the JSON error text's "code").
inline constexpr int kPhotoErrorFolderUnreadable = -3100;
inline constexpr int kPhotoErrorUnreadable = -3101;
inline constexpr int kPhotoErrorWrite = -3102;

struct PhotoFailure {
    int code = 0;
    std::string description;
};

struct PhotoGroup {
    std::string id;     // a file URL; an event's ends in "#YYYY-MM-DD"
    std::string name;
    int type = 0;
    std::filesystem::path folder;  // albums, the library and the saved photos
    std::string day;               // events
};

// What the first bytes of a picture file say.
struct PhotoFileFacts {
    int exifOrientation = 0;        // 1-8 from a JPEG's EXIF, 0 when there is none
    std::optional<std::tm> taken;   // EXIF DateTimeOriginal
};

class PictureFolder {
public:
    explicit PictureFolder(std::filesystem::path root);

    // XDG_PICTURES_DIR, else the user's user-dirs.dirs entry, else ~/Pictures.
    static std::filesystem::path picturesRoot();
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path savedPhotosFolder() const { return root_ / kSavedPhotosFolderName; }

    // A failure when the folder cannot be read by this user.
    std::optional<PhotoFailure> checkAccess() const;
    // Lists the groups of the types (a mask), in library order; `each` answers false to
    // stop. A failure when the folder cannot be read.
    std::optional<PhotoFailure> listGroups(int types, const std::function<bool(const PhotoGroup&)>& each) const;
    // The group's photo ids, newest first.
    std::vector<std::string> listPhotos(const PhotoGroup& group) const;

    // The file an id names, when it is a file URL of a picture inside the folder.
    std::optional<std::filesystem::path> fileForId(const std::string& id) const;

    static std::string fileURL(const std::filesystem::path& absolute);
    static std::optional<std::filesystem::path> pathOfFileURL(const std::string& url);

private:
    struct Photo {
        std::filesystem::path path;
        std::time_t when = 0;
        std::string day;
    };
    std::vector<Photo> photosBelow(const std::filesystem::path& folder) const;

    std::filesystem::path root_;
};

// JPEG, PNG, GIF or BMP by the first bytes.
bool looksLikePicture(const std::uint8_t* bytes, std::size_t size);
// The EXIF facts of a JPEG file's first bytes (bounds-checked; damaged data gives none).
PhotoFileFacts readPhotoFileFacts(const std::uint8_t* bytes, std::size_t size);
// EXIF orientation 1-8 as the library's 0-7 (0 up, 1 down, 2 left, 3 right, 4-7 mirrored);
// 0 for anything else.
int libraryOrientation(int exifOrientation);

}  // namespace extension::native
