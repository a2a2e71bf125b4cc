/*
 * Supplies fonts to the tests: the entries of the built-in font list, and a tiny font that an
 * external Python tool makes on first use. List entries are XML elements whose hexadecimal
 * attributes become table offsets. The tiny font is kept both as plain OTF bytes and as the prefix
 * that precedes them in its container, so a test can wrap changed font bytes in the same
 * surroundings. Small writers for a CFF INDEX and for the compressed container complete the set.
 */
#include "FontTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "support/TempDir.h"

namespace fonttest {

namespace {

// The default is returned only when the attribute is missing; text without a leading hex number
// reads as 0. "1a4" gives 420.
double hexAttribute(const aeris::XML& e, const char* name, double absent) {
    auto text = e.attributeIfPresent(name);
    return text ? static_cast<double>(std::strtoll(text->c_str(), nullptr, 16)) : absent;
}

}  // namespace

namespace {

ListedFont fromElement(const aeris::XML& e, const std::string& folder) {
    ListedFont font;
    font.fontName = e.attribute("fontName");
    font.resourceName = e.attribute("resourceName");
    font.path = folder + "/" + font.resourceName;
    font.isOTF = e.hasAttribute("otf");
    auto& o = font.offsets;
    o.otfOffset = hexAttribute(e, "otf", 0);
    o.cffOffset = hexAttribute(e, "cff", 0);
    o.cffLength = hexAttribute(e, "cfflen", 0);
    o.charStringOffset = hexAttribute(e, "charStr", 0);
    // Absent subroutine offsets become -1 instead of 0, which keeps them apart from an attribute
    // that holds 0.
    o.subrOffset = hexAttribute(e, "subr", -1);
    o.gSubrOffset = hexAttribute(e, "gSubr", -1);
    o.hheaOffset = hexAttribute(e, "hhea", 0);
    o.hmtxOffset = hexAttribute(e, "hmtx", 0);
    o.cmapOffset = hexAttribute(e, "cmap", 0);
    return font;
}

}  // namespace

ListedFont listedFont(const std::string& markup, const std::string& folder) {
    return fromElement(aeris::XML::parse(markup), folder);
}

std::vector<ListedFont> builtInFonts() {
    const std::string folder = LUMORA_OUTLINE_FONT_DIR;
    std::ifstream in(folder + "/fontlist.xml");
    std::string markup((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<ListedFont> fonts;
    // A missing list file reads as empty text too, so both cases give no fonts and the parser is
    // not called.
    if (markup.empty()) return fonts;
    const aeris::XMLList elements = aeris::XML::parse(markup).elements();
    for (std::size_t i = 0; i < elements.length(); ++i) fonts.push_back(fromElement(elements[i], folder));
    return fonts;
}

std::vector<std::uint8_t> TinyFont::cmf(const std::vector<std::uint8_t>& otfBytes) const {
    std::vector<std::uint8_t> body = prefix;
    body.insert(body.end(), otfBytes.begin(), otfBytes.end());
    return cmfFile(body);
}

// Built once per process, on the first call. When no temporary folder can be made, the default
// TinyFont is returned and kept.
const TinyFont& tinyFont() {
    static const TinyFont tiny = [] {
        TinyFont t;
        char folder[] = "/tmp/lumora-tinyfont-XXXXXX";
        if (!mkdtemp(folder)) return t;
        const std::string otf = std::string(folder) + "/tiny.otf", cmf = std::string(folder) + "/tiny.cmf";
        fontToolOutput("tiny " + otf);
        t.entry = listedFont(fontToolOutput("wrap " + otf + " " + cmf), folder);
        t.otf = fileBytes(otf);
        // otfOffset counts from the start of the uncompressed file, 8-byte header included, while
        // the prefix belongs to the body. An offset of 100 therefore means 92 prefix bytes.
        t.prefix.assign(static_cast<std::size_t>(t.entry.offsets.otfOffset) - 8, 0);
        const auto packed = fileBytes(cmf);
        // The prefix as the tool wrote it: the start of the inflated body.
        aeris::ByteArray whole{std::span<const std::uint8_t>(packed)};
        auto unpacked = editor::text::QKFontUtils::uncompressCMF(whole);
        std::copy_n(unpacked->bytes().begin() + 8, t.prefix.size(), t.prefix.begin());
        // Both files have to be read before this point; afterwards entry.path names a file that is
        // gone, and the bytes live on in otf and prefix.
        std::filesystem::remove_all(folder);
        return t;
    }();
    return tiny;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    const std::string bytes = ::lumora::test::readWholeFile(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

aeris::ByteArrayPtr byteArray(const std::vector<std::uint8_t>& bytes) {
    return std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(bytes));
}

// Uses the smallest offset size that holds the last offset, which is 1 plus all data bytes. Items
// of 100 and 200 bytes give 301, so the offsets 1, 101, 301 take two bytes each. Two bytes are the
// most it writes, so the data may total at most 65534 bytes.
std::vector<std::uint8_t> cffIndex(const std::vector<std::vector<std::uint8_t>>& items) {
    std::vector<std::uint8_t> out{std::uint8_t(items.size() >> 8), std::uint8_t(items.size())};
    if (items.empty()) return out;
    std::size_t total = 1;
    for (const auto& item : items) total += item.size();
    const int offSize = total > 255 ? 2 : 1;
    out.push_back(std::uint8_t(offSize));
    std::size_t offset = 1;
    auto put = [&](std::size_t v) {
        if (offSize == 2) out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v));
    };
    put(offset);
    for (const auto& item : items) put(offset += item.size());
    for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
    return out;
}

std::vector<std::uint8_t> cmfFile(const std::vector<std::uint8_t>& body) {
    aeris::ByteArray packed{std::span<const std::uint8_t>(body)};
    packed.compress();
    // The length is that of the uncompressed file with its header, stored low byte first: a
    // 1000-byte body gives 1008, written F0 03 00 00. Only the body is compressed.
    const std::uint32_t length = 8 + body.size();
    std::vector<std::uint8_t> out{'C', 'W', 'S', 10, std::uint8_t(length), std::uint8_t(length >> 8),
                                  std::uint8_t(length >> 16), std::uint8_t(length >> 24)};
    out.insert(out.end(), packed.bytes().begin(), packed.bytes().end());
    return out;
}

// The arguments go to the shell unquoted, so spaces separate them and paths must not contain any.
// If the command cannot be started, the result is empty.
std::string fontToolOutput(const std::string& args) {
    const std::string command = std::string("/usr/bin/python3 ") + LUMORA_FONT_TOOL + " " + args;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace fonttest
