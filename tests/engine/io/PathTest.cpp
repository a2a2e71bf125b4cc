/*
 * Checks the path helpers, mostly through tables of input and expected output: conversion between
 * native bytes and UTF-16, joining of outside names to a root, slashes, name parts, forbidden
 * characters, macros and file masks. Several helpers edit the string they are given, so the loops
 * first copy the table text into a CVelString. Macro expansion depends on the environment and the
 * clock, which a fixture sets up and later restores.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "IoTestUtil.h"
#include "engine/base/CTime.h"
#include "engine/io/TsPath.h"

namespace ts {
namespace {

std::u16string S(const CVelString& s) { return std::u16string(s.GetString(), static_cast<size_t>(s.GetLength())); }

// Names read from the disk keep their stored bytes through the round trip; composing
// is a separate step for comparisons.
TEST(Path, NativeFormsRoundTripAndComposeOnlyOnRequest) {
  CVelString sComposed(u"caf\u00e9/x");
  EXPECT_EQ(std::string(TsToNativePath(sComposed).GetString()), "caf\xc3\xa9/x");
  // The e followed by U+0301 stays two characters here, and TsComposeName turns the pair into
  // U+00E9. A name composed on reading would no longer match the bytes on the disk.
  EXPECT_EQ(S(TsFromNativePath("cafe\xcc\x81/x")), u"cafe\u0301/x");
  EXPECT_EQ(S(TsComposeName(TsFromNativePath("cafe\xcc\x81/x"))), u"caf\u00e9/x");
  EXPECT_EQ(S(TsFromNativePath("caf\xc3\xa9")), u"caf\u00e9");
  // A byte that is not part of valid UTF-8 becomes U+DC00 plus its value, so 0xFF gives U+DCFF,
  // and the way back restores the same byte. In C3 41 just the first byte is escaped and 41 is
  // read as A. An encoded surrogate (ED A0 80) and an overlong form (C0 80) are invalid too, so
  // each of their bytes is escaped.
  struct Case {
    std::string native;
    std::u16string wide;
  } const cases[] = {
      {"", u""},
      {"item12.dat", u"item12.dat"},
      {"\x01 ~\x7f", u"\x01 ~\x7f"},  // the ends of ASCII
      {"a\xff", u"a\xDCFF"},
      {"\xc3\x41",
       u"\xDCC3"
       u"A"},
      {"\xe2\x82", u"\xDCE2\xDC82"},
      {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},
      {"\xc0\x80/\xf0\x9f\x98\x80", u"\xDCC0\xDC80/\U0001F600"},
      {"\xf8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(TsFromNativePath(c.native.c_str())), c.wide) << c.native;
    EXPECT_EQ(S(TsFromNativePath(CVelStringA(c.native.c_str()))), c.wide) << c.native;
    CVelStringA back = TsToNativePath(TsFromNativePath(c.native.c_str()));
    EXPECT_EQ(std::string(back.GetString(), static_cast<size_t>(back.GetLength())), c.native);
  }
  // Lone surrogates that are not byte escapes still go out as U+FFFD.
  EXPECT_EQ(std::string(TsToNativePath(CVelString(u"\xD800x\xDC10")).GetString()), "\xef\xbf\xbdx\xef\xbf\xbd");
  EXPECT_EQ(std::string(RfNormalizeUtf8(CVelStringA("a\xff"), VelNormC).GetString()), "a\xff");
  EXPECT_EQ(std::string(RfNormalizeUtf8(CVelStringA("e\xcc\x81"), VelNormC).GetString()), "\xc3\xa9");
  EXPECT_EQ(std::string(RfNormalizeUtf8(CVelStringA("\xc3\xa9"), VelNormD).GetString()), "e\xcc\x81");
}

// Names from outside (peers, listings, S3 keys) are joined to their root only when the
// result cannot leave it.
TEST(Path, ContainedNames) {
  // A name is refused if it is empty, starts with a slash, holds a null or has a part that is
  // exactly . or .. between slashes. Parts are compared whole, so "a..b" and "..c" pass, while
  // "a/.." is refused although it would end at the root itself.
  struct Case {
    std::u16string name;
    const char* path;  // nullptr: refused
  } const cases[] = {
      {u"a/b.txt", "/root/a/b.txt"},
      {u"a..b/..c", "/root/a..b/..c"},
      {u".hidden", "/root/.hidden"},
      {u"a\\..\\b", "/root/a\\..\\b"},  // one name here
      {u"a//b/", "/root/a//b/"},
      {u"", nullptr},
      {u"/etc/passwd", nullptr},
      {u"..", nullptr},
      {u"a/../../x", nullptr},
      {u"a/./b", nullptr},
      {u"a/..", nullptr},
      {u".", nullptr},
      {std::u16string(u"a\0/../x", 7), nullptr},
  };
  for (const auto& c : cases) {
    CVelString sPath(u"unchanged");
    VelTErr eErr = VelTErr_None;
    CVelString sErr;
    // Built with its length, because the last name has seven characters with a null in second
    // place; from a plain pointer it would be just "a" and pass.
    const CVelString sName(c.name.data(), static_cast<int>(c.name.size()));
    const std::string shown = test::U8(CVelString(c.name.c_str()));
    EXPECT_EQ(TsMakeContainedPath(CVelString(u"/root/"), sName, sPath, eErr, sErr), c.path != nullptr) << shown;
    if (c.path) {
      EXPECT_EQ(test::U8(sPath), c.path) << shown;
    } else {
      EXPECT_EQ(eErr, VelTErr_General) << shown;
      EXPECT_EQ(test::U8(sErr).rfind("bad name ", 0), 0u) << test::U8(sErr);
    }
  }
}

TEST(Path, TrailingSlashRules) {
  struct Case {
    const char16_t* in;
    void (*op)(CVelString&);
    const char16_t* out;
  } const cases[] = {
      {u"a//", TsTrimTrailingSlashes, u"a/"},
      {u"a\\", TsTrimTrailingSlashes, u"a"},
      {u"a", TsTrimTrailingSlashes, u"a"},
      {u"", TsTrimTrailingSlashes, u""},
      {u"file://", TsTrimTrailingSlashesUrl, u"file://"},
      {u"file:///x/", TsTrimTrailingSlashesUrl, u"file:///x"},
      {u"", TsAddTrailingSlash, u"/"},
      {u"a", TsAddTrailingSlash, u"a/"},
      {u"a\\", TsAddTrailingSlash, u"a\\"},
      {u"a/", TsAddTrailingSlash, u"a/"},
      {u"", TsEnsureTrailingSlash, u""},
      {u"a\\", TsEnsureTrailingSlash, u"a\\/"},
      {u"a/", TsEnsureTrailingSlash, u"a/"},
      {u"a\\", TsRemoveTrailingSlash, u"a\\"},
      {u"a//", TsRemoveTrailingSlash, u"a/"},
  };
  for (const auto& c : cases) {
    CVelString s(c.in);
    c.op(s);
    EXPECT_EQ(S(s), c.out) << "input: " << std::string(TsToNativePath(CVelString(c.in)).GetString());
  }
  EXPECT_TRUE(TsStartsWithSlash(u"/x"));
  EXPECT_FALSE(TsStartsWithSlash(u"x/"));
  EXPECT_FALSE(TsStartsWithSlash(nullptr));
  CVelString sBack(u"a\\b\\c");
  TsConvertToSlash(sBack, false);
  EXPECT_EQ(S(sBack), u"a/b/c");
}

// The extension starts at the last dot after the last slash: "a.b/c" has none, "x.tar.gz" loses
// .gz alone, and ".profile" counts as extension throughout. The parent comes without its slash, so
// "/name" has an empty parent, the same as "name".
TEST(Path, NamesAndExtensions) {
  struct Case {
    const char16_t* path;
    const char16_t* name;
    const char16_t* parent;
    const char16_t* noExt;
  } const cases[] = {
      {u"a/", u"", u"a", u"a/"},
      {u"name", u"name", u"", u"name"},
      {u"/name", u"name", u"", u"/name"},
      {u"a.b/c", u"c", u"a.b", u"a.b/c"},
      {u"d/x.tar.gz", u"x.tar.gz", u"d", u"d/x.tar"},
      {u"d/.profile", u".profile", u"d", u"d/"},
  };
  for (const auto& c : cases) {
    CVelString p(c.path);
    EXPECT_EQ(S(TsGetFileName(p)), c.name) << S(p).size();
    EXPECT_EQ(S(TsGetParentPath(p)), c.parent);
    EXPECT_EQ(S(TsRemoveExtension(p)), c.noExt);
  }
  EXPECT_EQ(S(TsChangeExtension(CVelString(u"/s/state.tic"), CVelString(u".lck"))), u"/s/state.lck");
}

// Neighbouring invalid characters are replaced in pairs, one underscore for up to two: three
// colons give two underscores, and the five characters in "x*?<>|y" give three.
TEST(Path, InvalidNameCharacters) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } const cases[] = {
      {u"a:b", u"a_b"},       {u"a::b", u"a_b"},      {u"a:::b", u"a__b"},
      {u"x*?<>|y", u"x___y"}, {u"l\r\n\tm", u"l__m"}, {u"plain", u"plain"},
  };
  for (const auto& c : cases) {
    CVelString s(c.in);
    TsReplaceInvalidNameChars(s);
    EXPECT_EQ(S(s), c.out);
  }
}

class ExpandPath : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* user = std::getenv("USER");
    if (user) savedUser_ = user;
    // Kept apart from savedUser_, because an unset USER and an empty one must be restored
    // differently.
    hadUser_ = user != nullptr;
    CTime::SetClock([] { return CTime(false, 2024, 3, 9, 7, 5, 0).GetTime(); });
  }
  void TearDown() override {
    if (hadUser_)
      setenv("USER", savedUser_.c_str(), 1);
    else
      unsetenv("USER");
    unsetenv("LUMORA_EXPAND_A");
    unsetenv("LUMORA_EXPAND_B");
    CTime::SetClock(nullptr);
  }
  static std::u16string Expand(const char16_t* in) {
    CVelString s(in);
    EXPECT_TRUE(TsExpandPath(s));
    return S(s);
  }
  std::string savedUser_;
  bool hadUser_ = false;
};

TEST_F(ExpandPath, UserNameFollowsTheEnvironment) {
  unsetenv("USER");
  // %UserName% is turned into %USER%, and an unset variable stays as written; once USER is set,
  // its value takes the place.
  EXPECT_EQ(Expand(u"%UserName%/x"), u"%USER%/x");
  setenv("USER", "anna", 1);
  EXPECT_EQ(Expand(u"%UserName%/x"), u"anna/x");
  EXPECT_EQ(Expand(u"%USERNAME%"), u"anna");
}

// Unknown names, the lower-case %yyyy% and the single % after 50 stay as they stand, and that
// single % does not swallow the macro that follows it.
TEST_F(ExpandPath, MacrosAndDates) {
  setenv("LUMORA_EXPAND_A", "alpha", 1);
  setenv("LUMORA_EXPAND_B", "beta", 1);
  const std::u16string host = S(TsGetComputerName());
  struct Case {
    const char16_t* in;
    std::u16string out;
  } const cases[] = {
      {u"/plain/path", u"/plain/path"},
      {u"%LUMORA_EXPAND_A%%LUMORA_EXPAND_B%", u"alphabeta"},
      {u"x/%LUMORA_EXPAND_A%/%LUMORA_EXPAND_A%", u"x/alpha/alpha"},
      {u"%NOT_SET_ANYWHERE_42%/a", u"%NOT_SET_ANYWHERE_42%/a"},
      {u"%yyyy%", u"%yyyy%"},
      {u"50%/%YYYY%", u"50%/2024"},
      {u"%YYYY%-%MM%-%DD% %HH%:%II%", u"2024-03-09 07:05"},
      {u"dow %DOW% wom %WOM%", u"dow 7 wom 2"},  // 9 March 2024 was a Saturday
      {u"%ComputerName%/s", host + u"/s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Expand(c.in), c.out) << std::string(TsToNativePath(CVelString(c.in)).GetString());
}

// As in fnmatch, * matches neither a leading dot nor a slash, and letter case counts. A backslash
// in the mask stands for itself and does not escape.
TEST(Path, FileMasksFollowFnmatchRules) {
  struct Case {
    const char16_t* name;
    const char16_t* mask;
    bool match;
  } const cases[] = {
      {u"a.txt", u"*.txt", true},       {u".hidden", u"*", false}, {u"dir/a.txt", u"*.txt", false},
      {u"A.TXT", u"*.txt", false},      {u"a\\b", u"a\\b", true},  {u".hidden", u".*", true},
      {u"x1.log", u"x[0-9].log", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TsMatchFileMask(CVelString(c.name), CVelString(c.mask)), c.match)
        << std::string(TsToNativePath(CVelString(c.name)).GetString());
}

}  // namespace
}  // namespace ts
