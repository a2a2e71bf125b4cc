// Glyph decoding and subsetting on arbitrary font sets: every glyph of the first font is
// decoded and written; a subset that comes out must read back as a font set.
// fuzz-max-len: 65536
// fuzz-link: editor_text

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "aeris/core/Errors.h"
#include "editor/text/QKCFFCharstringVM.h"
#include "editor/text/QKCFFUtils.h"

using editor::text::QKCFFCharstringVM;
using editor::text::QKCFFUtils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(data, size));
    QKCFFUtils utils(bytes, 0, 0);
    if (!utils.isFontsetValid()) return 0;
    aeris::Value glyphs = aeris::Value::array();
    const std::size_t count = utils.decoded()["topDictIndex"][0]["charStrings"].size();
    for (std::size_t gid = 0; gid < count && gid < 256; ++gid) glyphs.push(static_cast<std::uint32_t>(gid));
    QKCFFCharstringVM::seedRandom(1);
    try {
        auto subset = utils.createSubsetCFFData(&QKCFFCharstringVM::getInstance(), aeris::Value(), glyphs, "ABCDEF");
        if (subset && !QKCFFUtils(subset, 0, 0).isFontsetValid()) std::abort();
    } catch (const aeris::Error&) {
        // refused: a custom encoding, or a glyph name without its string
    }
    return 0;
}
