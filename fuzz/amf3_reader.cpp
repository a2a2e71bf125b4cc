// The object-format reader on arbitrary bytes: it never crashes, refuses only with its own
// errors, and whatever it reads writes back and reads again to the same bytes.
// fuzz-max-len: 1048576
// fuzz-link: aeris_core

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <unordered_set>
#include <vector>

#include "aeris/core/Amf3.h"
#include "aeris/core/Errors.h"
#include "ValueCycles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t consumed = 0;
    aeris::Value value;
    try {
        value = aeris::amf3::read(std::span<const std::uint8_t>(data, size), consumed);
    } catch (const aeris::EOFError&) {
        return 0;
    } catch (const aeris::IOError&) {
        return 0;
    }
    if (consumed > size) std::abort();
    std::vector<std::uint8_t> once, twice;
    try {
        aeris::amf3::write(once, value);
    } catch (const aeris::RangeError&) {
        return 0;  // a value past the format's limits
    }
    std::size_t again = 0;
    const aeris::Value back = aeris::amf3::read(once, again);
    aeris::amf3::write(twice, back);
    if (again != once.size() || once != twice) std::abort();
    std::unordered_set<const void*> seen;
    fuzz::breakCycles(value, seen);
    fuzz::breakCycles(back, seen);
    return 0;
}
