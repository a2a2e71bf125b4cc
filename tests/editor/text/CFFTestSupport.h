#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Value.h"
#include "editor/text/CFFCharStrings.h"

namespace cfftest {

// The Debian fonts the tests read (installed by scripts/setup).
struct SystemFont {
    const char* path;
    const char* why;
};
inline constexpr SystemFont kCabin{"/usr/share/fonts/opentype/cabin/Cabin-Regular.otf", "local subroutines"};
inline constexpr SystemFont kGaramond{"/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf",
                                      "1033 local subroutines"};
inline constexpr SystemFont kStix{"/usr/share/fonts/opentype/stix-word/STIX-Regular.otf", "format 2 charset"};
inline constexpr SystemFont kNimbus{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                                    "global and local subroutines"};
inline constexpr SystemFont kSymbols{"/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf", "custom encoding"};
inline constexpr SystemFont kCantarell{"/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf",
                                       "custom encoding, format 2 charset"};

inline constexpr SystemFont kIntegrals{"/usr/share/fonts/opentype/stix/STIXIntegralsSm-Regular.otf",
                                       "small, with local subroutines"};

// Runs tests/editor/text/cff_fixture.py with args (and stdin text) and parses its JSON.
aeris::Value runFixture(const std::vector<std::string>& args, const std::string& input = {});
// The bytes of an OpenType file's 'CFF ' table; fails the test (and returns null) when
// the file is missing.
aeris::ByteArrayPtr readCFFTable(const std::string& path);
std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const aeris::ByteArray& bytes);

aeris::ByteArrayPtr bytesOf(std::initializer_list<int> bytes);
aeris::ByteArrayPtr bytesOf(std::string_view text);
aeris::ByteArrayPtr fromHex(std::string_view hex);
std::string hexOf(const aeris::ByteArray& bytes);
// Token texts as the fixture writes them.
// The numbers of an array value, in order.
std::vector<double> numbers(const aeris::Value& array);

std::vector<std::string> tokenTexts(const editor::text::CFFTokenList& list);

// A hand-made font set. DICT entries are (operator, operand values); offsets the builder
// fills in are written as 5-byte integers.
struct TestFont {
    std::string name = "Sample";
    std::vector<std::pair<std::uint32_t, aeris::Value>> top;
    std::vector<aeris::ByteArrayPtr> charStrings;
    std::optional<int> charsetId;  // a predefined charset
    aeris::ByteArrayPtr charset;   // or custom charset bytes (format byte first)
    bool privateDict = true;
    std::vector<std::pair<std::uint32_t, aeris::Value>> priv;
    aeris::ByteArrayPtr privateTail;              // raw bytes after the Private entries
    std::vector<aeris::ByteArrayPtr> localSubrs;  // written right after the Private DICT
};
struct TestFontSet {
    std::vector<TestFont> fonts;
    std::vector<std::string> extraNames;  // Name INDEX entries beyond the fonts' own
    std::vector<std::string> strings;
    std::vector<aeris::ByteArrayPtr> globalSubrs;
    aeris::ByteArrayPtr build() const;
};

// A one-font set with the given charstrings (hex) and subroutines (hex).
aeris::ByteArrayPtr simpleFontSet(const std::vector<std::string>& glyphs, const std::vector<std::string>& local = {},
                                  const std::vector<std::string>& global = {});

}  // namespace cfftest
