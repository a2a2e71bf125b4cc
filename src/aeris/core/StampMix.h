#pragma once

#include <cstdint>

namespace aeris {

// Stamps that tell "something it depends on changed": each word mixed in turn, so two
// stamps agree only when every word in them did.
inline constexpr std::uint64_t STAMP_SEED = 1469598103934665603ull;
inline void mixStamp(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * 1099511628211ull; }

}  // namespace aeris
