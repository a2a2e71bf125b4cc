// The FTP listing parsers and the reply reader on arbitrary bytes: they must never
// crash, an accepted entry has a name that stays inside its folder, and every reply
// the reader completes begins with its own three-digit code.
// fuzz-max-len: 1048576
// fuzz-link: neb_filesystem
// fuzz-cover: neb/filesystem/NEBFtpListing.cpp neb/filesystem/NEBFtpReply.cpp

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "neb/filesystem/NEBFileSystem.h"
#include "neb/filesystem/NEBFtpListing.h"
#include "neb/filesystem/NEBFtpReply.h"

namespace {
void checkEntry(const std::optional<neb::Value>& entry) {
    if (entry && !neb::isSafeEntryName((*entry)["name"].asString())) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t covered = 0;
    for (auto line : neb::NEBFtpListing::listingLines(bytes)) {
        // Lines are pieces of the input, in order, holding no line end.
        if (line.empty() || line.data() < bytes.data() + covered || line.find_first_of("\r\n") != line.npos)
            std::abort();
        covered = static_cast<std::size_t>(line.data() - bytes.data()) + line.size();
        checkEntry(neb::NEBFtpListing::parseMLSDResponseLine(line));
        checkEntry(neb::NEBFtpListing::parseListResponseLine(line, 1.7e12));
        neb::NEBFtpListing::parseMLSDResponseLine(line, false);
    }
    neb::NEBFtpReplyReader reader;
    const std::size_t half = size / 2;
    for (auto part : {bytes.substr(0, half), bytes.substr(half)}) {
        for (auto& reply : reader.feed(part)) {
            if (reply.lines.empty() || reply.code < 100 || reply.code > 999) std::abort();
            if (reply.lastLine().compare(0, 3, std::to_string(reply.code)) != 0) std::abort();
        }
    }
    return 0;
}
