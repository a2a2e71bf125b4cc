// The share's reading of a COPY or MOVE's Destination header, from anyone on the network:
// the input is the header's value, then after a line break the request's Host. It must
// never crash; a path it takes lies below the share's root in plain names (no separator,
// no "." or "..", no hidden name, no NUL or backslash), names the same place written out
// again percent-encoded, and the same place as an absolute URL naming this Host.
// fuzz-max-len: 16384
// fuzz-link: extension_native
// fuzz-cover: extension/native/DavServer.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extension/native/DavServer.h"

namespace {

using extension::native::DavServer;

std::string encoded(const std::vector<std::string>& segments) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const std::string& segment : segments) {
        out += '/';
        for (unsigned char c : segment) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out.empty() ? "/" : out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\n');
    // Header values hold no NUL: the connection's reader ends them there.
    const std::string header(input.substr(0, split).substr(0, input.substr(0, split).find('\0')));
    const std::string host = split == std::string_view::npos ? "" : std::string(input.substr(split + 1));
    const bool hasHost = split != std::string_view::npos && host.find('\0') == std::string::npos;
    const auto destination = DavServer::parseDestination(header.c_str(), hasHost ? host.c_str() : nullptr);
    if (destination.refusal != 0 && destination.refusal != 502) std::abort();
    if (destination.refusal || !destination.segments) return 0;
    const auto& segments = *destination.segments;
    for (const std::string& segment : segments)
        if (segment.empty() || segment == "." || segment == ".." || DavServer::isHiddenName(segment) ||
            segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
            std::abort();
    if (DavServer::pathSegments(encoded(segments)) != destination.segments) std::abort();
    if (hasHost && !header.empty() && header[0] == '/' && host.find('/') == std::string::npos) {
        const auto absolute = DavServer::parseDestination(("http://" + host + header).c_str(), host.c_str());
        if (absolute.refusal || absolute.segments != destination.segments) std::abort();
    }
    if (DavServer::parseDestination(nullptr, hasHost ? host.c_str() : nullptr).refusal != 400) std::abort();
    return 0;
}
