#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace neb {

// One complete reply of an FTP server: its code and its lines without line endings.
struct NEBFtpReply {
    int code = 0;
    std::vector<std::string> lines;
    // The reply's last line, as shown in an error.
    const std::string& lastLine() const { return lines.back(); }
    // The whole reply, each line ended by CR LF.
    std::string text() const;
};

// Assembles replies from the bytes of a control connection as they arrive. A line is
// only read once its LF has arrived, so a character split across reads decodes whole.
// A multi-line reply ("123-" ... "123 ") ends only at the line with its own code and a
// blank; the lines in between may look like anything. Each reply is reported alone,
// preliminary ones (1xx) included, in the order they arrived.
//
// A line that is not a reply, or a line longer than kMaxLineBytes, makes the stream
// malformed: the connection must be dropped.
class NEBFtpReplyReader {
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    // Appends bytes and returns the replies they complete.
    std::vector<NEBFtpReply> feed(std::string_view bytes);
    bool malformed() const { return iMalformed; }
    // Whether part of a reply has arrived but not its end.
    bool pending() const { return !iPartial.empty() || iOpen.has_value(); }
    void reset();

private:
    void takeLine(std::string line, std::vector<NEBFtpReply>& out);

    std::string iPartial;
    std::optional<NEBFtpReply> iOpen;
    bool iMalformed = false;
};

// "WORD argument\r\n", or nullopt when the argument could end the line early (CR, LF,
// NUL) or the word is not a plain command word.
std::optional<std::string> ftpCommandLine(std::string_view word, std::string_view argument = {});

}  // namespace neb
