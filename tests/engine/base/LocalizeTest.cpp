#include <gtest/gtest.h>

#include <vector>

#include "BaseTestUtil.h"
#include "engine/base/VelLocalize.h"

namespace ts {
namespace {

using test::U;

class BuiltinTable : public ::testing::Test {
 protected:
  void SetUp() override { TsInitLocalization(); }
};

TEST_F(BuiltinTable, TextsPreparedForDisplay) {
  struct Case {
    int id;
    const char16_t* text;
  } cases[] = {
      {10000, u"1252"},
      {10003, u"New"},
      {10024, u"Delete Recycled & History Folders"},
      {10493, u"L"},
      {10494, u"R"},
      {10525, u"Connecting to folder "},
      {10612, u"Folder Disconnected"},
  };
  for (const Case& c : cases) EXPECT_EQ(U(VelLoadString(c.id)), c.text) << c.id;
}

// The job code asks for any number from 10493 to 10642 (and logs 11006); each must have
// a text, since a missing one is a programming error at run time.
TEST_F(BuiltinTable, EveryNumberTheEngineAsksForHasAText) {
  std::vector<int> missing;
  for (int nId = 10493; nId <= 10642; ++nId)
    if (!HasLocalizedString(nId) || LookupString(nId).IsEmpty()) missing.push_back(nId);
  if (!HasLocalizedString(11006)) missing.push_back(11006);
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
  // Filling the gaps left the numbered rows in place.
  EXPECT_EQ(LookupString(10499), CVelString(u"not seen before"));
  EXPECT_EQ(LookupString(10591), CVelString(u"-- %2: ANALYSIS started by %3 on '%4' (Tandemsync %5)"));
  EXPECT_EQ(LookupString(10642), CVelString(u"On disk %1 space required for sync is %2, you have %3"));
}

TEST_F(BuiltinTable, Parameters) {
  EXPECT_EQ(U(VelLoadString1(10003, u"x")), u"&New\tAlt+N");  // nothing stripped
  EXPECT_EQ(U(VelLoadString2(10609, u"3 min", u"2 MB/s")), u"Remaining 3 min, Speed 2 MB/s");
  EXPECT_EQ(U(VelLoadString5(10593, u"1", u"2", u"3", u"4", u"5")),
            u"Changes: 1, Conflicts: 2, CopyTime: 3, CopyState: 4, Errors: 5");
  EXPECT_EQ(U(VelLoadString1(10593, u"1")), u"Changes: 1, Conflicts: %2, CopyTime: %3, CopyState: %4, Errors: %5");
  EXPECT_EQ(U(VelLoadString5(10591, u"a", u"b", u"c", u"d", u"e")),
            u"-- b: ANALYSIS started by c on 'd' (Tandemsync e)");
}

TEST(Localize, LoadingSubstitutionAndPlaceholders) {
  const char16_t* table[] = {
      u"",     u"500", u"Str_A", u"%%1 and %1",         u"Str_B", u"&Open && go\tCtrl+O",
      u"",     u"600", u"Str_C", u"%1 then %2 by Acme", u"Str_D", u"acme ACME",
      nullptr,
  };
  const char16_t* subs[] = {u"acme", u"Zeta"};
  for (int round = 0; round < 2; ++round) {  // reloading restores the loaded texts
    InitLocalization(table, 13);
    SubstituteStrings(subs, 2);
  }
  EXPECT_EQ(U(LookupString(601)), u"Zeta Zeta");
  EXPECT_EQ(U(VelLoadString1(500, u"P")), u"P and P");  // "%%" becomes "%" first
  EXPECT_EQ(U(VelLoadString(501)), u"Open & go");
  EXPECT_EQ(U(VelLoadString2(600, u"%2", u"two")), u"two then two by Zeta");
  EXPECT_TRUE(HasLocalizedString(502) == false);
  EXPECT_TRUE(LookupString(502).IsEmpty());
}

}  // namespace
}  // namespace ts
