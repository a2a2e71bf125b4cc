#pragma once

// Splits a text into arguments the way a command line is split: delimiters separate,
// double quotes group (two quotes inside quotes give one literal quote), and
// backslashes escape quotes (2n backslashes before a quote give n, 2n+1 give n and a
// literal quote; elsewhere backslashes stay as they are).

#include "engine/base/CVelArray.h"
#include "engine/base/CVelString.h"

namespace ts {

class CCmdLineArgv {
 public:
  CCmdLineArgv();

  void Parse(const char16_t* szCmdLine);
  void Parse(const char16_t* szCmdLine, const char16_t* szDelimiters);  // replaces the set
  int GetCount() const { return m_argv.GetCount(); }
  const CVelString& operator[](unsigned i) const;
  bool IsDelimiter(char16_t ch) const;

 private:
  CVelArray<CVelString> m_argv;
  CVelString m_sDelimiters;
};

}  // namespace ts
