// The share's handling of a request from anyone on the network, without the connection:
// the input is the request's head (method, target, then "Name: value" lines) and, after
// an empty line, its body. The reading methods (PROPFIND with its body and Depth, GET and
// HEAD with their If- and Range headers, OPTIONS) run over a small folder; writes are
// refused without a password file. It must never crash, and each request has one answer.
// fuzz-max-len: 65536
// fuzz-link: extension_native
// fuzz-cover: extension/native/DavServer.cpp

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "extension/native/DavServer.h"

namespace {

class Exchange final : public extension::native::DavExchange {
public:
    explicit Exchange(std::string_view body) : body_(body) {}
    long long read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, body_.size());
        body_.copy(buffer, n);
        body_.remove_prefix(n);
        return static_cast<long long>(n);
    }
    void respond(int, const extension::native::DavHeaders&, std::string) override { ++answers; }
    void respondFile(int, const extension::native::DavHeaders&, int fd, long long, long long) override {
        ::close(fd);
        ++answers;
    }
    int answers = 0;

private:
    std::string_view body_;
};

std::string sharedFolder() {
    const auto root = std::filesystem::temp_directory_path() / ("lumora-dav-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "Trips");
    std::ofstream(root / "Trips/Red.kldx") << "project";
    std::ofstream(root / "notes.txt") << "some text";
    return root.string();
}

extension::native::DavServer& server() {
    static extension::native::DavServer shared(
        extension::native::DavSettings{sharedFolder(), "", "", "Lumora", "", {}});
    static const bool opened = shared.open();
    if (!opened) std::abort();
    return shared;
}

std::string_view line(std::string_view& rest) {
    const auto end = rest.find('\n');
    std::string_view out = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view first = line(rest);
    const auto blank = first.find(' ');
    if (blank == std::string_view::npos) return 0;
    std::string method(first.substr(0, blank));
    // Only what reads: a write is refused before it touches the folder anyway.
    if (method != "PROPFIND" && method != "GET" && method != "HEAD" && method != "OPTIONS") method = "PROPFIND";
    std::string target(first.substr(blank + 1));
    extension::native::DavHeaders headers;
    for (std::string_view header; !(header = line(rest)).empty();) {
        const auto colon = header.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = header.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        headers.emplace_back(std::string(header.substr(0, colon)), std::string(value));
    }
    Exchange exchange(rest);
    exchange.method = method;
    exchange.target = target;
    exchange.remoteAddress = "192.0.2.7";
    exchange.headers = std::move(headers);
    exchange.contentLength = static_cast<long long>(rest.size());
    server().handle(exchange);
    if (exchange.answers != 1) std::abort();
    return 0;
}
