#pragma once

// Engine log files: time-stamped UTF-8 lines with CR LF ends, appended to a file named
// from a prefix and the day (a new file each day) or given outright. A log whose file
// cannot be opened goes quiet until a setter re-enables it. Only a plain file with a
// single name is written: a link, pipe, folder or hard link at the log's name is refused. Every write and every setter
// of every CLogFile holds g_csLogFile.

#include "engine/base/CVelList.h"
#include "engine/base/CVelString.h"
#include "engine/base/TsAutoCriticalSection.h"
#include "engine/io/CVelHandle.h"

namespace ts {

class CLogFile {
 public:
  CLogFile() = default;
  ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  void SetLogFolder(const CVelString& sFolder);
  // Names become "<prefix>-YYYY-MMDD-HHMM[-pid].log", the minute of the day's first write.
  void SetLogPrefix(const CVelString& sPrefix, bool bAddProcessId);
  void SetLogName(const CVelString& sLogName);
  void Close(bool bAccessible);
  CVelString GetPath() const;

  void Printf(const char16_t* szFormat, ...);
  void WriteLine(const CVelString& sText);
  void WriteString(const CVelString& sText, const CVelStringA& sTimePrefix);
  void WriteString(const CVelStringA& sText, const CVelStringA& sTimePrefix);

  bool IsAccessible() const { return m_bAccessible; }
  const CVelString& GetLogName() const { return m_sLogName; }

 private:
  void CloseLocked(bool bAccessible);
  void ApplyNamingRule();

  CVelString m_sFolder;
  CVelString m_sPrefix;
  CVelString m_sLogName;
  CVelString m_sDayName;
  bool m_bAddProcessId = false;
  bool m_bNameFromPrefix = false;
  CVelHandle m_hFile;
  bool m_bAccessible = true;
};

extern CLogFile g_LogFile;
extern TsAutoCriticalSection g_csLogFile;
extern int g_nLogLevel;  // 9 switches all log-file writing off

// Deletes the engine's own log files in sFolder (names it makes: see TsIsEngineLogName)
// modified before the retention cut-off; any other file is counted but never touched.
void TsCleanUpLogs(const CVelString& sFolder, int nLogRetainDays, bool bRecurse, int* pnItems,
                   CVelList<CVelString>* pDeleted);
// "<prefix>-YYYY-MMDD-HHMM[-pid].log" or the job logs' "YYYY-MMDD-HHMMSS-....log" (any
// case of ".log").
bool TsIsEngineLogName(const CVelString& sName);

// Process information, recorded once per job.
extern CVelString g_sOSversion;  // system name and version, one blank between
extern CVelString s_OSver_extra;
extern CVelString g_sExePath;
extern CVelString g_sExeName;  // lower-cased
extern CVelString g_sExeDir;
bool RfGetModulePath(CVelString& sErr);
bool RfGetExePath(CVelString& sErr);
bool TsIsPortableEdition();

}  // namespace ts
