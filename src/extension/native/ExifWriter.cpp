#include "extension/native/ExifWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "extension/native/ExifJson.h"

namespace extension::native {

namespace {

constexpr std::uint16_t kExifPointerTag = 0x8769;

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
    if (data->type == JsonNode::Integer) {
        out.value = std::uint32_t(data->integer);
        return true;
    }
    // A count beyond the string and its terminator would read past it.
    if (data->type != JsonNode::String || out.count > data->length + 1) return false;
    if (out.count <= 4) {
        // Readers take up to four bytes from the value field itself, never from an offset.
        for (std::uint32_t i = 0; i < 4; ++i)
            out.value |= std::uint32_t(i < out.count ? static_cast<unsigned char>(data->string[i]) : 0) << (24 - 8 * i);
        return true;
    }
    out.external = true;
    out.data = std::string_view(data->string, out.count);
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

std::size_t segmentSize(const std::vector<ExifEntry>& ifd0, const std::vector<ExifEntry>& sub) {
    return 30 + 12 * (ifd0.size() + sub.size()) + dataSize(ifd0) + dataSize(sub);
}

// Drops the costliest entry (never the Exif pointer) until the segment fits.
void fit(std::vector<ExifEntry>& ifd0, std::vector<ExifEntry>& sub, std::vector<std::uint16_t>* dropped) {
    while (segmentSize(ifd0, sub) > kExifMaxSegment) {
        std::vector<ExifEntry>* from = nullptr;
        std::size_t at = 0, worst = 0;
        for (auto* list : {&ifd0, &sub})
            for (std::size_t i = 0; i < list->size(); ++i)
                if (!(*list)[i].pointer && (*list)[i].cost() > worst) from = list, at = i, worst = (*list)[i].cost();
        if (!from) return;  // only the pointer is left, which always fits
        if (dropped) dropped->push_back((*from)[at].tag);
        from->erase(from->begin() + std::ptrdiff_t(at));
    }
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

    std::vector<ExifEntry> ifd0, sub;
    bool pointerPresent = false;
    for (const JsonNode* n = root->firstChild; n; n = n->next) {
        if (!n->name) continue;
        const bool isIfd = std::strcmp(n->name, "ifdtag") == 0;
        if (!isIfd && std::strcmp(n->name, "subtag") != 0) continue;
        ExifEntry entry;
        if (!readEntry(*n, entry)) continue;
        if (isIfd && entry.tag == kExifPointerTag) {
            if (pointerPresent) continue;
            pointerPresent = entry.pointer = true;
        }
        (isIfd ? ifd0 : sub).push_back(entry);
    }
    if (!pointerPresent) {
        ExifEntry pointer;
        pointer.tag = kExifPointerTag;
        pointer.format = 4;
        pointer.count = 1;
        pointer.pointer = true;
        ifd0.push_back(pointer);
    }
    fit(ifd0, sub, dropped);

    // Offsets count from the TIFF header: IFD0's data area starts at a.
    const std::uint32_t a = std::uint32_t(14 + 12 * ifd0.size());
    const std::uint32_t d0 = std::uint32_t(dataSize(ifd0));
    std::uint32_t offset = 0;
    for (auto& e : ifd0) {
        if (e.external) e.value = a + offset, offset += std::uint32_t(e.data.size());
        if (e.pointer) e.value = a + d0;
    }
    const std::uint32_t subData = a + d0 + std::uint32_t(12 * sub.size()) + 6;
    offset = 0;
    for (auto& e : sub) {
        if (e.external) e.value = subData + offset, offset += std::uint32_t(e.data.size());
        if (e.tag == kExifPointerTag) e.value = a + d0;
    }

    const std::size_t length = segmentSize(ifd0, sub);
    std::vector<std::uint8_t> out;
    out.reserve(length);
    out.push_back(0xFF);
    out.push_back(0xE1);
    putBe16(out, std::uint32_t(length - 2));
    for (char c : std::string_view("Exif\0\0MM\0\x2A\0\0\0\x08", 14)) out.push_back(std::uint8_t(c));
    writeDirectory(out, ifd0);
    writeDirectory(out, sub);
    return out;
}

}  // namespace extension::native
