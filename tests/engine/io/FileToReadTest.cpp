#include <gtest/gtest.h>

#include <string>

#include "IoTestUtil.h"
#include "engine/io/TsFileToRead.h"
#include "support/TempDir.h"

namespace ts {
namespace {

using test::W;

std::string ReadAll(TsFileToRead& f) {
  std::string all;
  VelTErr eErr;
  CVelString sErr;
  for (;;) {
    uint32_t n = 0;
    EXPECT_TRUE(f.ReadFromFile(&n, eErr, sErr)) << test::U8(sErr);
    if (n == 0) break;
    all.append(reinterpret_cast<const char*>(f.GetBuffer()), n);
  }
  return all;
}

TEST(FileToRead, BlocksInBothModes) {
  lumora::test::TempDir dir;
  const std::string data = "0123456789abcdefghij";
  dir.write("f", data);
  for (bool bPerRead : {false, true}) {
    TsFileToRead f(W(dir / "f"));
    f.m_bOpenPerRead = bPerRead;
    f.m_nBlockSize = 7;
    VelTErr eErr;
    CVelString sErr;
    EXPECT_EQ(test::U8(f.GetDescr()), "UnopenedFile " + (dir / "f").string());
    ASSERT_TRUE(f.OpenFile(eErr, sErr));
    EXPECT_EQ(f.GetFileSize(), 20);
    EXPECT_EQ(f.IsOpen(), !bPerRead);  // no descriptor held between blocks
    EXPECT_EQ(ReadAll(f), data);
    ASSERT_TRUE(f.SetFilePosn(eErr, sErr));
    uint32_t n = 0;
    ASSERT_TRUE(f.ReadFromFile(&n, eErr, sErr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.GetBuffer()), n), "0123456");
    EXPECT_EQ(f.IsOpen(), !bPerRead);
  }
}

TEST(FileToRead, ShadowCopyIsReadInstead) {
  lumora::test::TempDir dir;
  dir.write("f", "live");
  dir.write("snap", "snapshot");
  TsFileToRead f(W(dir / "f"));
  f.m_sShadowPath = W(dir / "snap");
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(f.OpenFile(eErr, sErr));
  EXPECT_EQ(test::U8(f.GetDescr()), "OpenedFile " + (dir / "f").string());
  EXPECT_EQ(ReadAll(f), "snapshot");
}

TEST(FileToRead, FailedPerReadOpenKeepsThePosition) {
  lumora::test::TempDir dir;
  dir.write("f", "abcdef");
  TsFileToRead f(W(dir / "f"));
  f.m_bOpenPerRead = true;
  f.m_nBlockSize = 2;
  VelTErr eErr;
  CVelString sErr;
  ASSERT_TRUE(f.OpenFile(eErr, sErr));
  uint32_t n = 0;
  ASSERT_TRUE(f.ReadFromFile(&n, eErr, sErr));
  std::filesystem::rename(dir / "f", dir / "g");
  EXPECT_FALSE(f.ReadFromFile(&n, eErr, sErr));
  EXPECT_EQ(f.GetReadPosn(), 2);
  std::filesystem::rename(dir / "g", dir / "f");
  ASSERT_TRUE(f.ReadFromFile(&n, eErr, sErr));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.GetBuffer()), n), "cd");
}

TEST(FileToRead, NoPathAndDeleteOnDestruction) {
  VelTErr eErr;
  CVelString sErr;
  TsFileToRead empty;
  EXPECT_EQ(test::U8(empty.GetDescr()), "no-file");
  EXPECT_FALSE(empty.OpenFile(eErr, sErr));
  EXPECT_EQ(test::U8(sErr), "bad file to read");
  EXPECT_EQ(eErr, VelTErr_General);

  lumora::test::TempDir dir;
  dir.write("keep", "k");
  dir.write("drop", "d");
  { TsFileToRead keep(W(dir / "keep")); }
  {
    TsFileToRead drop(W(dir / "drop"));
    drop.m_bDeleteOnClose = true;
    ASSERT_TRUE(drop.OpenFile(eErr, sErr));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "keep"));
  EXPECT_FALSE(std::filesystem::exists(dir / "drop"));
}

}  // namespace
}  // namespace ts
