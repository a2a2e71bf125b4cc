#include "engine/base/CCmdLineArgv.h"

#include "engine/base/VelAssert.h"
#include "engine/base/VelTrace.h"

namespace ts {

CCmdLineArgv::CCmdLineArgv() : m_sDelimiters(u" ") {}

const CVelString& CCmdLineArgv::operator[](unsigned i) const {
  VEL_ASSERT_MSG(i < static_cast<unsigned>(m_argv.GetCount()), "i < (unsigned)m_argv.GetCount()", "vel-cmdline");
  return m_argv[static_cast<int>(i)];
}

bool CCmdLineArgv::IsDelimiter(char16_t ch) const { return ch != 0 && m_sDelimiters.Find(ch) >= 0; }

void CCmdLineArgv::Parse(const char16_t* szCmdLine, const char16_t* szDelimiters) {
  m_sDelimiters = szDelimiters;
  Parse(szCmdLine);
}

void CCmdLineArgv::Parse(const char16_t* szCmdLine) {
  m_argv.RemoveAll();
  if (!szCmdLine) return;
  VelTrace(u"CCmdLineArgv::Parse:szCmdLine=%s\n", szCmdLine);
  enum { kBetween, kInArg } eState = kBetween;
  bool bInQuotes = false;
  int nBackslashes = 0;
  CVelString sArg;
  auto flushBackslashes = [&]() {
    for (; nBackslashes > 0; --nBackslashes) sArg.AppendChar(u'\\');
  };
  for (const char16_t* p = szCmdLine;; ++p) {
    char16_t ch = *p;
    if (eState == kBetween) {
      if (ch == 0) break;
      if (IsDelimiter(ch)) continue;
      eState = kInArg;
      bInQuotes = false;
      nBackslashes = 0;
      sArg.Empty();
      if (ch == u'"')
        bInQuotes = true;
      else if (ch == u'\\')
        nBackslashes = 1;
      else
        sArg.AppendChar(ch);
      continue;
    }
    if (ch == 0 || (!bInQuotes && IsDelimiter(ch))) {
      flushBackslashes();
      m_argv.Add(sArg);
      eState = kBetween;
      if (ch == 0) break;
      continue;
    }
    if (ch == u'\\') {
      ++nBackslashes;
    } else if (ch == u'"') {
      for (; nBackslashes >= 2; nBackslashes -= 2) sArg.AppendChar(u'\\');
      if (nBackslashes == 1) {
        sArg.AppendChar(u'"');
        nBackslashes = 0;
      } else if (!bInQuotes) {
        bInQuotes = true;
      } else if (p[1] == u'"') {
        nBackslashes = 1;  // the next quote becomes a literal one; the quotes stay open
      } else {
        bInQuotes = false;
      }
    } else {
      flushBackslashes();
      sArg.AppendChar(ch);
    }
  }
}

}  // namespace ts
