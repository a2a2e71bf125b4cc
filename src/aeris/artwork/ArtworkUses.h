#pragma once

#include <cstddef>

// Declares the artwork a piece of code relies on: a clip id and the named children it
// reads, nested ones as dotted paths:
//
//     AERIS_ARTWORK_USES("pushButton", "title", "back", "back.select", "image");
//
// Put it beside the code that creates the clip or reads the children (at namespace,
// class or function scope). It generates no code; ArtworkChecker finds every one in the
// source tree and the artwork test fails when the clip or a child is missing. The
// arguments must be string literals so that the checker can read them.
namespace aeris::artwork_detail {
template <std::size_t... N>
constexpr bool literals([[maybe_unused]] const char (&... names)[N]) {
    return sizeof...(N) > 0;
}
}  // namespace aeris::artwork_detail

#define AERIS_ARTWORK_USES(...)                                   \
    static_assert(::aeris::artwork_detail::literals(__VA_ARGS__), \
                  "AERIS_ARTWORK_USES takes a clip id and child names as string literals")
