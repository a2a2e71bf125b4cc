#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "IoTestUtil.h"
#include "engine/io/TsFileStream.h"
#include "engine/io/TsStrStream.h"
#include "engine/io/TsStreamOpen.h"
#include "engine/io/TsZipFileStream.h"
#include "support/TempDir.h"

namespace ts {
namespace {

using test::W;

std::string ReadAllChars(GInStream& in, CVelString& sErr) {
  std::string s;
  char c;
  while (in.GetChar(&c, sErr)) s += c;
  return s;
}

bool WriteAll(GOutStream& out, const std::string& s, CVelString& sErr) {
  for (char c : s)
    if (!out.PutChar(c, sErr)) return false;
  return true;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Sample() {
  std::string s;
  for (int i = 0; i < 20000; ++i) s += static_cast<char>(i % 251);
  return s;
}

TEST(CharStreams, PlainAndGzipFilesRoundTrip) {
  lumora::test::TempDir dir;
  const std::string text = Sample();
  for (bool bCompressed : {false, true}) {
    const CVelString path = W(dir / (bCompressed ? "s.gz" : "s.txt"));
    CVelString sErr;
    {
      CVelAutoPtr<GOutStream> out;
      TsOpenWrite(path, bCompressed, out, sErr);
      ASSERT_TRUE(out.Get()) << test::U8(sErr);
      ASSERT_TRUE(WriteAll(*out, text, sErr));
      ASSERT_TRUE(out->Close(false, sErr)) << test::U8(sErr);
    }
    CVelAutoPtr<GInStream> in;
    TsOpenRead(path, bCompressed, in, sErr);
    ASSERT_TRUE(in.Get()) << test::U8(sErr);
    EXPECT_EQ(ReadAllChars(*in, sErr), text);
    EXPECT_EQ(test::U8(sErr), "end of file");
    EXPECT_TRUE(in->IsEof());
  }
  EXPECT_EQ(dir.read("s.txt"), text);
}

TEST(CharStreams, GzipFilesAreTheGzipToolsAndBack) {
  lumora::test::TempDir dir;
  const std::string text = "line one\nline two\n" + Sample();
  CVelString sErr;
  {
    CVelAutoPtr<GOutStream> out;
    TsOpenWrite(W(dir / "ours.gz"), true, out, sErr);
    ASSERT_TRUE(out.Get());
    ASSERT_TRUE(WriteAll(*out, text, sErr));
  }  // closed by the owner going away
  const std::string d = dir.path().string();
  ASSERT_EQ(Shell("gzip -t '" + d + "/ours.gz'"), 0);
  ASSERT_EQ(Shell("gzip -dc '" + d + "/ours.gz' > '" + d + "/ours.out'"), 0);
  EXPECT_EQ(dir.read("ours.out"), text);

  dir.write("theirs", text);
  ASSERT_EQ(Shell("gzip -9 '" + d + "/theirs'"), 0);
  CVelAutoPtr<GInStream> in;
  TsOpenRead(W(dir / "theirs.gz"), true, in, sErr);
  ASSERT_TRUE(in.Get()) << test::U8(sErr);
  EXPECT_EQ(ReadAllChars(*in, sErr), text);
}

TEST(CharStreams, WrittenFileReplacesTheOldOnlyWhenComplete) {
  lumora::test::TempDir dir;
  for (bool bCompressed : {false, true}) {
    const std::string name = bCompressed ? "state.gz" : "state";
    dir.write(name, "old");
    const CVelString path = W(dir / name);
    CVelString sErr;
    CVelAutoPtr<GOutStream> out;
    TsOpenWrite(path, bCompressed, out, sErr);
    ASSERT_TRUE(out.Get());
    ASSERT_TRUE(WriteAll(*out, Sample(), sErr));
    // Not yet closed: the old file is what a reader (or a restart) finds.
    EXPECT_EQ(dir.read(name), "old");
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);  // a crash now changes nothing either
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(out->Close(false, sErr));
    EXPECT_NE(dir.read(name), "old");
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names.count(name), 1u);
  }
}

TEST(CharStreams, PositionsLinesAndPushBack) {
  lumora::test::TempDir dir;
  dir.write("f", "a\nb");
  for (bool bCompressed : {false, true}) {
    if (bCompressed) {
      ASSERT_EQ(Shell("gzip -kf '" + (dir / "f").string() + "'"), 0);
    }
    CVelString sErr;
    CVelAutoPtr<GInStream> in;
    TsOpenRead(W(dir / (bCompressed ? "f.gz" : "f")), bCompressed, in, sErr);
    ASSERT_TRUE(in.Get());
    char c = 0;
    ASSERT_TRUE(in->PeekChar(&c, sErr));
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(in->m_nPos, 0);
    ASSERT_TRUE(in->GetChar(&c, sErr));
    ASSERT_TRUE(in->GetChar(&c, sErr));
    EXPECT_EQ(c, '\n');
    EXPECT_EQ(in->m_nLine, 1);
    ASSERT_TRUE(in->UngetChar(c, sErr));
    EXPECT_EQ(in->m_nLine, 0);
    EXPECT_EQ(in->m_nPos, 1);
  }
}

// Texts longer than a reader's block: every character peeked, then taken, and the counts
// at the end are the whole text's.
TEST(CharStreams, PeekAndTakeAcrossBlocks) {
  lumora::test::TempDir dir;
  std::string text;
  while (text.size() < 300000) text += "record " + std::to_string(text.size()) + "|\n";
  dir.write("big", text);
  ASSERT_EQ(Shell("gzip -kf '" + (dir / "big").string() + "'"), 0);
  for (bool bCompressed : {false, true}) {
    CVelString sErr;
    CVelAutoPtr<GInStream> in;
    TsOpenRead(W(dir / (bCompressed ? "big.gz" : "big")), bCompressed, in, sErr);
    ASSERT_TRUE(in.Get());
    std::string got;
    char cPeek = 0, c = 0;
    while (in->PeekChar(&cPeek, sErr)) {
      ASSERT_TRUE(in->GetChar(&c, sErr));
      ASSERT_EQ(c, cPeek) << got.size();
      got += c;
    }
    EXPECT_EQ(got, text);
    EXPECT_EQ(in->m_nPos, static_cast<int>(text.size()));
    EXPECT_EQ(in->m_nLine, static_cast<int>(std::count(text.begin(), text.end(), '\n')));
    EXPECT_TRUE(in->IsEof());
  }
}

TEST(CharStreams, Misuse) {
  lumora::test::TempDir dir;
  dir.write("empty", "");
  CVelString sErr;
  TsFileStream file;
  ASSERT_TRUE(file.Open(W(dir / "empty"), true, sErr));
  char c = 0;
  EXPECT_FALSE(file.GetChar(&c, sErr));
  EXPECT_EQ(test::U8(sErr), "end of file");
  EXPECT_EQ(static_cast<unsigned char>(c), 0xFFu);
  EXPECT_TRUE(file.IsEof());
  EXPECT_FALSE(file.PutChar('x', sErr));
  EXPECT_EQ(test::U8(sErr), "not in write mode");
  EXPECT_FALSE(file.Open(W(dir / "empty"), true, sErr));
  EXPECT_EQ(test::U8(sErr), "File already open.");

  TsZipFileStream zip;
  ASSERT_TRUE(zip.Open(W(dir / "empty"), true, sErr));
  EXPECT_FALSE(zip.Flush(sErr));
  EXPECT_EQ(test::U8(sErr), "nothing to flush here");

  CVelAutoPtr<GInStream> missing;
  TsOpenRead(W(dir / "missing"), false, missing, sErr);
  EXPECT_EQ(missing.Get(), nullptr);
  EXPECT_NE(test::U8(sErr).find("Cannot open file"), std::string::npos);
  TsOpenRead(W(dir / "missing"), true, missing, sErr);
  EXPECT_EQ(missing.Get(), nullptr);
  EXPECT_NE(test::U8(sErr).find("Cannot open ZIP file"), std::string::npos);
}

TEST(CharStreams, StringStream) {
  CVelStringA text("xy");
  CVelAutoPtr<GInStream> in;
  TsOpenReadFromString(text, in);
  CVelString sErr;
  char c = 0;
  ASSERT_TRUE(in->GetChar(&c, sErr));
  EXPECT_FALSE(in->UngetChar('q', sErr));
  EXPECT_EQ(test::U8(sErr), "bad unget");
  ASSERT_TRUE(in->UngetChar('x', sErr));
  EXPECT_EQ(ReadAllChars(*in, sErr), "xy");
  EXPECT_EQ(test::U8(sErr), "Premature EOF");
  EXPECT_EQ(in->m_nPos, 2);

  TsStrStream reader(&text, true);
  EXPECT_FALSE(reader.PutChar('z', sErr));
  EXPECT_EQ(test::U8(sErr), "bad mode");
  CVelStringA target;
  TsStrStream writer(&target, false);
  ASSERT_TRUE(WriteAll(writer, "abc", sErr));
  EXPECT_EQ(test::A(target), "abc");
}

}  // namespace
}  // namespace ts
