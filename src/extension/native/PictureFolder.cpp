/*
 * Presents the image files below one root folder as a photo library with groups (whole library,
 * albums, days, saved photos) and photos named by file URL. Listing walks the disk anew each time:
 * every regular file is judged by its first bytes, and its capture time and day come from EXIF
 * data or else the modification time. listGroups hands out groups whose folder and day fields
 * listPhotos later uses to choose photos. fileURL and pathOfFileURL convert between paths and ids,
 * and fileForId turns an id back into a file only if it lies under the root.
 */
#include "extension/native/PictureFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

namespace extension::native {

namespace fs = std::filesystem;

namespace {

std::uint16_t get16(const std::uint8_t* p, bool big) { return big ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]); }
// The bytes are widened before shifting, because a byte of 0x80 or more shifted by 24 as a plain
// int would reach the sign bit. Callers check that four bytes are there.
std::uint32_t get32(const std::uint8_t* p, bool big) {
    return big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
               : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// One directory of a TIFF block: calls `each(tag, type, count, valueField)`.
template <class F>
void forEachEntry(const std::uint8_t* tiff, std::size_t size, std::uint32_t offset, bool big, F each) {
    // Offsets come from the file: sums in size_t so one near 4 GiB cannot wrap past the check.
    if (std::size_t(offset) + 2 > size) return;
    const std::uint16_t n = get16(tiff + offset, big);
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::size_t at = offset + 2 + std::size_t(i) * 12;
        // A directory cut short ends the walk, but entries already handed to the callback keep
        // their effect.
        if (at + 12 > size) return;
        // The callback gets the offset of the value field, not a value, since the type decides
        // whether to read 16 bits, 32 bits or an offset from it.
        each(get16(tiff + at, big), get16(tiff + at + 2, big), get32(tiff + at + 4, big), at + 8);
    }
}

