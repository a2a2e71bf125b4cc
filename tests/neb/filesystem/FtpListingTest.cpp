/*
 * Runs sample FTP server text through the line parsers, the line splitter, the reply reader and
 * the command builder, and compares the results with literal expectations. The three listing tests
 * are tables: each row goes through a parser that returns an optional Value, and expectEntry
 * compares that with an Expected. The reply test keeps one reader for its whole length, so each
 * step relies on the one before having left no half-read line behind. Refused input shows as an
 * empty optional or, in the reader, as the malformed state.
 */
#include <gtest/gtest.h>

#include "aeris/core/Date.h"
#include "neb/filesystem/NEBFtpListing.h"
#include "neb/filesystem/NEBFtpReply.h"

using neb::NEBFtpListing;
using neb::Value;

namespace {

// 2024-06-10 12:00 UTC: "now" for year-less Unix dates.
const double kListingNow = aeris::Date::UTC(2024, 5, 10, 12, 0);

// Months count from zero, as in Date::UTC, so February is 1 and December is 11. A year of 0 stands
// for an entry without a date, which is why the trailing fields can be left out of a row.
struct Expected {
    const char* name;  // nullptr: the line yields nothing
    bool dir = false;
    double size = 0;
    double year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0;
};

// ASSERT_TRUE returns from this helper only, not from the test that called it. The caller's loop
// goes on after a missing entry, so it must check the optional itself before reading more from it.
void expectEntry(const std::optional<Value>& entry, const Expected& e, const std::string& line) {
    if (!e.name) {
        EXPECT_FALSE(entry) << line;
        return;
    }
    ASSERT_TRUE(entry) << line;
    const Value& r = *entry;
    EXPECT_EQ(r["name"].asString(), e.name) << line;
    EXPECT_EQ(r["dir"].asBool(), e.dir) << line;
    EXPECT_EQ(r["size"].asNumber(), e.size) << line;
    const char* keys[] = {"year", "month", "day", "hour", "min", "sec"};
    const double values[] = {e.year, e.month, e.day, e.hour, e.min, e.sec};
    // Without a date the key has to be absent. Comparing the fields with 0 would not tell a
    // missing year from one stored as zero.
    if (e.year == 0) {
        EXPECT_FALSE(r.has("year")) << line << ": a date without one";
        return;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r[keys[i]].asNumber(), values[i]) << line << " " << keys[i];
}

TEST(FtpListingTest, UnixLines) {
    struct Case {
        const char* line;
        Expected e;
    };
    // The rows fix several rules at once. German month names count in either case, so "Mär" and
    // "MRZ" both give 2. A size of 5000000000 does not fit in 32 bits and must come through whole.
    // Blanks inside a name stay while the trailing one goes, and a link loses everything from " ->
    // " on.
    const Case cases[] = {
        {"drwxr-xr-x 2 user group 4096 Feb 15 13:45 My Folder", {"My Folder", true, 4096, 2024, 1, 15, 13, 45}},
        {"-rw-r--r--    1 1000     1000      5000000000 Mär 15  2011 big.bin",
         {"big.bin", false, 5000000000.0, 2011, 2, 15}},
        {"-rw-r--r-- 1 u g 7 MRZ 1 9:45 early", {"early", false, 7, 2024, 2, 1, 9, 45}},
        // Year-less dates ahead of now belong to last year.
        {"-rw-r--r-- 1 u g 7 Dec 24 18:00 xmas.txt", {"xmas.txt", false, 7, 2023, 11, 24, 18, 0}},
        {"-rw-r--r-- 1 u g 7 Jun 11 08:00 tomorrow", {"tomorrow", false, 7, 2024, 5, 11, 8, 0}},
        {"-rw-r--r-- 1 u g 3 Jan 2 2020 two  blanks\tand tab ", {"two  blanks\tand tab", false, 3, 2020, 0, 2}},
        {"lrwxrwxrwx 1 u g 11 Okt 3 2019 link -> /etc/passwd", {"link", false, 11, 2019, 9, 3}},
        {"total 12", {nullptr}},
        {"drwxr-xr-x 2 user 4096 Feb 15 13:45 nogroup", {nullptr}},
        {"drwxr-xr-x 2 u g 4096 Xyz 15 13:45 badmonth", {nullptr}},
        // Names that would leave the folder or break a command line.
        {"drwxr-xr-x 2 u g 4096 Feb 15 13:45 ..", {nullptr}},
        {"drwxr-xr-x 2 u g 4096 Feb 15 13:45 .", {nullptr}},
        {"-rw-r--r-- 1 u g 1 Feb 15 13:45 ../../etc/passwd", {nullptr}},
        {"-rw-r--r-- 1 u g 1 Feb 15 13:45 a\rDELE x", {nullptr}},
        {"", {nullptr}},
    };
    // The fixed now keeps the guessed years independent of the clock. Seen from 10 June 2024
    // 12:00, "Dec 24 18:00" becomes 2023, but "Jun 11 08:00", only 20 hours ahead, stays in 2024.
    for (const auto& c : cases) expectEntry(NEBFtpListing::parseListResponseLine(c.line, kListingNow), c.e, c.line);
}

TEST(FtpListingTest, DosLines) {
    struct Case {
        const char* line;
        Expected e;
    };
    // The separator decides the field order: 02-15-12 and 02/15/2012 put the month first, 15.02.12
    // the day, and a leading four-digit year means year, month, day. Two-digit years split between
    // centuries, 12 giving 2012 and 99 giving 1999. On the twelve-hour clock 12:30AM is hour 0,
    // 12:30PM stays 12 and 9:05PM is 21, while 13:05PM is refused.
    const Case cases[] = {
        {"02-15-12  01:45PM       <DIR>          My Folder", {"My Folder", true, 0, 2012, 1, 15, 13, 45}},
        {"02/15/2012  01:45PM  <dir>  My Folder", {"My Folder", true, 0, 2012, 1, 15, 13, 45}},
        {"15.02.12 01:45PM <DIR> My Folder", {"My Folder", true, 0, 2012, 1, 15, 13, 45}},
        {"2012-02-15  21:05  4294967296 four gib.iso", {"four gib.iso", false, 4294967296.0, 2012, 1, 15, 21, 5}},
        {"02-15-99  12:30AM  10 midnight.txt", {"midnight.txt", false, 10, 1999, 1, 15, 0, 30}},
        {"02-15-12  12:30PM  10 noon.txt", {"noon.txt", false, 10, 2012, 1, 15, 12, 30}},
        {"02-15-12  09:05AM  10 morning", {"morning", false, 10, 2012, 1, 15, 9, 5}},
        {"02-15-12  9:05PM  10 short hour", {"short hour", false, 10, 2012, 1, 15, 21, 5}},
        {"02-15-12  13:05PM  10 bad", {nullptr}},
        {"02-15-12  01:45XM  10 letters", {nullptr}},
        {"02-15-12  01:45PM  <DIR>", {nullptr}},
        {"02-15-12  01:45PM  <DIR>  ..", {nullptr}},
        {"02-15-12  01:45PM  12  a/b", {nullptr}},
    };
    for (const auto& c : cases) expectEntry(NEBFtpListing::parseListResponseLine(c.line, kListingNow), c.e, c.line);
}

TEST(FtpListingTest, MachineReadableLines) {
    struct Case {
        const char* line;
        Expected e;
        // Compared only when an entry comes back, so the empty string in the refused rows is a
        // filler.
        const char* type;
    };
    // The name starts after the blank that ends the facts, so later blanks and semicolons belong
    // to it. A fact value may itself hold an equals sign, as in perm=a=b. In 19940916055648.123
    // the fraction is dropped and the month 09 becomes 8. Entries of type cdir and pdir stand for
    // the listed folder and its parent and yield nothing.
    const Case cases[] = {
        {"type=dir;size=0;modify=20120215134501; My Folder", {"My Folder", true, 0, 2012, 1, 15, 13, 45, 1}, "dir"},
        // Examples in the form the standard shows: capitalised fact names.
        {"Type=file;Size=1830;Modify=19940916055648;Perm=r; hatch.c",
         {"hatch.c", false, 1830, 1994, 8, 16, 5, 56, 48},
         "file"},
        {"Type=file;Size=25730;Modify=19940916055648.123;Perm=r; hatch.o",
         {"hatch.o", false, 25730, 1994, 8, 16, 5, 56, 48},
         "file"},
        {" Type=file;Size=1024990;Perm=r; two  blanks;and semicolon",
         {"two  blanks;and semicolon", false, 1024990},
         "file"},
        {"type=file;size=5000000000;perm=a=b; big", {"big", false, 5000000000.0}, "file"},
        {"Type=cdir;Perm=el;Unique=keVO1+ZF4; test", {nullptr}, ""},
        {"Type=pdir;Perm=e;Unique=keVO1+d?3; ..", {nullptr}, ""},
        {"type=file; ..", {nullptr}, ""},
        {"type=file; a/b", {nullptr}, ""},
        {"type=file;size=1;", {nullptr}, ""},
        {"", {nullptr}, ""},
        // Lines without facts are no entries, whatever follows the blank.
        {"phantom file.txt", {nullptr}, ""},
        {"; name", {nullptr}, ""},
        {"=x; name", {nullptr}, ""},
    };
    for (const auto& c : cases) {
        auto entry = NEBFtpListing::parseMLSDResponseLine(c.line);
        expectEntry(entry, c.e, c.line);
        if (entry) {
            EXPECT_EQ((*entry)["type"].asString(), c.type) << c.line;
            // The utc flag must be true exactly when a modify fact was given, so an entry without
            // a time does not claim one.
            EXPECT_EQ((*entry)["utc"].asBool(), (*entry).has("modify")) << c.line;
        }
    }
    // With false as second argument the name may be a whole path, which the default refuses, as
    // the a/b row above shows. A line break in the name is still refused.
    auto mlst = NEBFtpListing::parseMLSDResponseLine(" Type=file;Size=1024990;Perm=r; /tmp/cap60.pl198.tar.gz", false);
    ASSERT_TRUE(mlst);
    EXPECT_EQ((*mlst)["name"].asString(), "/tmp/cap60.pl198.tar.gz");
    EXPECT_EQ((*mlst)["perm"].asString(), "r");
    EXPECT_FALSE(NEBFtpListing::parseMLSDResponseLine("type=file; x\ny", false));
}

TEST(FtpListingTest, LinesEndInCrLfLfOrCr) {
    // Runs of line ends collapse, so blank lines never show up as empty entries, and text made
    // only of line ends gives an empty list.
    const struct {
        const char* text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\rc\r", {"a", "b", "c"}},
        {"a\r\n\r\n\nb\n\r", {"a", "b"}},
        {"", {}},
        {"\r\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(NEBFtpListing::listingLines(c.text), c.lines) << c.text;
}

TEST(FtpReplyTest, AssemblesRepliesAcrossReads) {
    neb::NEBFtpReplyReader reader;
    // The read stops inside the reply code. The reader has to hold "22" back until the next read
    // completes the line.
    EXPECT_TRUE(reader.feed("22").empty());
    auto done = reader.feed("6 Transfer complete\r\n");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, 226);
    EXPECT_EQ(done[0].lastLine(), "226 Transfer complete");

    // A reply opened by "211-" ends only at a line starting with "211 ". The line "226 not the
    // end" looks like a final line but carries another code, so it is part of the text.
    const std::string features = "211-Features:\r\n MLST type*;size*;\r\n226 not the end\r\n211 End\r\n";
    // The same reply arrives whole, byte by byte and in sevens, so codes and line ends get cut at
    // many places. Each round must yield exactly one reply and leave the reader ready for the
    // next.
    for (std::size_t chunk : {features.size(), std::size_t(1), std::size_t(7)}) {
        std::vector<neb::NEBFtpReply> replies;
        for (std::size_t at = 0; at < features.size(); at += chunk)
            for (auto& r : reader.feed(features.substr(at, chunk))) replies.push_back(r);
        ASSERT_EQ(replies.size(), 1u) << chunk;
        EXPECT_EQ(replies[0].code, 211);
        EXPECT_EQ(replies[0].text(), features);
    }
    // Replies arriving together stay apart; a split UTF-8 character decodes whole.
    auto both = reader.feed("125 Go\r\n550 Gr\xC3");
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].code, 125);
    // The byte C3 from the previous read and BC from this one form a single character. The bare
    // line feed also shows that a reply line may end without a carriage return.
    auto last = reader.feed("\xBC\xC3\x9F\n");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].lastLine(), "550 Gr\xC3\xBC\xC3\x9F");
    EXPECT_FALSE(reader.pending());

    reader.feed("hello\r\n");
    EXPECT_TRUE(reader.malformed());
    // Without the reset the next check would pass on the state left by "hello".
    reader.reset();
    // No line end follows, so the reader must give up while the line is still open, one byte past
    // the limit.
    reader.feed(std::string(neb::NEBFtpReplyReader::kMaxLineBytes + 1, '2'));
    EXPECT_TRUE(reader.malformed());

    EXPECT_EQ(neb::ftpCommandLine("STOR", "a b.txt"), "STOR a b.txt\r\n");
    EXPECT_EQ(neb::ftpCommandLine("PASV"), "PASV\r\n");
    EXPECT_FALSE(neb::ftpCommandLine("STOR", "x\r\nDELE y"));
    // The explicit length keeps the zero byte in the view; built from the plain literal it would
    // end after "a" and be a valid argument.
    EXPECT_FALSE(neb::ftpCommandLine("RETR", std::string_view("a\0b", 3)));
    EXPECT_FALSE(neb::ftpCommandLine("st or", "x"));
}

}  // namespace
