#pragma once

#include <cstdint>
#include <functional>

namespace aeris {

// Names one registration made through EventDispatcher::addEventListener, so that a
// listener given as a std::function (which has no identity of its own) can be removed.
// A default-constructed id names nothing.
class ListenerId {
public:
    constexpr ListenerId() = default;
    constexpr explicit ListenerId(std::uint64_t value) : value_(value) {}

    constexpr std::uint64_t value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }
    friend constexpr bool operator==(ListenerId a, ListenerId b) { return a.value_ == b.value_; }

private:
    std::uint64_t value_ = 0;
};

}  // namespace aeris

template <>
struct std::hash<aeris::ListenerId> {
    std::size_t operator()(aeris::ListenerId id) const noexcept { return std::hash<std::uint64_t>{}(id.value()); }
};
