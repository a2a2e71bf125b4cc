#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FsTestUtil.h"
#include "engine/fs/TsServAccountList.h"
#include "engine/io/VelCrypt.h"

namespace ts::test {
namespace {

class AccountList : public ::testing::Test {
 protected:
  void SetUp() override {
    TsSetAccountListPassPhrase(u"account list phrase");
    path = dir.path / "users.tix";
    list.Configure(Wide(path.string()));
  }
  void TearDown() override { TsSetAccountListPassPhrase(u""); }
  TsServAccount Account(const char16_t* id, const char16_t* pwd) {
    TsServAccount a;
    a.m_sUserID = id;
    a.m_sPassword = pwd;
    a.m_sSysUserPwd = u"sys-pass";
    a.m_sHomeFolder = u"/data/h\u00e9";
    return a;
  }
  TempFolder dir;
  fsys::path path;
  TsServAccountListTix list;
  CVelString sErr;
};

TEST_F(AccountList, KeysAreNormalisedIds) {
  ASSERT_TRUE(list.AddUser(Account(u"Bob.Smith", u"a"), sErr));
  ASSERT_TRUE(list.AddUser(Account(u"bob smith", u"b"), sErr));
  EXPECT_FALSE(list.AddUser(Account(u"BOB-SMITH", u"c"), sErr));
  EXPECT_EQ(Narrow(sErr), "User 'bob-smith' exists already");
  TsServAccount a;
  EXPECT_FALSE(list.GetUser(u"Bob.Smith", a, sErr));
  EXPECT_EQ(Narrow(sErr), "User Bob.Smith not found");
  ASSERT_TRUE(list.GetUser(u"bob-smith", a, sErr));
  EXPECT_EQ(Narrow(a.m_sPassword), "a");
  EXPECT_FALSE(list.SetUser(u"nobody", a, sErr));
  EXPECT_EQ(Narrow(sErr), "Cannot set User nobody that is not found");
  EXPECT_FALSE(list.DeleteUser(u"nobody", sErr));
  EXPECT_EQ(Narrow(sErr), "User 'nobody' not found");
  EXPECT_EQ(list.GetCount(), 2);
}

TEST_F(AccountList, StoredWithoutClearPasswordsAndReadBack) {
  TsServAccount a = Account(u"anna", u"p4ssw0rd");
  a.m_bProtectSystem = false;
  a.m_bIsAdmin = true;
  ASSERT_TRUE(list.AddUser(a, sErr));
  ASSERT_TRUE(list.AddUser(Account(u"empty", u""), sErr));
  ASSERT_TRUE(list.StoreDetails(sErr)) << Narrow(sErr);
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("p4ssw0rd"), std::string::npos);
  EXPECT_EQ(text.find("sys-pass"), std::string::npos);
  EXPECT_EQ(text.rfind("<AccountList>\nnAccounts = 2\n<Account>\n", 0), 0u) << text;
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(Leftovers(dir.path).empty());

  TsServAccountListTix back;
  back.Configure(Wide(path.string()));
  ASSERT_TRUE(back.RetrieveDetails(sErr)) << Narrow(sErr);
  TsServAccount got;
  ASSERT_TRUE(back.GetUser(u"anna", got, sErr));
  EXPECT_EQ(Narrow(got.m_sPassword), "p4ssw0rd");
  EXPECT_EQ(Narrow(got.m_sSysUserPwd), "sys-pass");
  EXPECT_EQ(Narrow(got.m_sHomeFolder), "/data/h\xc3\xa9");
  EXPECT_FALSE(got.m_bProtectSystem);
  EXPECT_TRUE(got.m_bIsAdmin);
  ASSERT_TRUE(back.GetUser(u"empty", got, sErr));
  EXPECT_TRUE(got.m_sPassword.IsEmpty());

  // Another pass phrase: refused, and the list keeps what it had.
  TsSetAccountListPassPhrase(u"some other phrase");
  EXPECT_FALSE(back.RetrieveDetails(sErr));
  EXPECT_EQ(back.GetCount(), 2);
}

TEST_F(AccountList, OlderAndPartialFiles) {
  WriteFile(path, "<AccountList>\nnAccounts = 2\n<Account>\nUserID = \"old\"\nPassword = \"" +
                      Narrow(TsGarblePassword(u"legacy")) +
                      "\"\nPasswordEncr = \"ignored\"\n</Account>\n"
                      "<Account>\nUserID = \"OLD\"\nIsAdmin = Yes\nExtra = 5\n</Account>\n</AccountList>\n");
  ASSERT_TRUE(list.RetrieveDetails(sErr)) << Narrow(sErr);
  EXPECT_EQ(list.GetCount(), 1);  // the later block with the same key wins
  TsServAccount a;
  ASSERT_TRUE(list.GetUser(u"old", a, sErr));
  EXPECT_TRUE(a.m_bIsAdmin);
  EXPECT_TRUE(a.m_bProtectSystem);
  EXPECT_TRUE(a.m_bRegisterWithMediator);
  EXPECT_FALSE(a.m_bReadOnly);

  WriteFile(path, "<AccountList>\nnAccounts = 1\n<Account>\nUserID = \"x\"\nPassword = \"" +
                      Narrow(TsGarblePassword(u"legacy")) + "\"\n</Account>\n</AccountList>\n");
  TsServAccountListTix legacy;
  legacy.Configure(Wide(path.string()));
  ASSERT_TRUE(legacy.RetrieveDetails(sErr));
  ASSERT_TRUE(legacy.GetUser(u"x", a, sErr));
  EXPECT_EQ(Narrow(a.m_sPassword), "legacy");
  ASSERT_TRUE(legacy.StoreDetails(sErr));
  EXPECT_EQ(ReadFile(path).find("Password ="), std::string::npos);  // only PasswordEncr now

  // A damaged file leaves the list as it was.
  for (const char* bad : {"<AccountList>\n", "<AccountList>\nnAccounts = 1\n<Account>\nUserID = \"y\"\n",
                          "<AccountList>\n\"quoted\" = 1\n</AccountList>\n"}) {
    WriteFile(path, bad);
    EXPECT_FALSE(legacy.RetrieveDetails(sErr)) << bad;
    EXPECT_EQ(legacy.GetCount(), 1) << bad;
  }
  EXPECT_NE(Narrow(sErr).find("string where token expected"), std::string::npos);

  TsServAccountListTix unconfigured;
  EXPECT_FALSE(unconfigured.RetrieveDetails(sErr));
  EXPECT_EQ(Narrow(sErr), "No users.tix file specified");
}

TEST_F(AccountList, FailedStoreKeepsTheOldFile) {
  ASSERT_TRUE(list.AddUser(Account(u"anna", u"x"), sErr));
  ASSERT_TRUE(list.StoreDetails(sErr));
  const std::string before = ReadFile(path);
  TsSetAccountListPassPhrase(u"");  // nothing can be encrypted now
  ASSERT_TRUE(list.AddUser(Account(u"bert", u"y"), sErr));
  EXPECT_FALSE(list.StoreDetails(sErr));
  EXPECT_EQ(Narrow(sErr).rfind("Cannot store accounts details: ", 0), 0u);
  EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
}  // namespace ts::test
