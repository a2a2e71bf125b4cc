#include "engine/io/CLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "engine/base/CTime.h"
#include "engine/base/VelAssert.h"
#include "engine/base/VelEintr.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsFileAttr.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsLocalFile.h"
#include "engine/io/TsPath.h"

namespace ts {

TsAutoCriticalSection g_csLogFile;
int g_nLogLevel = 3;
CLogFile g_LogFile;

CVelString g_sOSversion;
CVelString s_OSver_extra;
CVelString g_sExePath;
CVelString g_sExeName;
CVelString g_sExeDir;

namespace {

// Log folders may be shared, so whatever sits at the log's name is not trusted: a link
// is not followed (nor its target created), and only a plain file with no other name
// is appended to. O_NONBLOCK keeps a planted pipe from hanging the open.
bool OpenLogForAppend(const CVelString& sPath, CVelHandle& h, VelTErr& eErr, CVelString& sErr) {
  const CVelStringA sNative = TsToNativePath(sPath);
  const int fd = VelRetryOnEintr([&] {
    return ::open(sNative.GetString(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
  });
  if (fd < 0) {
    CVelString sSys;
    VelFormatErrno(sSys, errno, eErr);
    sErr.Format(u"Cannot open file '%s' for write: %s", sPath.GetString(), sSys.GetString());
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    eErr = VelTErr_AccessDenied;
    sErr.Format(u"Cannot open file '%s' for write: not a plain file", sPath.GetString());
    return false;
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  h.Reset(fd);
  h.m_sFilePath = sPath;
  return true;
}

}  // namespace

CLogFile::~CLogFile() { m_hFile.Close(); }

void CLogFile::CloseLocked(bool bAccessible) {
  if (m_hFile.IsValid()) {
    CVelString sPath = GetPath();
    VelTrace(u"CLogFile::Close: path=%s\n", sPath.GetString());
    VelTErr eErr;
    CVelString sErr;
    if (!m_hFile.Close(eErr, sErr)) VelTrace(u"CLogFile::Close: %s\n", sErr.GetString());
  }
  m_bAccessible = bAccessible;
}

void CLogFile::Close(bool bAccessible) {
  TsAutoLock lock(g_csLogFile);
  CloseLocked(bAccessible);
}

void CLogFile::SetLogFolder(const CVelString& sFolder) {
  TsAutoLock lock(g_csLogFile);
  m_sFolder = sFolder;
  CloseLocked(true);
}

void CLogFile::SetLogPrefix(const CVelString& sPrefix, bool bAddProcessId) {
  VEL_ASSERT_MSG(!sPrefix.IsEmpty(), "!sPrefix.IsEmpty()", "vel-log");
  TsAutoLock lock(g_csLogFile);
  VelTrace(u"CLogFile::SetLogPrefix: sPrefix=%s\n", sPrefix.GetString());
  m_sPrefix = sPrefix;
  m_bNameFromPrefix = true;
  m_bAccessible = true;
  m_bAddProcessId = bAddProcessId;
  CloseLocked(true);
}

void CLogFile::SetLogName(const CVelString& sLogName) {
  TsAutoLock lock(g_csLogFile);
  CloseLocked(false);
  VelTrace(u"CLogFile::SetLogName: sLogName=%s\n", sLogName.GetString());
  m_sLogName = sLogName;
  m_bNameFromPrefix = false;
  if (!sLogName.IsEmpty()) m_bAccessible = true;
}

CVelString CLogFile::GetPath() const {
  if (m_sFolder.IsEmpty() || m_sLogName.IsEmpty()) return CVelString();
  return m_sFolder + u"/" + m_sLogName;
}

void CLogFile::Printf(const char16_t* szFormat, ...) {
  if (g_nLogLevel == 9) return;
  CVelString s;
  va_list args;
  va_start(args, szFormat);
  s.FormatV(szFormat, args);
  va_end(args);
  WriteLine(s);
}

void CLogFile::WriteLine(const CVelString& sText) {
  CVelString sTime = TsTimeToStr(CTime::GetCurrentTime().GetTime());
  WriteString(sText, CVelStringA(sTime.GetString()));
}

void CLogFile::WriteString(const CVelString& sText, const CVelStringA& sTimePrefix) {
  WriteString(RfUnicodeToUtf8(sText), sTimePrefix);
}

void CLogFile::ApplyNamingRule() {
  CTime now = CTime::GetCurrentTime();
  int nYear = now.GetYear();
  if (nYear <= 0) return;
  CVelString sDay;
  sDay.Format(u"%s-%04d-%02d%02d", m_sPrefix.GetString(), nYear, now.GetMonth(), now.GetDay());
  if (sDay == m_sDayName) return;
  CloseLocked(true);
  m_sDayName = sDay;
  m_sLogName.Format(u"%s-%04d-%02d%02d-%02d%02d", m_sPrefix.GetString(), nYear, now.GetMonth(), now.GetDay(),
                    now.GetHour(), now.GetMinute());
  if (m_bAddProcessId) m_sLogName.AppendFormat(u"-%d", VelGetProcessId());
  m_sLogName += u".log";
}

void CLogFile::WriteString(const CVelStringA& sText, const CVelStringA& sTimePrefix) {
  TsAutoLock lock(g_csLogFile);
  bool bEndsWithLf = !sText.IsEmpty() && sText[sText.GetLength() - 1] == '\n';
  VelTrace(bEndsWithLf ? u"Log: %S" : u"Log: %S\n", sText.GetString());
  if (g_nLogLevel == 9) return;
  if (!m_bAccessible) {
    VelTrace(u"CLogFile::WriteString: inacessible\n");
    return;
  }
  CVelStringA sLine;
  if (!sTimePrefix.IsEmpty()) {
    sLine = sTimePrefix;
    sLine += ' ';
  }
  sLine += sText;
  sLine.Replace("\n", "\r\n");
  sLine.Replace("\r\r\n", "\r\n");

  if (m_bNameFromPrefix) ApplyNamingRule();
  if (m_sLogName.IsEmpty() || m_sFolder.IsEmpty()) {
    VelTrace(u"CLogFile::WriteString: no log file\n");
    return;
  }
  CVelString sPath = GetPath();
  if (!m_hFile.IsValid()) {
    VelTrace(u"Log: open log file %s\n", sPath.GetString());
    VelTErr eErr;
    CVelString sErr;
    if (!OpenLogForAppend(sPath, m_hFile, eErr, sErr)) {
      VelTrace(u"Log: cannot open file %s: %s\n", sPath.GetString(), sErr.GetString());
      m_bAccessible = false;
      return;
    }
    VelTrace(u"CLogFile::WriteString: opened log file m_hFile=%x sLogName=%s\n", m_hFile.Get(), sPath.GetString());
  }
  VelTErr eErr;
  CVelString sErr;
  if (!TsWriteStringToLocalFile(m_hFile, sLine, eErr, sErr)) {
    VelTrace(u"CLogFile::WriteString: %s\n", sErr.GetString());
    m_hFile.Close();
  }
}

namespace {

bool AllDigits(const CVelString& s, int iStart, int nCount) {
  if (iStart < 0 || iStart + nCount > s.GetLength()) return false;
  for (int i = iStart; i < iStart + nCount; ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

// "YYYY-MMDD-HHMM" at iStart.
bool IsDayStamp(const CVelString& s, int iStart) {
  return AllDigits(s, iStart, 4) && s.GetAt(iStart + 4) == u'-' && AllDigits(s, iStart + 5, 4) &&
         s.GetAt(iStart + 9) == u'-' && AllDigits(s, iStart + 10, 4);
}

bool IsPrefixedStem(const CVelString& sStem) {
  const int n = sStem.GetLength();
  return n > 15 && sStem[n - 15] == u'-' && IsDayStamp(sStem, n - 14);
}

}  // namespace

bool TsIsEngineLogName(const CVelString& sName) {
  if (!RfEndsWithNoCase(sName, u".log")) return false;
  CVelString sStem = sName.Left(sName.GetLength() - 4);
  // Job logs: "YYYY-MMDD-HHMMSS-...".
  if (IsDayStamp(sStem, 0) && AllDigits(sStem, 14, 2) && sStem.GetAt(16) == u'-') return true;
  // Prefixed logs: "<prefix>-YYYY-MMDD-HHMM", optionally followed by "-<pid>".
  if (IsPrefixedStem(sStem)) return true;
  int iDash = sStem.ReverseFind(u'-');
  int nTail = sStem.GetLength() - iDash - 1;
  return iDash > 0 && nTail > 0 && AllDigits(sStem, iDash + 1, nTail) && IsPrefixedStem(sStem.Left(iDash));
}

void TsCleanUpLogs(const CVelString& sFolder, int nLogRetainDays, bool bRecurse, int* pnItems,
                   CVelList<CVelString>* pDeleted) {
  VelTrace(u"TsCleanUpLogs: sFolder=%s nLogRetainDays=%d\n", sFolder.GetString(), nLogRetainDays);
  const int64_t tCutoff = TsGetRetainCutoffTime(nLogRetainDays);
  int nDummy = 0;
  if (!pnItems) pnItems = &nDummy;
  *pnItems = 65000;
  if (sFolder.IsEmpty()) return;

  VelTErr eErr;
  CVelString sErr;
  if (bRecurse) {
    CVelList<CVelString> folders;
    if (!TsListDirFiles(sFolder, CVelString(), false, true, false, folders, eErr, sErr)) return;
    for (VelPosition pos = folders.GetHeadPosition(); pos;) {
      CVelString sPath = sFolder + u"/" + folders.GetNext(pos);
      CTime tMod;
      bool bTime = TsGetFileModTime(sPath, tMod, eErr, sErr);
      int nLeft = 65000;
      TsCleanUpLogs(sPath, nLogRetainDays, true, &nLeft, pDeleted);
      if (bTime && tMod.GetTime() < tCutoff && nLeft == 0) {
        if (TsDeleteFolder(sPath, eErr, sErr)) {
          if (pDeleted) pDeleted->AddTail(sPath);
        } else {
          g_LogFile.Printf(u"TsCleanUpLogs: cannot delete folder %s: %s\n", sPath.GetString(), sErr.GetString());
        }
      }
    }
  }

  CVelList<CVelString> files;
  if (!TsListDirFiles(sFolder, CVelString(), true, false, false, files, eErr, sErr)) return;
  *pnItems = files.GetCount();
  for (VelPosition pos = files.GetHeadPosition(); pos;) {
    const CVelString& sName = files.GetNext(pos);
    if (!TsIsEngineLogName(sName)) continue;
    CVelString sPath = sFolder + u"/" + sName;
    CTime tMod;
    if (!TsGetFileModTime(sPath, tMod, eErr, sErr)) continue;
    if (tMod.GetTime() >= tCutoff) continue;
    if (TsDeleteFile(sPath, eErr, sErr)) {
      if (pDeleted) pDeleted->AddTail(sPath);
      --*pnItems;
    } else {
      g_LogFile.Printf(u"TsCleanUpLogs: cannot delete %s: %s\n", sPath.GetString(), sErr.GetString());
    }
  }
  VelTrace(u"TsCleanUpLogs: nItems=%d\n", *pnItems);
}

bool RfGetModulePath(CVelString& sErr) {
  struct utsname u;
  if (uname(&u) == 0) {
    g_sOSversion = RfUtf8ToUnicodeStr(u.sysname) + u" " + RfUtf8ToUnicodeStr(u.release);
  } else {
    g_sOSversion = u"Linux unknown";
  }
  VelTrace(u"g_sOSversion=%s\n", g_sOSversion.GetString());
  VelTrace(u"s_OSver_extra=%s\n", s_OSver_extra.GetString());
  if (!RfGetExePath(sErr)) {
    VelTrace(u"RfGetModulePath: err=%s\n", sErr.GetString());
    return false;
  }
  return true;
}

bool RfGetExePath(CVelString& sErr) {
  VelTrace(u"RfGetExePath\n");
  if (!VelGetExePath(g_sExePath)) {
    sErr = u"cannot get the executable's path";
    return false;
  }
  VelTrace(u"  g_sExePath='%s'\n", g_sExePath.GetString());
  g_sExeName = TsGetFileName(g_sExePath);
  g_sExeName.MakeLower();
  VelTrace(u"  g_sExeName='%s'\n", g_sExeName.GetString());
  g_sExeDir = TsGetParentPath(g_sExePath);
  VelTrace(u"  g_sExeDir='%s'\n", g_sExeDir.GetString());
  return true;
}

bool TsIsPortableEdition() { return false; }

}  // namespace ts
