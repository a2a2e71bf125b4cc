/*
 * Makes CFF data for the tests and turns results into forms that are easy to compare. Data comes
 * from two places: the table cut out of an installed OpenType file, or a font set that
 * TestFontSet::build assembles from hand-given parts. The build runs in two passes, because the
 * Top DICTs hold offsets that depend on the size of everything before them. Its INDEX and DICT
 * writers work together with a size function that has to agree with them byte for byte. Expected
 * values come from a Python script run through the shell, whose JSON output is parsed.
 */
#include "CFFTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "aeris/core/JSON.h"
#include "editor/text/QKCFFUtils.h"
#include "support/TempDir.h"

namespace cfftest {

using aeris::ByteArray;
using aeris::ByteArrayPtr;
using aeris::Value;
using editor::text::QKCFFUtils;

namespace {

std::string fixturePath() {
    const char* root = std::getenv("LUMORA_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/editor/text/cff_fixture.py";
}

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// A popen pipe opened for reading carries only the output, so the input reaches the script through
// a temporary file redirected to stdin. Failures are recorded with ADD_FAILURE, which does not end
// the test, so the caller goes on with a default Value.
Value runFixture(const std::vector<std::string>& args, const std::string& input) {
    char inputPath[] = "/tmp/cff_fixture_inXXXXXX";
    int fd = mkstemp(inputPath);
    if (fd < 0) {
        ADD_FAILURE() << "no temporary file";
        return Value();
    }
    if (!input.empty() && write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "short write";
    close(fd);
    // Debian's interpreter: it is the one python3-fonttools installs for.
    std::string command = "/usr/bin/python3 " + quoted(fixturePath());
    for (const auto& arg : args) command += " " + quoted(arg);
    command += " < " + std::string(inputPath);
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[65536];
    // The pipe is tested first, so a failed popen skips the loop and takes the -1 status below to
    // the failure branch. Reading to the end before pclose lets the script write all its output.
    for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    int status = pipe ? pclose(pipe) : -1;
    // The shell opens the file by name, so it can go only after pclose has waited for the command.
    unlink(inputPath);
    if (status != 0) {
        ADD_FAILURE() << "fixture failed: " << command;
        return Value();
    }
    return aeris::JSON::parse(output);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    if (!std::ifstream(path, std::ios::binary)) {
        ADD_FAILURE() << "missing " << path << " (scripts/setup installs it)";
        return {};
    }
    const std::string bytes = ::lumora::test::readWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

void writeFile(const std::string& path, const ByteArray& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.length()));
}

// Walks the OpenType table directory: a 12-byte header with the table count at byte 4, then
// 16-byte records of tag, checksum, offset and length. A missing file arrives here as an empty
// vector that readFile has already reported, so the size check returns null without a second
// failure.
ByteArrayPtr readCFFTable(const std::string& path) {
    auto file = readFile(path);
    if (file.size() < 12) return nullptr;
    // Big-endian number of n bytes: 00 0B with n = 2 gives 11. The at() call throws when the
    // directory runs past the end of the file.
    auto be = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | file.at(at + i);
        return v;
    };
    std::uint32_t tables = be(4, 2);
    for (std::uint32_t i = 0; i < tables; ++i) {
        std::size_t record = 12 + 16 * i;
        if (std::string(file.begin() + record, file.begin() + record + 4) == "CFF ") {
            std::uint32_t offset = be(record + 8, 4), length = be(record + 12, 4);
            return std::make_shared<ByteArray>(std::span<const std::uint8_t>(file.data() + offset, length));
        }
    }
    ADD_FAILURE() << path << " has no CFF table";
    return nullptr;
}

ByteArrayPtr bytesOf(std::initializer_list<int> bytes) {
    auto b = std::make_shared<ByteArray>();
    for (int v : bytes) b->writeByte(v);
    // Writing leaves the position at the end; readers expect to start at the first byte.
    b->setPosition(0);
    return b;
}

ByteArrayPtr bytesOf(std::string_view text) { return std::make_shared<ByteArray>(text); }

// Takes digit pairs without separators. An odd last digit is dropped, so "0e1" gives the single
// byte 0e, and a pair such as "zz" makes stoul throw.
ByteArrayPtr fromHex(std::string_view hex) {
    auto b = std::make_shared<ByteArray>();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b->writeByte(static_cast<int>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    b->setPosition(0);
    return b;
}

std::string hexOf(const ByteArray& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes.bytes()) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

std::vector<std::string> tokenTexts(const editor::text::CFFTokenList& list) {
    std::vector<std::string> out;
    for (const auto& token : list.tokens) {
        if (!token.isOperator) {
            // Numbers are compared as 16.16 fixed-point integers, which avoids differences in
            // decimal formatting: 1.5 becomes n98304. The cast drops any finer fraction.
            out.push_back("n" + std::to_string(static_cast<long long>(token.value * 65536)));
            continue;
        }
        out.push_back("o" + std::to_string(token.op));
        if (token.mask) out.push_back("m" + hexOf(*token.mask));
    }
    return out;
}

namespace {

// INDEX with OffSize 4, independent of the library's writer.
void putIndex(ByteArray& out, const std::vector<ByteArrayPtr>& items) {
    // An empty INDEX is its two-byte count alone. Otherwise there is one more offset than items,
    // counted from the byte before the data: items of 3 and 2 bytes give 1, 4, 6.
    out.writeShort(static_cast<int>(items.size()));
    if (items.empty()) return;
    out.writeByte(4);
    std::uint32_t offset = 1;
    out.writeUnsignedInt(offset);
    for (const auto& item : items) out.writeUnsignedInt(offset += static_cast<std::uint32_t>(item->length()));
    for (const auto& item : items) out.writeBytes(item->bytes());
}

// Must match what putIndex writes, since build derives its offsets from it. Items of 3 and 2 bytes
// take 3 + 4 * 3 + 5 = 20 bytes.
std::uint32_t indexSize(const std::vector<ByteArrayPtr>& items) {
    if (items.empty()) return 2;
    std::uint32_t size = 3 + 4 * static_cast<std::uint32_t>(items.size() + 1);
    for (const auto& item : items) size += static_cast<std::uint32_t>(item->length());
    return size;
}

// Prefix 29 gives each operand five bytes whatever its value, so an offset can be replaced without
// changing the size of the DICT.
void putFixed(ByteArray& out, std::uint32_t op, std::initializer_list<std::int64_t> operands) {
    for (auto v : operands) {
        out.writeByte(29);
        out.writeInt(static_cast<std::int32_t>(v));
    }
    if (op > 255)
        out.writeShort(static_cast<int>(op));
    else
        out.writeByte(static_cast<int>(op));
}

std::vector<ByteArrayPtr> textItems(const std::vector<std::string>& texts) {
    std::vector<ByteArrayPtr> items;
    for (const auto& t : texts) items.push_back(bytesOf(t));
    return items;
}

}  // namespace

// The first pass writes the Top DICTs with zero offsets just to measure them, then the layout is
// computed and the DICTs are written again with the real values. This works because both passes
// give the same sizes.
ByteArrayPtr TestFontSet::build() const {
    QKCFFUtils utils;
    struct Layout {
        std::uint32_t charStrings = 0, charset = 0, priv = 0, privSize = 0;
    };
    std::vector<Layout> layout(fonts.size());
    auto privateData = [&](const TestFont& font) {
        auto data = std::make_shared<ByteArray>();
        for (const auto& [op, value] : font.priv) utils.writeDictEntry(*data, op, value);
        if (font.privateTail) data->writeBytes(font.privateTail->bytes());
        if (!font.localSubrs.empty()) putFixed(*data, QKCFFUtils::cCFFOperator_Subrs, {0});
        // The Subrs INDEX follows the DICT at once.
        if (!font.localSubrs.empty()) {
            // Steps back over the placeholder, a five-byte operand and a one-byte operator, and
            // overwrites it in place. Subrs counts from the start of the Private DICT, so the
            // offset is the DICT's own length: 10 bytes of other entries make it 16.
            data->setPosition(data->length() - 6);
            putFixed(*data, QKCFFUtils::cCFFOperator_Subrs, {static_cast<std::int64_t>(data->length())});
        }
        return data;
    };
    // Reads layout by reference, so the same call gives zeros before the layout loop and final
    // offsets after it.
    auto topData = [&](std::size_t i) {
        const TestFont& font = fonts[i];
        auto data = std::make_shared<ByteArray>();
        for (const auto& [op, value] : font.top) utils.writeDictEntry(*data, op, value);
        putFixed(*data, QKCFFUtils::cCFFOperator_CharStrings, {layout[i].charStrings});
        // A predefined charset wins over custom bytes; with neither, no charset operator is
        // written.
        if (font.charsetId)
            putFixed(*data, QKCFFUtils::cCFFOperator_charset, {*font.charsetId});
        else if (font.charset)
            putFixed(*data, QKCFFUtils::cCFFOperator_charset, {layout[i].charset});
        if (font.privateDict) putFixed(*data, QKCFFUtils::cCFFOperator_Private, {layout[i].privSize, layout[i].priv});
        return data;
    };
    std::vector<std::string> names;
    for (const auto& font : fonts) names.push_back(font.name);
    names.insert(names.end(), extraNames.begin(), extraNames.end());
    std::vector<ByteArrayPtr> tops;
    for (std::size_t i = 0; i < fonts.size(); ++i) tops.push_back(topData(i));
    // The first font's data starts after the 4-byte header and the Name, Top DICT, String and
    // Global Subr INDEXes.
    std::uint32_t at =
        4 + indexSize(textItems(names)) + indexSize(tops) + indexSize(textItems(strings)) + indexSize(globalSubrs);
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        const TestFont& font = fonts[i];
        layout[i].charStrings = at;
        at += indexSize(font.charStrings);
        layout[i].charset = at;
        if (font.charset && !font.charsetId) at += static_cast<std::uint32_t>(font.charset->length());
        layout[i].priv = at;
        // The Private bytes and local subroutines are counted and written even when privateDict is
        // false; only the Top DICT entry is left out then.
        layout[i].privSize = static_cast<std::uint32_t>(privateData(font)->length());
        at += layout[i].privSize + indexSize(font.localSubrs);
    }
    tops.clear();
    for (std::size_t i = 0; i < fonts.size(); ++i) tops.push_back(topData(i));

    auto out = std::make_shared<ByteArray>();
    for (int b : {1, 0, 4, 4}) out->writeByte(b);
    putIndex(*out, textItems(names));
    putIndex(*out, tops);
    putIndex(*out, textItems(strings));
    putIndex(*out, globalSubrs);
    // The order and the charset condition must repeat those of the layout loop, or the stored
    // offsets point at the wrong bytes.
    for (const auto& font : fonts) {
        putIndex(*out, font.charStrings);
        if (font.charset && !font.charsetId) out->writeBytes(font.charset->bytes());
        out->writeBytes(privateData(font)->bytes());
        putIndex(*out, font.localSubrs);
    }
    out->setPosition(0);
    return out;
}

ByteArrayPtr simpleFontSet(const std::vector<std::string>& glyphs, const std::vector<std::string>& local,
                           const std::vector<std::string>& global) {
    TestFontSet set;
    TestFont font;
    for (const auto& g : glyphs) font.charStrings.push_back(fromHex(g));
    for (const auto& s : local) font.localSubrs.push_back(fromHex(s));
    for (const auto& s : global) set.globalSubrs.push_back(fromHex(s));
    set.fonts.push_back(font);
    return set.build();
}

std::vector<double> numbers(const aeris::Value& array) {
    std::vector<double> out;
    for (const aeris::Value& v : array.items()) out.push_back(v.asNumber());
    return out;
}

}  // namespace cfftest
