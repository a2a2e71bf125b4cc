#include "extension/native/ImageMetadata.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "extension/native/ExifWriter.h"
#include "extension/native/PictureFolder.h"

namespace extension::native {

namespace {

std::string exifDate(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &t);
    return text;
}

std::string pngDate(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    char text[64];
    std::strftime(text, sizeof text, "%d %b %Y %H:%M:%S %Z", &t);
    return text;
}

// Bytes as a JSON string the EXIF writer's reader turns back into exactly these bytes.
std::string jsonBytes(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == '"' || c == '\\') {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string entry(int tag, int format, std::size_t comps, const std::string& data) {
    return "{\"tag\":" + std::to_string(tag) + ",\"format\":" + std::to_string(format) +
           ",\"comps\":" + std::to_string(comps) + ",\"data\":" + data + "}";
}

std::string asciiEntry(int tag, const std::string& text) {
    std::string bytes = text;
    bytes.push_back('\0');
    return entry(tag, 2, bytes.size(), jsonBytes(bytes));
}

// UTF-8 to UTF-16LE with a terminating zero (the XP text tags).
std::string utf16le(const std::string& utf8) {
    std::string out;
    auto put = [&out](unsigned unit) {
        out += char(unit & 255);
        out += char(unit >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        unsigned code = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) code = c & (0x3F >> extra);
        ++i;
        for (; extra > 0 && i < utf8.size(); --extra, ++i) code = code << 6 | (utf8[i] & 0x3F);
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 | (code >> 10));
            put(0xDC00 | (code & 0x3FF));
        } else {
            put(code);
        }
    }
    put(0);
    return out;
}

void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::string& data) {
    const std::uint32_t n = std::uint32_t(data.size());
    for (int s : {24, 16, 8, 0}) out.push_back(std::uint8_t(n >> s));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    for (int s : {24, 16, 8, 0}) out.push_back(std::uint8_t(crc >> s));
}

std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

}  // namespace

ImageMetadata::Dictionary& ImageMetadata::dictionaryForKey(const std::string& key) { return dictionaries_[key]; }

const ImageMetadata::Dictionary* ImageMetadata::find(const std::string& key) const {
    const auto found = dictionaries_.find(key);
    return found == dictionaries_.end() ? nullptr : &found->second;
}

void ImageMetadata::setUserComment(const std::string& comment) { dictionaryForKey(kMetaExif)["UserComment"] = comment; }

void ImageMetadata::setDateOriginal(std::time_t when) {
    dictionaryForKey(kMetaExif)["DateTimeOriginal"] = exifDate(when);
    dictionaryForKey(kMetaTIFF)["DateTime"] = exifDate(when);
    dictionaryForKey(kMetaPNG)["CreationTime"] = pngDate(when);
}

void ImageMetadata::setDateDigitized(std::time_t when) { dictionaryForKey(kMetaExif)["DateTimeDigitized"] = exifDate(when); }

void ImageMetadata::setMake(const std::optional<std::string>& make, const std::optional<std::string>& model,
                            const std::optional<std::string>& software) {
    if (make) dictionaryForKey(kMetaTIFF)["Make"] = *make;
    if (model) dictionaryForKey(kMetaTIFF)["Model"] = *model;
    if (software) {
        dictionaryForKey(kMetaTIFF)["Software"] = *software;
        dictionaryForKey(kMetaPNG)["Software"] = *software;
    }
}

void ImageMetadata::setDescription(const std::string& description) {
    dictionaryForKey(kMetaTIFF)["ImageDescription"] = description;
    dictionaryForKey(kMetaPNG)["Description"] = description;
}

void ImageMetadata::setTitle(const std::string& title) { dictionaryForKey(kMetaPNG)["Title"] = title; }

void ImageMetadata::setKeywords(const std::vector<std::string>& keywords) { dictionaryForKey(kMetaIPTC)["Keywords"] = keywords; }

