/*
 * Turns the byte stream of an FTP control connection into whole replies, and builds command lines.
 * feed() cuts the buffered bytes into lines and hands each to takeLine(), which finishes a reply
 * or keeps a multi-line one open across calls. Once the stream is malformed, feed() returns
 * nothing more until reset().
 */
#include "neb/filesystem/NEBFtpReply.h"

namespace neb {

namespace {

// The code of a line that begins with three digits and then `mark`, else -1.
int ftpReplyCode(std::string_view line, char mark) {
    // The mark must directly follow the digits, so a bare "220" gives -1; so does "099 x", as 99
    // is below 100.
    if (line.size() < 4 || line[3] != mark) return -1;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        code = code * 10 + (line[i] - '0');
    }
    return code >= 100 ? code : -1;
}

}  // namespace

std::string NEBFtpReply::text() const {
    std::string out;
    for (auto& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void NEBFtpReplyReader::reset() {
    iPartial.clear();
    iOpen.reset();
    iMalformed = false;
}

std::vector<NEBFtpReply> NEBFtpReplyReader::feed(std::string_view bytes) {
    std::vector<NEBFtpReply> out;
    if (iMalformed) return out;
    iPartial.append(bytes);
    std::size_t start = 0;
    for (;;) {
        auto lf = iPartial.find('\n', start);
        if (lf == std::string::npos) break;
        std::string line = iPartial.substr(start, lf - start);
        start = lf + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLineBytes) iMalformed = true;
        // Replies finished earlier in this call stay in `out` and are still returned.
        if (iMalformed) break;
        takeLine(std::move(line), out);
        if (iMalformed) break;
    }
    iPartial.erase(0, start);
    // Checks the unfinished rest too, so input without any LF cannot grow the buffer without end.
    if (iPartial.size() > kMaxLineBytes) iMalformed = true;
    if (iMalformed) iPartial.clear();
    return out;
}

void NEBFtpReplyReader::takeLine(std::string line, std::vector<NEBFtpReply>& out) {
    if (iOpen) {
        // Compared before the move below empties the line.
        bool ends = ftpReplyCode(line, ' ') == iOpen->code;
        iOpen->lines.push_back(std::move(line));
        if (ends) {
            out.push_back(std::move(*iOpen));
            iOpen.reset();
        }
        return;
    }
    if (int code = ftpReplyCode(line, ' '); code >= 0) {
        out.push_back({code, {std::move(line)}});
        return;
    }
    if (int code = ftpReplyCode(line, '-'); code >= 0) {
        iOpen = NEBFtpReply{code, {std::move(line)}};
        return;
    }
    iMalformed = true;
}

std::optional<std::string> ftpCommandLine(std::string_view word, std::string_view argument) {
    if (word.empty() || word.size() > 4) return std::nullopt;
    for (char c : word)
        if (c < 'A' || c > 'Z') return std::nullopt;
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return std::nullopt;
    std::string line(word);
    if (!argument.empty()) {
        line += ' ';
        line += argument;
    }
    line += "\r\n";
    return line;
}

}  // namespace neb
