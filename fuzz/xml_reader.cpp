// The runtime's XML reader on arbitrary text, with the default settings and with nothing
// ignored nor pretty printed (whose added blanks would be kept text): it must never crash,
// and what it accepts prints as markup that reads back and prints again to the same text.
// fuzz-max-len: 65536
// fuzz-link: aeris_core
// fuzz-cover: aeris/core/XML.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "aeris/core/XML.h"

namespace {

void roundTrip(std::string_view markup, const aeris::XML::Settings& settings) {
    aeris::XML::setSettings(settings);
    aeris::XML tree;
    try {
        tree = aeris::XML::parse(markup);
    } catch (const std::exception&) {
        return;
    }
    const std::string once = tree.toXMLString();
    std::string twice;
    try {
        twice = aeris::XML::parse(once).toXMLString();
    } catch (const std::exception&) {
        std::abort();  // its own output refused
    }
    if (twice != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view markup(reinterpret_cast<const char*>(data), size);
    roundTrip(markup, aeris::XML::defaultSettings());
    aeris::XML::Settings kept = aeris::XML::defaultSettings();
    kept.ignoreComments = false;
    kept.ignoreProcessingInstructions = false;
    kept.ignoreWhitespace = false;
    kept.prettyPrinting = false;
    roundTrip(markup, kept);
    return 0;
}
