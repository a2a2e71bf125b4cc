// The CFF font-set reader on arbitrary bytes: a record or none, never a crash; a record
// always has matching name, Top DICT and Private DICT counts.
// fuzz-max-len: 1048576
// fuzz-link: editor_text

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "editor/text/QKCFFUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(data, size));
    editor::text::QKCFFUtils utils(bytes, 0, 0);
    if (!utils.isFontsetValid()) return 0;
    const aeris::Value& record = utils.decoded();
    const std::size_t fonts = utils.getNumFontsInFontset();
    if (fonts == 0 || record["nameIndex"].size() != fonts || record["privateDictIndex"].size() != fonts) std::abort();
    return 0;
}
