#pragma once

// The metadata of an image being saved, in the layout of image property dictionaries:
// sub-dictionaries "{Exif}", "{TIFF}", "{PNG}", "{IPTC}" and "{GPS}" made on first write,
// the orientation at the top level. Written into the file it describes as EXIF (a JPEG,
// through the EXIF writer) or as PNG text chunks.

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace extension::native {

inline constexpr const char* kMetaExif = "{Exif}";
inline constexpr const char* kMetaTIFF = "{TIFF}";
inline constexpr const char* kMetaPNG = "{PNG}";
inline constexpr const char* kMetaIPTC = "{IPTC}";
inline constexpr const char* kMetaGPS = "{GPS}";

struct GeoLocation {
    double latitude = 0, longitude = 0, altitude = 0, horizontalAccuracy = 0;
    std::time_t timestamp = 0;
};

class ImageMetadata {
public:
    using Item = std::variant<std::string, double, std::int64_t, std::vector<std::string>>;
    using Dictionary = std::map<std::string, Item>;

    // The sub-dictionary under the key, made when missing.
    Dictionary& dictionaryForKey(const std::string& key);
    const Dictionary* find(const std::string& key) const;

    void setUserComment(const std::string& comment);
    void setDateOriginal(std::time_t when);
    void setDateDigitized(std::time_t when);
    void setMake(const std::optional<std::string>& make, const std::optional<std::string>& model,
                 const std::optional<std::string>& software);
    void setDescription(const std::string& description);
    void setTitle(const std::string& title);
    void setKeywords(const std::vector<std::string>& keywords);
    void setDigitalZoom(float ratio);
    // The library's orientation 0-7 as EXIF 1-8 (others 1).
    void setImageOrientation(int orientation);
    void setLocation(const GeoLocation& location);
    void setHeading(double trueHeading);
    std::optional<GeoLocation> location() const;
    double trueHeading() const;
    std::optional<std::int64_t> orientation() const { return orientation_; }

    // The bytes with this metadata written in; empty when they are neither JPEG nor PNG or
    // are damaged. A JPEG's own EXIF segment is replaced; its orientation is kept unless
    // this metadata sets one.
    std::vector<std::uint8_t> writeInto(const std::vector<std::uint8_t>& image) const;

private:
    std::vector<std::uint8_t> writeJPEG(const std::vector<std::uint8_t>& image) const;
    std::vector<std::uint8_t> writePNG(const std::vector<std::uint8_t>& image) const;
    std::string text(const char* dictionary, const char* key) const;

    std::map<std::string, Dictionary> dictionaries_;
    std::optional<std::int64_t> orientation_;
};

// The product's full name, the software of saved images.
inline constexpr const char* kSavedImageSoftware = "Orvane\xC2\xAE Pictorix\xC2\xAE Go";

}  // namespace extension::native
