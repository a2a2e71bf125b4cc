#pragma once

// The registrable part of a URL's host ("www.example.co.uk" -> "example.co.uk"), from a
// built-in table of second-level names and generic rules for two-letter top-level
// labels. The cookie files are named by it. Any thread may call it.

#include "engine/base/CVelString.h"

namespace ts {

struct RfParsedUrl {
  int m_nScheme = 0;  // 0 none/unknown, 1 http, 2 https, 3 ftp, 4 ftps, 5 file, 6 moz-proxy, 7 chrome
  int m_nClass = 0;   // 0 unknown, 1 web, 2 ftp, 3 file
  CVelString m_sHost;
  CVelString m_sPath;
};

CVelString RfDomainFromUrl(const CVelString& sUrl, bool bWithSuffix, bool bWithScheme, bool bCapitalize);
bool RfParseUrl(RfParsedUrl& parsed, const CVelString& sUrl);
bool RfIsIpAddress(const CVelString& s);

}  // namespace ts
