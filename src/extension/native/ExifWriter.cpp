#include "extension/native/ExifWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "extension/native/ExifJson.h"

namespace extension::native {

namespace {

constexpr std::uint16_t kExifPointerTag = 0x8769;
constexpr std::uint16_t kGpsPointerTag = 0x8825;

struct ExifEntry {
    std::uint16_t tag = 0;
    std::uint16_t format = 0;
    std::uint32_t count = 0;
    std::uint32_t value = 0;
    bool external = false;
    bool pointer = false;  // IFD0's Exif pointer
    std::string_view data;
    std::size_t cost() const { return 12 + data.size(); }
};

// Bytes per value of a TIFF field type: SHORT, LONG, RATIONAL and their signed and
// floating kinds; 1 for bytes, text, undefined data and types the writer does not know.
std::uint32_t typeSize(std::uint16_t format) {
    switch (format) {
        case 3:
        case 8: return 2;
        case 4:
        case 9:
        case 11: return 4;
        case 5:
        case 10:
        case 12: return 8;
        default: return 1;
    }
}

const JsonNode* member(const JsonNode& object, const char* name) {
    for (const JsonNode* n = object.firstChild; n; n = n->next)
        if (n->name && std::strcmp(n->name, name) == 0) return n;
    return nullptr;
}

bool readEntry(const JsonNode& node, ExifEntry& out) {
    if (node.type != JsonNode::Object) return false;
    const JsonNode* tag = member(node, "tag");
    const JsonNode* format = member(node, "format");
    const JsonNode* comps = member(node, "comps");
    const JsonNode* data = member(node, "data");
    if (!tag || !format || !comps || !data) return false;
    if (tag->type != JsonNode::Integer || format->type != JsonNode::Integer || comps->type != JsonNode::Integer)
        return false;
    out.tag = std::uint16_t(tag->integer);
    out.format = std::uint16_t(format->integer);
    out.count = std::uint32_t(comps->integer);
    // The value takes count × the type's size bytes, as readers take them.
    const std::uint64_t bytes = std::uint64_t(out.count) * typeSize(out.format);
    if (data->type == JsonNode::Integer) {
        // The value field itself: a count needing more than its four bytes would make
        // readers take the number for an offset.
        out.value = std::uint32_t(data->integer);
        return bytes <= 4;
    }
    // A string shorter than the value (with its terminator) would be read past.
    if (data->type != JsonNode::String || bytes > data->length + 1) return false;
    if (bytes <= 4) {
        // Readers take up to four bytes from the value field itself, never from an offset.
        for (std::uint32_t i = 0; i < 4; ++i)
            out.value |= std::uint32_t(i < bytes ? static_cast<unsigned char>(data->string[i]) : 0) << (24 - 8 * i);
        return true;
    }
    out.external = true;
    out.data = std::string_view(data->string, std::size_t(bytes));
    return true;
}

void putBe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putBe16(out, v >> 16);
    putBe16(out, v & 0xFFFF);
}

std::size_t dataSize(const std::vector<ExifEntry>& entries) {
    std::size_t d = 0;
    for (const auto& e : entries) d += e.data.size();
    return d;
}

// The bytes a directory takes with its data; the GPS directory only when it has entries.
std::size_t directorySize(const std::vector<ExifEntry>& entries) { return 6 + 12 * entries.size() + dataSize(entries); }

std::size_t segmentSize(const std::vector<ExifEntry>& ifd0, const std::vector<ExifEntry>& sub,
                        const std::vector<ExifEntry>& gps) {
    return 18 + directorySize(ifd0) + directorySize(sub) + (gps.empty() ? 0 : directorySize(gps));
}

// Drops the costliest entry (never a directory pointer) until the segment fits; a GPS
// directory left empty loses its pointer.
void fit(std::vector<ExifEntry>& ifd0, std::vector<ExifEntry>& sub, std::vector<ExifEntry>& gps,
         std::vector<std::uint16_t>* dropped) {
    while (segmentSize(ifd0, sub, gps) > kExifMaxSegment) {
        std::vector<ExifEntry>* from = nullptr;
        std::size_t at = 0, worst = 0;
        for (auto* list : {&ifd0, &sub, &gps})
            for (std::size_t i = 0; i < list->size(); ++i)
                if (!(*list)[i].pointer && (*list)[i].cost() > worst) from = list, at = i, worst = (*list)[i].cost();
        if (!from) return;  // only the pointers are left, which always fit
        if (dropped) dropped->push_back((*from)[at].tag);
        from->erase(from->begin() + std::ptrdiff_t(at));
    }
    if (gps.empty())
        ifd0.erase(std::remove_if(ifd0.begin(), ifd0.end(),
                                  [](const ExifEntry& e) { return e.pointer && e.tag == kGpsPointerTag; }),
                   ifd0.end());
}

// Places a directory's long values in its data area, which starts at TIFF offset `data`.
void placeData(std::vector<ExifEntry>& entries, std::uint32_t data) {
    for (auto& e : entries)
        if (e.external) e.value = data, data += std::uint32_t(e.data.size());
}

void writeDirectory(std::vector<std::uint8_t>& out, const std::vector<ExifEntry>& entries) {
    putBe16(out, std::uint32_t(entries.size()));
    for (const auto& e : entries) {
        putBe16(out, e.tag);
        putBe16(out, e.format);
        putBe32(out, e.count);
        putBe32(out, e.value);
    }
    putBe32(out, 0);
    for (const auto& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
}

}  // namespace

std::vector<std::uint8_t> ECExifWriter::Build(std::string_view json, std::vector<std::uint16_t>* dropped) {
    if (json.size() > kExifMaxDescription) return {};
    std::string copy(json);  // parsed in place; keeps the zero byte behind the text
    JsonNodes nodes;
    JsonError error;
    const JsonNode* root = parseJson(copy.data(), copy.size(), error, nodes);
    if (!root) return {};

    std::vector<ExifEntry> ifd0, sub, gps;
    bool pointerPresent = false;
    for (const JsonNode* n = root->firstChild; n; n = n->next) {
        if (!n->name) continue;
        std::vector<ExifEntry>* list = std::strcmp(n->name, "ifdtag") == 0   ? &ifd0
                                       : std::strcmp(n->name, "subtag") == 0 ? &sub
                                       : std::strcmp(n->name, "gpstag") == 0 ? &gps
                                                                             : nullptr;
        ExifEntry entry;
        if (!list || !readEntry(*n, entry)) continue;
        if (list == &ifd0 && entry.tag == kExifPointerTag) {
            if (pointerPresent) continue;
            pointerPresent = entry.pointer = true;
        }
        // The GPS pointer is the writer's to place.
        if (list == &ifd0 && entry.tag == kGpsPointerTag) continue;
        list->push_back(entry);
    }
    auto pointerTo = [&](std::uint16_t tag) {
        ExifEntry pointer;
        pointer.tag = tag;
        pointer.format = 4;
        pointer.count = 1;
        pointer.pointer = true;
        ifd0.push_back(pointer);
    };
    if (!pointerPresent) pointerTo(kExifPointerTag);
    if (!gps.empty()) pointerTo(kGpsPointerTag);
    fit(ifd0, sub, gps, dropped);

    // Offsets count from the TIFF header: IFD0 at 8, its data area at a, then the EXIF
    // sub-directory and the GPS directory, each followed by its data.
    const std::uint32_t a = std::uint32_t(14 + 12 * ifd0.size());
    const std::uint32_t subAt = a + std::uint32_t(dataSize(ifd0));
    const std::uint32_t gpsAt = subAt + std::uint32_t(directorySize(sub));
    placeData(ifd0, a);
    placeData(sub, subAt + 6 + std::uint32_t(12 * sub.size()));
    placeData(gps, gpsAt + 6 + std::uint32_t(12 * gps.size()));
    for (auto& e : ifd0)
        if (e.pointer) e.value = e.tag == kExifPointerTag ? subAt : gpsAt;
    for (auto& e : sub)
        if (e.tag == kExifPointerTag) e.value = subAt;

    const std::size_t length = segmentSize(ifd0, sub, gps);
    std::vector<std::uint8_t> out;
    out.reserve(length);
    out.push_back(0xFF);
    out.push_back(0xE1);
    putBe16(out, std::uint32_t(length - 2));
    for (char c : std::string_view("Exif\0\0MM\0\x2A\0\0\0\x08", 14)) out.push_back(std::uint8_t(c));
    writeDirectory(out, ifd0);
    writeDirectory(out, sub);
    if (!gps.empty()) writeDirectory(out, gps);
    return out;
}

}  // namespace extension::native
