/*
 * Defines the four network state objects and builds the version text from the header's three
 * numbers and a revision keyword.
 */
#include "sync/SyncConstants.h"

#include <charconv>

namespace sv::sync {

const NetworkState NetworkState::UNKNOWN("unknown");
const NetworkState NetworkState::OFFLINE("offline");
const NetworkState NetworkState::WIFI("wifi");
const NetworkState NetworkState::MOBILE("mobile");

namespace SyncVersion {

namespace {
constexpr std::string_view revisionKeyword = "$Change: 26956 $";
}

std::uint32_t change() {
    // Parsing starts at the first digit and stops at the first character after the digits; a
    // keyword without digits gives 0.
    const std::size_t first = revisionKeyword.find_first_of("0123456789");
    if (first == std::string_view::npos) return 0;
    std::uint32_t n = 0;
    std::from_chars(revisionKeyword.data() + first, revisionKeyword.data() + revisionKeyword.size(), n);
    return n;
}

std::string version() {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(dot) + "." +
           std::to_string(change());
}

}  // namespace SyncVersion

}  // namespace sv::sync
