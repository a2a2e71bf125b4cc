#pragma once

// The user accounts of the peer-transfer server role and their file, users.tix: each
// account's password and system password are stored encrypted under the account-list
// pass phrase (a setting with no built-in value: nothing is stored or read without it).
// The file is replaced atomically with mode 0600, and only when every account could be
// written; a file that cannot be read completely leaves the list as it was.
//
// Accounts are kept under their user id normalised by TsNormalizeComputerName
// ("Bob.Smith" is "bob-smith"); DeleteUser, GetUser and SetUser take that key.

#include <cstdint>

#include "engine/base/CTime.h"
#include "engine/base/CVelMap.h"
#include "engine/base/CVelString.h"
#include "engine/base/TsAutoCriticalSection.h"
#include "engine/io/GInStream.h"

namespace ts {

struct TsServAccount {
  CVelString m_sUserID;
  CVelStringA m_sPasswordEncrA;
  CVelString m_sPassword;         // in memory only
  CVelString m_sPasswordGarbled;  // read from older files, never written
  bool m_bIsAdmin = false;
  CVelString m_sHomeFolder;
  CVelString m_sSysUserID;
  CVelStringA m_sSysUserPwdEncrA;
  bool m_bReadOnly = false;
  bool m_bImpersonate = false;
  bool m_bProtectSystem = true;
  bool m_bRegisterWithMediator = true;
  CVelStringA m_sReserved;
  CVelString m_sSysUserPwd;  // in memory only
  // Run-time state, never stored.
  bool m_bRtFlag = false;
  CVelStringA m_sRt1, m_sRt2;
  int32_t m_nRt1 = 0;
  CVelStringA m_sRt3;
  int32_t m_nRt2 = 0;
  CVelStringA m_sRt4;
  bool m_bRtFlag2 = false;
  CTime m_tRt;
};

using TsServAccountMap = CVelMap<CVelString, TsServAccount>;

void TsSetAccountListPassPhrase(const CVelString& sPassPhrase);
CVelString TsGetAccountListPassPhrase();

class TsServAccountList {
 public:
  virtual ~TsServAccountList() = default;
};

class TsServAccountListTix : public TsServAccountList {
 public:
  TsServAccountListTix() : m_accounts(17, 0.75f, 0.25f, 2.25f, 10) {}

  bool Init(int) { return true; }
  bool IsStored() const;
  bool AddUser(const TsServAccount& account, CVelString& sErr);
  bool DeleteUser(const CVelString& sKey, CVelString& sErr);
  bool GetUser(const CVelString& sKey, TsServAccount& account, CVelString& sErr);
  bool SetUser(const CVelString& sKey, const TsServAccount& account, CVelString& sErr);
  void GetUsers(TsServAccountMap& out);
  int GetCount() const { return m_accounts.GetCount(); }
  // Not locked: the caller keeps other operations away meanwhile.
  bool StoreDetails(CVelString& sErr);
  bool RetrieveDetails(CVelString& sErr);
  bool Configure(const CVelString& sUsersTixPath) {
    m_sUsersTixPath = sUsersTixPath;
    return true;
  }

 private:
  static bool ReadList(GInStream& s, TsServAccountMap& accounts, CVelString& sErr);
  static bool ReadAccount(GInStream& s, TsServAccount& a, CVelString& sErr);

  TsServAccountMap m_accounts;
  TsAutoCriticalSection m_cs;
  CVelString m_sUsersTixPath;
};

}  // namespace ts
