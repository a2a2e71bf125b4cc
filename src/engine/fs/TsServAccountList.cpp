/*
 * Holds server accounts in a map and moves them to and from a tagged text file. StoreDetails
 * builds the whole text in memory through WriteAccount before it touches the file; RetrieveDetails
 * parses through ReadList and ReadAccount into a separate map and replaces the live one at the
 * end. Passwords pass through Encrypt and Decrypt on the way, both using the process-wide pass
 * phrase, which must be set before either operation. The single-account methods and GetUsers lock
 * the list, while storing and retrieving do not.
 */
#include "engine/fs/TsServAccountList.h"

#include <mutex>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsAtomicWrite.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsLocalFile.h"
#include "engine/io/TsStrStream.h"
#include "engine/io/TsTic.h"
#include "engine/io/TsTix.h"
#include "engine/io/VelCrypt.h"

namespace ts {

namespace {

// Guards g_sPassPhrase, which is reached through the setter and getter below; the getter hands out
// its value while the lock is held.
std::mutex g_passMutex;
CVelString g_sPassPhrase;

// AddUser and ReadList both build their keys here, so an account gets the same key whether it was
// added or read from the file.
CVelString UserKey(const CVelString& sUserID) {
  CVelString s = sUserID;
  TsNormalizeComputerName(s);
  return s;
}

// An empty password is stored as empty text and does not count as a failure. Decrypt mirrors this,
// so empty stays empty through a store and a read.
bool Encrypt(const CVelString& sClear, CVelStringA& sOut, CVelString& sErr) {
  sOut.Empty();
  return sClear.IsEmpty() || TsEncryptString(sClear, TsGetAccountListPassPhrase(), sOut, sErr);
}

bool Decrypt(const CVelStringA& sEncr, CVelString& sOut, CVelString& sErr) {
  sOut.Empty();
  return sEncr.IsEmpty() || TsDecryptString(sEncr, TsGetAccountListPassPhrase(), sOut, sErr);
}

bool NeedPassPhrase(CVelString& sErr) {
  if (!TsGetAccountListPassPhrase().IsEmpty()) return true;
  sErr = u"no pass phrase set for the account list";
  return false;
}

bool WriteAccount(GOutStream& s, const TsServAccount& a, CVelString& sErr) {
  CVelStringA sPwd, sSysPwd;
  // Both passwords are encrypted before the first tag is written, so a failure here adds nothing
  // of this account to the stream.
  if (!Encrypt(a.m_sPassword, sPwd, sErr) || !Encrypt(a.m_sSysUserPwd, sSysPwd, sErr)) return false;
  // Writes one flag and ends its line. In the chain below, the first step to fail stops the rest
  // and leaves its text in sErr.
  auto flag = [&](const char* szKey, bool b) { return PutTixBool(s, szKey, 0, b, sErr) && s.PutChar('\n', sErr); };
  return PutTicStrA(s, "<Account>\n", sErr) && PutTixString(s, "UserID", 0, a.m_sUserID, sErr) &&
         PutTixStringA(s, "PasswordEncr", 0, sPwd, sErr) && PutTixString(s, "HomeFolder", 0, a.m_sHomeFolder, sErr) &&
         PutTixString(s, "SysUserID", 0, a.m_sSysUserID, sErr) && PutTixStringA(s, "SysUserPwd", 0, sSysPwd, sErr) &&
         flag("IsAdmin", a.m_bIsAdmin) && flag("ReadOnly", a.m_bReadOnly) && flag("Impersonate", a.m_bImpersonate) &&
         flag("ProtectSystem", a.m_bProtectSystem) && flag("RegisterWithMediator", a.m_bRegisterWithMediator) &&
         PutTicStrA(s, "</Account>\n", sErr);
}

// The next key; false with "Unexpected EOF" at the end of the input.
bool NextKey(GInStream& s, CVelStringA& sKey, CVelString& sErr) {
  bool bString = false;
  if (!TsGetToken(s, sKey, &bString, sErr)) {
    // At the end of input the tokeniser's own message is replaced, so a truncated file is reported
    // as such.
    if (s.IsEof()) sErr = u"Unexpected EOF";
    return false;
  }
  // A quoted string in key position means the reader is out of step with the file, so it is
  // refused rather than taken as a key.
  if (bString) {
    sErr = u"string where token expected";
    return false;
  }
  return true;
}

}  // namespace

void TsSetAccountListPassPhrase(const CVelString& sPassPhrase) {
  std::lock_guard<std::mutex> lock(g_passMutex);
  g_sPassPhrase = sPassPhrase;
}

CVelString TsGetAccountListPassPhrase() {
  std::lock_guard<std::mutex> lock(g_passMutex);
  return g_sPassPhrase;
}

bool TsServAccountListTix::IsStored() const { return TsPathExists(m_sUsersTixPath); }

bool TsServAccountListTix::AddUser(const TsServAccount& account, CVelString& sErr) {
  TsAutoLock lock(m_cs);
  const CVelString sKey = UserKey(account.m_sUserID);
  // The check runs on the normalised key, so "Bob.Smith" and "bob-smith" count as the same user
  // and the second is refused.
  if (m_accounts.Lookup(sKey)) {
    sErr.Format(u"User '%s' exists already", sKey.GetString());
    return false;
  }
  m_accounts.SetAt(sKey, account);
  return true;
}

bool TsServAccountListTix::DeleteUser(const CVelString& sKey, CVelString& sErr) {
  TsAutoLock lock(m_cs);
  if (m_accounts.RemoveKey(sKey)) return true;
  sErr.Format(u"User '%s' not found", sKey.GetString());
  return false;
}

bool TsServAccountListTix::GetUser(const CVelString& sKey, TsServAccount& account, CVelString& sErr) {
  TsAutoLock lock(m_cs);
  if (m_accounts.Lookup(sKey, account)) return true;
  sErr.Format(u"User %s not found", sKey.GetString());
  return false;
}

bool TsServAccountListTix::SetUser(const CVelString& sKey, const TsServAccount& account, CVelString& sErr) {
  TsAutoLock lock(m_cs);
  // Replaces an existing entry and never creates one; new accounts go through AddUser.
  if (!m_accounts.Lookup(sKey)) {
    sErr.Format(u"Cannot set User %s that is not found", sKey.GetString());
    return false;
  }
  m_accounts.SetAt(sKey, account);
  return true;
}

// Fills out with the entries under the lock, so the caller can walk its own map without holding
// it. Anything out held before is removed.
void TsServAccountListTix::GetUsers(TsServAccountMap& out) {
  TsAutoLock lock(m_cs);
  out.RemoveAll();
  for (VelPosition pos = m_accounts.GetStartPosition(); pos;) {
    const auto* p = m_accounts.GetNext(pos);
    out.SetAt(p->m_key, p->m_value);
  }
}

bool TsServAccountListTix::StoreDetails(CVelString& sErr) {
  // Adds the common prefix, traces the text and returns false, so each failing step below ends in
  // one statement.
  auto fail = [&](const CVelString& sText) {
    sErr = u"Cannot store accounts details: " + sText;
    VelTrace(u"TsServAccountListTix::StoreDetails: err=%s\n", sErr.GetString());
    return false;
  };
  CVelString sStepErr;
  if (!NeedPassPhrase(sStepErr)) return fail(sStepErr);
  CVelStringA sText;
  TsStrStream out(&sText, false);
  CVelString sCount;
  // The count must come directly before the accounts: ReadList takes it as the number of account
  // blocks that follow.
  if (!PutTicStrA(out, "<AccountList>\n", sStepErr) || !PutTixInt(out, "nAccounts", 0, m_accounts.GetCount(), sStepErr))
    return fail(sStepErr);
  for (VelPosition pos = m_accounts.GetStartPosition(); pos;)
    if (!WriteAccount(out, m_accounts.GetNext(pos)->m_value, sStepErr)) return fail(sStepErr);
  if (!PutTicStrA(out, "</AccountList>\n", sStepErr)) return fail(sStepErr);

  TsAtomicWrite file;
  VelTErr eErr;
  // The existing file is left alone until Commit, so an error in writing the new content does not
  // damage it.
  if (!file.Begin(m_sUsersTixPath, 0600, eErr, sStepErr)) return fail(sStepErr);
  file.SetMode(0600);
  if (!TsWriteLocalFile(file.Handle(), sText.GetString(), static_cast<uint32_t>(sText.GetLength()), eErr, sStepErr) ||
      !file.Commit(eErr, sStepErr))
    return fail(sStepErr);
  return true;
}

bool TsServAccountListTix::RetrieveDetails(CVelString& sErr) {
  auto fail = [&](const CVelString& sText) {
    sErr = sText;
    VelTrace(u"TsServAccountListTix::RetrieveDetails: err=%s\n", sErr.GetString());
    return false;
  };
  if (m_sUsersTixPath.IsEmpty()) return fail(u"No users.tix file specified");
  CVelString sStepErr;
  // Checked before the file is opened, so a missing pass phrase is reported as that and not as a
  // decryption error.
  if (!NeedPassPhrase(sStepErr)) return fail(u"Cannot read account details: " + sStepErr);
  CVelStringA sText;
  VelTErr eErr;
  // The size limit is 16 * 1024 * 1024 = 16777216 bytes.
  if (!TsReadFileIntoString(m_sUsersTixPath, 16 * 1024 * 1024, sText, eErr, sStepErr))
    return fail(u"Cannot read account details: " + sStepErr);
  TsStrStream in(&sText, true);
  // Parsing goes into a local map. An error in any account returns before m_accounts is emptied,
  // so the current list survives.
  TsServAccountMap accounts;
  if (!ReadList(in, accounts, sStepErr)) return fail(u"Cannot read account details: " + sStepErr);
  m_accounts.RemoveAll();
  for (VelPosition pos = accounts.GetStartPosition(); pos;) {
    const auto* p = accounts.GetNext(pos);
    m_accounts.SetAt(p->m_key, p->m_value);
  }
  return true;
}

bool TsServAccountListTix::ReadList(GInStream& s, TsServAccountMap& accounts, CVelString& sErr) {
  if (!GetTixBlockStart(s, "AccountList", sErr)) return false;
  for (;;) {
    CVelStringA sKey;
    if (!NextKey(s, sKey, sErr)) return false;
    // The closing tag is the sole successful end; input that stops earlier fails in NextKey, so a
    // cut-off file is not taken as a shorter list.
    if (sKey == "</AccountList>") return true;
    if (sKey == "nAccounts") {
      int nCount = 0;
      if (!GetTixInt(s, &nCount, sErr)) return false;
      // A count of 0 or less reads no account. A count larger than the blocks present fails when
      // the next block start is missing.
      for (int i = 0; i < nCount; ++i) {
        TsServAccount a;
        if (!ReadAccount(s, a, sErr)) return false;
        // Two accounts whose ids normalise to the same key end as one entry, the later in the
        // file.
        accounts.SetAt(UserKey(a.m_sUserID), a);
      }
    } else if (!GetTixSkip(s, sKey, sErr)) {
      return false;
    }
  }
}

// Keys may come in any order, and those left out keep the struct's defaults: without its line,
// ProtectSystem stays true and IsAdmin false. Passwords are collected in the loop and decoded
// after the closing tag.
bool TsServAccountListTix::ReadAccount(GInStream& s, TsServAccount& a, CVelString& sErr) {
  if (!GetTixBlockStart(s, "Account", sErr)) return false;
  for (;;) {
    CVelStringA sKey;
    if (!NextKey(s, sKey, sErr)) return false;
    bool bOk = true;
    if (sKey == "</Account>") break;
    if (sKey == "UserID")
      bOk = GetTixString(s, a.m_sUserID, sErr);
    else if (sKey == "HomeFolder")
      bOk = GetTixString(s, a.m_sHomeFolder, sErr);
    else if (sKey == "SysUserID")
      bOk = GetTixString(s, a.m_sSysUserID, sErr);
    else if (sKey == "Password")
      bOk = GetTixString(s, a.m_sPasswordGarbled, sErr);
    else if (sKey == "PasswordEncr")
      bOk = GetTixCString(s, a.m_sPasswordEncrA, sErr);
    else if (sKey == "SysUserPwd")
      bOk = GetTixCString(s, a.m_sSysUserPwdEncrA, sErr);
    else if (sKey == "IsAdmin")
      bOk = GetTixBool(s, "IsAdmin", &a.m_bIsAdmin, sErr);
    else if (sKey == "ReadOnly")
      bOk = GetTixBool(s, "ReadOnly", &a.m_bReadOnly, sErr);
    else if (sKey == "Impersonate")
      bOk = GetTixBool(s, "Impersonate", &a.m_bImpersonate, sErr);
    else if (sKey == "ProtectSystem")
      bOk = GetTixBool(s, "ProtectSystem", &a.m_bProtectSystem, sErr);
    else if (sKey == "RegisterWithMediator")
      bOk = GetTixBool(s, "RegisterWithMediator", &a.m_bRegisterWithMediator, sErr);
    else
      bOk = GetTixSkip(s, sKey, sErr);
    if (!bOk) return false;
  }
  // A garbled password takes precedence: when it is present, PasswordEncr is not decrypted at all.
  if (!a.m_sPasswordGarbled.IsEmpty()) {
    if (!TsUngarblePassword(a.m_sPasswordGarbled, a.m_sPassword, sErr)) return false;
  } else if (!Decrypt(a.m_sPasswordEncrA, a.m_sPassword, sErr)) {
    return false;
  }
  // A password that cannot be decrypted fails the account, and with it the whole read.
  return Decrypt(a.m_sSysUserPwdEncrA, a.m_sSysUserPwd, sErr);
}

}  // namespace ts