// Works in two passes: the first directory yields the orientation and the offset of the Exif
// directory, the second yields the capture time. All offsets count from the start of the TIFF
// block, so `tiff` must point at its byte order mark.
void readTiff(const std::uint8_t* tiff, std::size_t size, PhotoFileFacts& facts) {
    if (size < 8) return;
    bool big;
    if (tiff[0] == 'M' && tiff[1] == 'M') big = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I') big = false;
    else return;
    if (get16(tiff + 2, big) != 42) return;
    std::uint32_t exifOffset = 0;
    forEachEntry(tiff, size, get32(tiff + 4, big), big, [&](auto tag, auto type, auto count, std::size_t field) {
        if (tag == 0x0112 && type == 3 && count == 1) {
            // A 16-bit value fills the first two bytes of the field in either byte order.
            // Big-endian 00 06 00 00 is 6 here, while get32 would give 393216.
            const int value = get16(tiff + field, big);
            if (value >= 1 && value <= 8) facts.exifOrientation = value;
        } else if (tag == 0x8769 && (type == 4 || type == 13)) {
            exifOffset = get32(tiff + field, big);
        }
    });
    if (!exifOffset) return;
    forEachEntry(tiff, size, exifOffset, big, [&](auto tag, auto type, auto count, std::size_t field) {
        // The text is 19 characters, as in "2021:05:09 14:03:20", too long for the four-byte
        // field, which therefore holds its offset.
        if (tag != 0x9003 || type != 2 || count < 19) return;
        const std::uint32_t at = get32(tiff + field, big);
        if (std::size_t(at) + 19 > size) return;
        std::tm t{};
        char text[20];
        std::memcpy(text, tiff + at, 19);
        text[19] = 0;
        if (std::sscanf(text, "%4d:%2d:%2d %2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                        &t.tm_sec) != 6)
            return;
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        // Minus one lets mktime work out whether daylight saving applied, as the text does not
        // say.
        t.tm_isdst = -1;
        facts.taken = t;
    });
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Uses local time, as mktime does for capture times, so a photo's day agrees with the date in its
// EXIF text.
std::string dayOf(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

// Read and search permission of this user on the folder, from its mode bits: a private
// folder of another user is refused even where the process could read it anyway.
bool userMayRead(const fs::path& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const mode_t need = S_IRUSR | S_IXUSR;
    // The owner is judged by the owner bits alone, so a folder of mode 0077 is refused to its
    // owner.
    if (st.st_uid == geteuid()) return (st.st_mode & need) == need;
    const mode_t needOther = S_IROTH | S_IXOTH;
    if ((st.st_mode & needOther) == needOther) return true;
    if (st.st_gid == getegid()) return (st.st_mode & (S_IRGRP | S_IXGRP)) == (S_IRGRP | S_IXGRP);
    return false;
}

}  // namespace

// Each test checks the length first, so a file that could not be opened (n is 0) is no picture and
// its unfilled buffer is not read.
bool looksLikePicture(const std::uint8_t* b, std::size_t n) {
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return true;
    if (n >= 4 && std::memcmp(b, "GIF8", 4) == 0) return true;
    return n >= 2 && b[0] == 'B' && b[1] == 'M';
}

// Walks the JPEG segments up to the Exif one. Other formats, and files without Exif data, return
// the default facts.
PhotoFileFacts readPhotoFileFacts(const std::uint8_t* b, std::size_t n) {
    PhotoFileFacts facts;
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return facts;
    std::size_t at = 2;
    while (at + 4 <= n) {
        if (b[at] != 0xFF) return facts;
        const std::uint8_t marker = b[at + 1];
        // These markers stand alone with no length after them, so only their two bytes are
        // skipped.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        // After the start of scan comes compressed data, which cannot be walked as segments.
        if (marker == 0xDA || marker == 0xD9) return facts;
        const std::size_t length = std::size_t(b[at + 2]) << 8 | b[at + 3];
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next marker at 20. One that runs past the buffer ends the walk.
        if (length < 2 || at + 2 + length > n) return facts;
        // The same marker also carries XMP data, which fails this comparison and is skipped. The 8
        // covers the length field and the six-byte signature, hence the TIFF block at offset 10
        // with length - 8 bytes.
        if (marker == 0xE1 && length >= 8 && std::memcmp(b + at + 4, "Exif\0\0", 6) == 0) {
            readTiff(b + at + 10, length - 8, facts);
            return facts;
        }
        at += 2 + length;
    }
    return facts;
}

int libraryOrientation(int exif) {
    // Indexed by the EXIF value, with slot 0 as filler. EXIF 5 to 8 give 6, 3, 7 and 2, the
    // quarter-turned forms.
    static constexpr int map[9] = {0, 0, 4, 1, 5, 6, 3, 7, 2};
    return exif >= 1 && exif <= 8 ? map[exif] : 0;
}

PictureFolder::PictureFolder(fs::path root) : root_(std::move(root)) {}

// The environment variable wins, then the first usable line of user-dirs.dirs, then "Pictures" in
// the home folder. A missing file simply yields no lines.
fs::path PictureFolder::picturesRoot() {
    if (const char* dir = std::getenv("XDG_PICTURES_DIR"); dir && *dir) return dir;
    const char* home = std::getenv("HOME");
    const fs::path homeDir = home && *home ? home : "/";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::ifstream dirs((config && *config ? fs::path(config) : homeDir / ".config") / "user-dirs.dirs");
    for (std::string line; std::getline(dirs, line);) {
        const std::string key = "XDG_PICTURES_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // The slash after $HOME is dropped because joining an absolute path would replace homeDir:
        // "$HOME/Photos" appends just "Photos".
        if (value.rfind("$HOME", 0) == 0) return homeDir / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return homeDir / "Pictures";
}

std::optional<PhotoFailure> PictureFolder::checkAccess() const {
    std::error_code error;
    if (!fs::exists(root_, error)) return std::nullopt;  // no folder yet: an empty library
    if (!userMayRead(root_)) return PhotoFailure{kPhotoErrorFolderUnreadable, "The pictures folder cannot be read"};
    return std::nullopt;
}

std::string PictureFolder::fileURL(const fs::path& absolute) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // Unsigned bytes keep isalnum defined and the hex index in range above 127; the UTF-8 bytes C3
    // A9 become %C3%A9.
    for (unsigned char c : absolute.string()) {
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<fs::path> PictureFolder::pathOfFileURL(const std::string& url) {
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) != 0 || url.size() == scheme.size() || url[scheme.size()] != '/')
        return std::nullopt;
    std::string path;
    for (std::size_t i = scheme.size(); i < url.size(); ++i) {
        if (url[i] == '%') {
            if (i + 2 >= url.size()) return std::nullopt;
            const int hi = hexDigit(url[i + 1]), lo = hexDigit(url[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            const char c = char(hi << 4 | lo);
            // A zero byte would end the path early once it is used as a C string.
            if (c == 0) return std::nullopt;
            path += c;
            i += 2;
        } else if (url[i] == '?' || url[i] == '#') {
            // fileURL escapes both characters, so a bare one is no part of a path; this also
            // refuses the "#day" ids of event groups.
            return std::nullopt;
        } else {
            path += url[i];
        }
    }
    return fs::path(path);
}

std::optional<fs::path> PictureFolder::fileForId(const std::string& id) const {
    const auto path = pathOfFileURL(id);
    if (!path) return std::nullopt;
    std::error_code error;
    // Both sides are resolved before comparing, so links and ".." cannot hide the real place. With
    // root /p, /p/../etc/x resolves to /etc/x, whose relative path starts with ".." and is
    // refused.
    const fs::path real = fs::canonical(*path, error);
    if (error) return std::nullopt;
    const fs::path base = fs::canonical(root_, error);
    if (error) return std::nullopt;
    const auto rel = real.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    if (!fs::is_regular_file(real, error)) return std::nullopt;
    return real;
}

std::vector<PictureFolder::Photo> PictureFolder::photosBelow(const fs::path& folder) const {
    std::vector<Photo> photos;
    std::error_code error;
    if (!userMayRead(folder)) return photos;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end; it.increment(error)) {
        const auto& entry = *it;
        // Linked folders need no check here, since the iterator does not descend into them by
        // default.
        if (entry.is_directory(error) && !entry.is_symlink(error) && !userMayRead(entry.path())) {
            it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(error)) continue;
        std::uint8_t head[65536];
        std::size_t n = 0;
        if (FILE* file = std::fopen(entry.path().c_str(), "rb")) {
            n = std::fread(head, 1, sizeof head, file);
            std::fclose(file);
        }
        if (!looksLikePicture(head, n)) continue;
        Photo photo{entry.path(), 0, {}};
        const PhotoFileFacts facts = readPhotoFileFacts(head, n);
        if (facts.taken) {
            // mktime normalises its argument in place, so it gets a copy.
            std::tm t = *facts.taken;
            photo.when = std::mktime(&t);
        } else {
            struct stat st {};
            if (stat(entry.path().c_str(), &st) == 0) photo.when = st.st_mtime;
        }
        photo.day = dayOf(photo.when);
        photos.push_back(std::move(photo));
    }
    // Library order: oldest first; listings turn it round.
    std::sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) {
        // Equal times sort by path descending, so that the reversed listing shows them ascending:
        // b.jpg, a.jpg here becomes a.jpg, b.jpg there.
        return a.when != b.when ? a.when < b.when : a.path > b.path;
    });
    return photos;
}

// An empty result means either that all groups were delivered or that `each` returned false to
// stop early; only denied access gives a failure.
std::optional<PhotoFailure> PictureFolder::listGroups(int types, const std::function<bool(const PhotoGroup&)>& each) const {
    if (auto failure = checkAccess()) return failure;
    std::error_code error;
    const bool exists = fs::exists(root_, error);
    if (types & kPhotoGroupLibrary) {
        if (!each(PhotoGroup{fileURL(root_), root_.filename().string(), kPhotoGroupLibrary, root_, {}})) return std::nullopt;
    }
    if ((types & kPhotoGroupAlbum) && exists) {
        std::vector<fs::path> albums;
        // The saved photos folder is left out because it has a group of its own below.
        for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error))
            if (it->is_directory(error) && !it->is_symlink(error) && it->path().filename() != kSavedPhotosFolderName)
                albums.push_back(it->path());
        std::sort(albums.begin(), albums.end());
        for (const auto& album : albums)
            if (!each(PhotoGroup{fileURL(album), album.filename().string(), kPhotoGroupAlbum, album, {}}))
                return std::nullopt;
    }
    if ((types & kPhotoGroupEvent) && exists) {
        // The map merges photos of one day, and its text order on year-month-day keys is also date
        // order, oldest first.
        std::map<std::string, int> days;
        for (const auto& photo : photosBelow(root_)) ++days[photo.day];
        for (const auto& [day, count] : days)
            if (!each(PhotoGroup{fileURL(root_) + "#" + day, day, kPhotoGroupEvent, root_, day})) return std::nullopt;
    }
    if (types & kPhotoGroupSaved) {
        const fs::path saved = savedPhotosFolder();
        if (!each(PhotoGroup{fileURL(saved), kSavedPhotosFolderName, kPhotoGroupSaved, saved, {}})) return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> PictureFolder::listPhotos(const PhotoGroup& group) const {
    std::vector<std::string> ids;
    std::error_code error;
    if (group.folder.empty() || !fs::exists(group.folder, error)) return ids;
    const auto photos = photosBelow(group.folder);
    // Walks the oldest-first list backwards, giving newest first. An empty day takes every photo
    // below the folder.
    for (auto it = photos.rbegin(); it != photos.rend(); ++it)
        if (group.day.empty() || it->day == group.day) ids.push_back(fileURL(it->path));
    return ids;
}

}  // namespace extension::native
