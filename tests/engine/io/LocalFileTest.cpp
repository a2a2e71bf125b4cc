/*
 * Runs the local file functions on real files in a temporary folder: reading by line and by
 * character, direct and buffered writing, and error reporting. A test passes one handle and one
 * byte buffer through a whole run of calls, because bytes read ahead, pushed back or not yet
 * written wait in that buffer between calls. Success is the bool result, the reason for a failure
 * arrives in eErr and sErr, and the end of a file is a flag of its own, not a failure.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <vector>

#include "IoTestUtil.h"
#include "engine/io/TsLocalFile.h"
#include "support/TempDir.h"

namespace ts {
namespace {

using test::W;

struct Line {
  std::string text;
  bool eof;
};

// The default buffer of 8 bytes is shorter than some test lines, so a line of 40 characters has to
// be put together over several refills.
std::vector<Line> ReadLines(const std::string& bytes, int nExpect = 16, size_t nBuffer = 8) {
  lumora::test::TempDir dir;
  dir.write("f", bytes);
  CVelHandle h;
  VelTErr eErr;
  CVelString sErr;
  EXPECT_TRUE(TsOpenLocalFileForReadShared(W(dir / "f"), h, eErr, sErr));
  CVelByteBuffer buf(nBuffer);
  std::vector<Line> lines;
  // The bound keeps a reader that fails to report the end from looping for good; the longest case
  // needs three calls.
  for (int i = 0; i < 10; ++i) {
    CVelStringA line;
    bool bEof = false;
    EXPECT_TRUE(TsReadLineFromLocalFile(h, buf, line, nExpect, &bEof, eErr, sErr));
    lines.push_back({test::A(line), bEof});
    if (bEof) break;
  }
  return lines;
}

// A carriage return is dropped wherever it stands, so "a\rb" reads as "ab". A file that ends in a
// line feed yields one more, empty line, which carries the end flag.
TEST(LocalFile, LinesEndAtLineFeedsAndDropCarriageReturns) {
  struct Case {
    std::string bytes;
    std::vector<std::pair<std::string, bool>> lines;
  } const cases[] = {
      {"", {{"", true}}},
      {"ab\r\ncd", {{"ab", false}, {"cd", true}}},
      {"a\rb\n", {{"ab", false}, {"", true}}},
      {"\n\n", {{"", false}, {"", false}, {"", true}}},
      {std::string(40, 'x') + "\nz", {{std::string(40, 'x'), false}, {"z", true}}},  // grows past 16
  };
  for (const auto& c : cases) {
    auto lines = ReadLines(c.bytes);
    ASSERT_EQ(lines.size(), c.lines.size()) << c.bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, c.lines[i].first) << c.bytes;
      EXPECT_EQ(lines[i].eof, c.lines[i].second) << c.bytes;
    }
  }
}

TEST(LocalFile, OverlongLineIsAnErrorAndReadingGoesOnAfterIt) {
  lumora::test::TempDir dir;
  // With room for 1,024 bytes a line may grow to 524,288.
  dir.write("f", std::string(524288, 'a') + "\n" + std::string(524289, 'b') + "\nnext\n");
  CVelHandle h;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(TsOpenLocalFileForReadShared(W(dir / "f"), h, eErr, sErr));
  CVelByteBuffer buf(8192);
  CVelStringA line;
  bool bEof = false;
  ASSERT_TRUE(TsReadLineFromLocalFile(h, buf, line, 1024, &bEof, eErr, sErr));
  EXPECT_EQ(line.GetLength(), 524288);
  // The failing call still has to use up the rest of the long line; otherwise the next call would
  // return left-over b's instead of "next".
  EXPECT_FALSE(TsReadLineFromLocalFile(h, buf, line, 1024, &bEof, eErr, sErr));
  EXPECT_NE(test::U8(sErr).find("line too long"), std::string::npos);
  ASSERT_TRUE(TsReadLineFromLocalFile(h, buf, line, 1024, &bEof, eErr, sErr));
  EXPECT_EQ(test::A(line), "next");
}

TEST(LocalFile, CharactersWithPushBack) {
  lumora::test::TempDir dir;
  dir.write("f", "xy");
  CVelHandle h;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(TsOpenLocalFileForReadShared(W(dir / "f"), h, eErr, sErr));
  CVelByteBuffer buf(1);  // a refill per byte
  char c = 0;
  bool bEof = false;
  std::string got;
  while (TsReadCharFromLocalFile(h, buf, &c, &bEof, eErr, sErr) && !bEof) got += c;
  EXPECT_EQ(got, "xy");
  // A byte pushed back after the end is still delivered once.
  TsUnReadCharToLocalFile(h, buf, 'q');
  ASSERT_TRUE(TsReadCharFromLocalFile(h, buf, &c, &bEof, eErr, sErr));
  // The loop left bEof true, so this also shows that a delivered byte clears the flag.
  EXPECT_FALSE(bEof);
  EXPECT_EQ(c, 'q');
  ASSERT_TRUE(TsReadCharFromLocalFile(h, buf, &c, &bEof, eErr, sErr));
  EXPECT_TRUE(bEof);
}

TEST(LocalFile, OpenForWriteTruncatesOrAppends) {
  lumora::test::TempDir dir;
  dir.write("f", "old content");
  VelTErr eErr;
  CVelString sErr;
  {
    CVelHandle h;
    ASSERT_TRUE(TsOpenLocalFileForWriteShared(W(dir / "f"), h, true, eErr, sErr));
    ASSERT_TRUE(TsWriteStringToLocalFile(h, CVelStringA("+more"), eErr, sErr));
  }
  EXPECT_EQ(dir.read("f"), "old content+more");
  {
    CVelHandle h;
    ASSERT_TRUE(TsOpenLocalFileForWriteShared(W(dir / "f"), h, false, eErr, sErr));
    ASSERT_TRUE(TsWriteStringToLocalFile(h, CVelStringA("new"), eErr, sErr));
    int64_t nSize = 0;
    ASSERT_TRUE(TsGetFileSizeByHandle(h, &nSize, eErr, sErr));
    // Writing over the 16 bytes already there without truncating would leave "new content+more"
    // and a size of 16.
    EXPECT_EQ(nSize, 3);
    EXPECT_TRUE(h.Close(eErr, sErr));
    EXPECT_FALSE(h.IsValid());
    EXPECT_TRUE(h.Close(eErr, sErr));  // nothing left to close
  }
  EXPECT_EQ(dir.read("f"), "new");
  {
    CVelHandle h;
    ASSERT_TRUE(TsOpenLocalFileForWriteShared(W(dir / "created"), h, false, eErr, sErr));
  }
  EXPECT_EQ(test::ModeOf(dir / "created") & 0777, 0640u);
}

TEST(LocalFile, FailuresNameThePathAndTheSystemError) {
  lumora::test::TempDir dir;
  VelTErr eErr;
  CVelString sErr;
  CVelHandle h;
  EXPECT_FALSE(TsOpenLocalFileForReadShared(W(dir / "missing"), h, eErr, sErr));
  EXPECT_FALSE(h.IsValid());
  // rfind from position 0 can match only at the start, so this is a prefix test; the system's
  // reason after the colon is left open.
  EXPECT_EQ(test::U8(sErr).rfind("Cannot open file '" + (dir / "missing").string() + "' for read: ", 0), 0u);
  EXPECT_EQ(eErr, VelTErr_General);
  EXPECT_FALSE(TsOpenLocalFileForWriteShared(W(dir / "no/such/folder"), h, false, eErr, sErr));
  EXPECT_NE(test::U8(sErr).find("for write: "), std::string::npos);
}

TEST(LocalFile, BufferedWritingHoldsAFullBufferUntilTheNextByte) {
  lumora::test::TempDir dir;
  VelTErr eErr;
  CVelString sErr;
  CVelHandle h;
  ASSERT_TRUE(TsOpenLocalFileForWriteShared(W(dir / "f"), h, false, eErr, sErr));
  CVelByteBuffer buf(4);
  // Four bytes just fill the buffer and stay in memory. The 'e' finds no room, pushes "abcd" out
  // to the file and then waits for the flush itself.
  for (char c : std::string("abcd")) ASSERT_TRUE(TsWriteCharToLocalFile(h, buf, c, eErr, sErr));
  EXPECT_EQ(dir.read("f"), "");
  ASSERT_TRUE(TsWriteCharToLocalFile(h, buf, 'e', eErr, sErr));
  EXPECT_EQ(dir.read("f"), "abcd");
  ASSERT_TRUE(TsFlushLocalFileBuffer(h, buf, eErr, sErr));
  EXPECT_EQ(dir.read("f"), "abcde");
}

// A write the system takes only in part goes on until the system says why it stops,
// and that reason is the error: a full disk reads as a full disk.
TEST(LocalFile, ShortWritesEndWithTheSystemsReason) {
  lumora::test::TempDir dir;
  VelTErr eErr;
  CVelString sErr;
  CVelHandle h;
  ASSERT_TRUE(TsOpenLocalFileForWriteShared(W(dir / "f"), h, false, eErr, sErr));
  // A file-size limit makes the system store only part of the block.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process; when it is ignored, the write fails with an error code
  // instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops to 100 bytes, so the old value can be put back without extra rights.
  struct rlimit lim = {100, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  std::string block(300, 'z');
  // The result is checked later, because limit and handler apply to the whole process and must be
  // restored first. 100 of the 300 bytes go in; the attempt for the other 200 fails with EFBIG,
  // which is 27 on Linux.
  bool bOk = TsWriteLocalFile(h, block.data(), 300, eErr, sErr);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(bOk);
  EXPECT_EQ(dir.read("f"), std::string(100, 'z'));
  EXPECT_NE(test::U8(sErr).find("(error 27)"), std::string::npos) << test::U8(sErr);
  EXPECT_EQ(test::U8(sErr).find("written less than requested"), std::string::npos) << test::U8(sErr);

  CVelHandle full;
  // A write to /dev/full fails with ENOSPC, 28 on Linux, which is reported as VelTErr_DiskFull and
  // not as the general code.
  ASSERT_TRUE(TsOpenLocalFileForWriteShared(u"/dev/full", full, false, eErr, sErr)) << test::U8(sErr);
  EXPECT_FALSE(TsWriteLocalFile(full, block.data(), 300, eErr, sErr));
  EXPECT_EQ(eErr, VelTErr_DiskFull);
  EXPECT_NE(test::U8(sErr).find("(error 28)"), std::string::npos) << test::U8(sErr);
}

}  // namespace
}  // namespace ts