void ImageMetadata::setDigitalZoom(float ratio) { dictionaryForKey(kMetaExif)["DigitalZoomRatio"] = double(ratio); }

void ImageMetadata::setImageOrientation(int orientation) {
    static constexpr int exif[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    orientation_ = orientation >= 0 && orientation < 8 ? exif[orientation] : 1;
}

void ImageMetadata::setLocation(const GeoLocation& location) {
    Dictionary gps = dictionaries_[kMetaGPS];
    gps["TimeStamp"] = std::int64_t(location.timestamp);
    gps["LatitudeRef"] = std::string(location.latitude < 0 ? "S" : "N");
    gps["Latitude"] = double(float(std::fabs(location.latitude)));
    gps["LongitudeRef"] = std::string(location.longitude < 0 ? "W" : "E");
    gps["Longitude"] = double(float(std::fabs(location.longitude)));
    gps["DOP"] = double(float(location.horizontalAccuracy));
    gps["Altitude"] = double(float(location.altitude));
    dictionaries_[kMetaGPS] = std::move(gps);
}

void ImageMetadata::setHeading(double trueHeading) {
    Dictionary gps = dictionaries_[kMetaGPS];
    gps["ImgDirectionRef"] = std::string("T");
    gps["ImgDirection"] = double(float(trueHeading));
    dictionaries_[kMetaGPS] = std::move(gps);
}

std::optional<GeoLocation> ImageMetadata::location() const {
    const Dictionary* gps = find(kMetaGPS);
    if (!gps) return std::nullopt;
    auto number = [gps](const char* key) {
        const auto found = gps->find(key);
        return found != gps->end() && std::holds_alternative<double>(found->second) ? float(std::get<double>(found->second)) : 0.0f;
    };
    auto ref = [gps](const char* key) {
        const auto found = gps->find(key);
        return found != gps->end() && std::holds_alternative<std::string>(found->second) ? std::get<std::string>(found->second)
                                                                                          : std::string();
    };
    GeoLocation out;
    out.latitude = ref("LatitudeRef") == "S" ? -number("Latitude") : number("Latitude");
    out.longitude = ref("LongitudeRef") == "W" ? -number("Longitude") : number("Longitude");
    return out;
}

double ImageMetadata::trueHeading() const {
    const Dictionary* gps = find(kMetaGPS);
    if (!gps) return 0;
    const auto found = gps->find("ImgDirection");
    return found != gps->end() && std::holds_alternative<double>(found->second) ? std::get<double>(found->second) : 0;
}

std::string ImageMetadata::text(const char* dictionary, const char* key) const {
    const Dictionary* d = find(dictionary);
    if (!d) return {};
    const auto found = d->find(key);
    return found != d->end() && std::holds_alternative<std::string>(found->second) ? std::get<std::string>(found->second)
                                                                                    : std::string();
}

std::vector<std::uint8_t> ImageMetadata::writeInto(const std::vector<std::uint8_t>& image) const {
    if (image.size() >= 3 && image[0] == 0xFF && image[1] == 0xD8 && image[2] == 0xFF) return writeJPEG(image);
    if (image.size() >= 8 && std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return writePNG(image);
    return {};
}

std::vector<std::uint8_t> ImageMetadata::writeJPEG(const std::vector<std::uint8_t>& image) const {
    std::vector<std::string> ifd, sub;
    auto ascii = [](std::vector<std::string>& to, int tag, const std::string& value) {
        if (!value.empty()) to.push_back(asciiEntry(tag, value));
    };
    ascii(ifd, 0x010E, text(kMetaTIFF, "ImageDescription"));
    ascii(ifd, 0x010F, text(kMetaTIFF, "Make"));
    ascii(ifd, 0x0110, text(kMetaTIFF, "Model"));
    // The image's own EXIF segment is replaced below: without an orientation of ours, its
    // orientation stays, or the photo would show turned.
    std::optional<std::int64_t> orientation = orientation_;
    if (!orientation)
        if (const int own = readPhotoFileFacts(image.data(), image.size()).exifOrientation; own != 0) orientation = own;
    if (orientation) ifd.push_back(entry(0x0112, 3, 1, std::to_string(*orientation << 16)));
    ascii(ifd, 0x0131, text(kMetaTIFF, "Software"));
    ascii(ifd, 0x0132, text(kMetaTIFF, "DateTime"));
    if (const std::string title = text(kMetaPNG, "Title"); !title.empty()) {
        const std::string units = utf16le(title);
        ifd.push_back(entry(0x9C9B, 1, units.size(), jsonBytes(units)));
    }
    ascii(sub, 0x9003, text(kMetaExif, "DateTimeOriginal"));
    ascii(sub, 0x9004, text(kMetaExif, "DateTimeDigitized"));
    if (const std::string comment = text(kMetaExif, "UserComment"); !comment.empty()) {
        const std::string bytes = std::string("ASCII\0\0\0", 8) + comment;
        sub.push_back(entry(0x9286, 7, bytes.size(), jsonBytes(bytes)));
    }
    std::string json = "{";
    auto member = [&json](const char* name, const std::string& value) {
        if (json.size() > 1) json += ',';
        json += '"';
        json += name;
        json += "\":";
        json += value;
    };
    for (const auto& e : ifd) member("ifdtag", e);
    for (const auto& e : sub) member("subtag", e);
    json += "}";
    const std::vector<std::uint8_t> segment = ECExifWriter().Build(json);
    if (segment.empty()) return {};
    // SOI, the JFIF segment when there is one, then ours; earlier EXIF segments go.
    std::vector<std::uint8_t> out(image.begin(), image.begin() + 2);
    std::size_t at = 2;
    bool placed = false;
    while (at + 4 <= image.size() && image[at] == 0xFF) {
        const std::uint8_t marker = image[at + 1];
        if (marker == 0xDA || marker < 0xE0 || marker > 0xEF) break;
        const std::size_t length = std::size_t(image[at + 2]) << 8 | image[at + 3];
        if (length < 2 || at + 2 + length > image.size()) return {};
        const bool exif = marker == 0xE1 && length >= 8 && std::memcmp(&image[at + 4], "Exif\0\0", 6) == 0;
        if (marker != 0xE0 && !placed) {
            out.insert(out.end(), segment.begin(), segment.end());
            placed = true;
        }
        if (!exif) out.insert(out.end(), image.begin() + at, image.begin() + at + 2 + length);
        at += 2 + length;
    }
    if (!placed) out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), image.begin() + at, image.end());
    return out;
}

std::vector<std::uint8_t> ImageMetadata::writePNG(const std::vector<std::uint8_t>& image) const {
    // Walk the chunks to IEND; the texts go just before it.
    std::size_t at = 8;
    while (at + 12 <= image.size()) {
        const std::uint32_t length = be32(&image[at]);
        if (length > image.size() - at - 12) return {};
        if (std::memcmp(&image[at + 4], "IEND", 4) == 0) break;
        at += 12 + length;
    }
    if (at + 12 > image.size()) return {};
    std::vector<std::uint8_t> out(image.begin(), image.begin() + at);
    auto put = [&out](const char* keyword, const std::string& value) {
        if (value.empty()) return;
        // iTXt: keyword, 0, no compression, method 0, no language, no translated keyword.
        std::string data = keyword;
        data += std::string("\0\0\0\0\0", 5);
        data += value;
        putChunk(out, "iTXt", data);
    };
    put("Title", text(kMetaPNG, "Title"));
    put("Description", text(kMetaPNG, "Description"));
    put("Software", text(kMetaPNG, "Software"));
    put("Creation Time", text(kMetaPNG, "CreationTime"));
    out.insert(out.end(), image.begin() + at, image.end());
    return out;
}

}  // namespace extension::native
