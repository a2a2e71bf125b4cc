#pragma once

// The cookie jar of one HTTP connection: name -> value (bytes as the server sent them)
// and whether the cookie came with the Secure attribute. Other attributes (path, domain,
// expiry) are read over. The jar belongs to the host the connection was opened for; the
// exchange engine neither sends it to nor fills it from another host, and sends Secure
// cookies over TLS only.
//
// Cookie file (one per registrable domain in the cookie folder): one cookie per line,
// "name=value", with "; secure" after a Secure one. Reading also accepts the older form
// of all cookies on one line joined by "; ".

#include "engine/base/CVelMap.h"
#include "engine/base/CVelString.h"

namespace ts {

struct VelCookie {
  CVelStringA m_sValue;
  bool m_bSecure = false;
};

using VelCookieJar = CVelMap<CVelStringA, VelCookie>;

// The next token: blanks skipped; ";" (and "=" when bEqualsSeparates) are tokens of their
// own; otherwise the run up to the end, ";" or "=" (blanks inside kept).
void TsGetCookieTokenA(CVelStringA* pToken, const CVelStringA& s, bool bEqualsSeparates, int* pnPos, bool* pbEnd);
// Adds the cookies of one text (a Set-Cookie line or a line of a cookie file) to the jar;
// a "secure" attribute in the text marks them Secure. *pbChanged is set (never cleared)
// when a value was added or changed.
void VelParseCookies(const CVelStringA& sCookies, VelCookieJar& jar, bool* pbChanged);
// Every line of a text (Set-Cookie lines are joined by "\n" in the header map).
void VelParseCookieLines(const CVelStringA& sLines, VelCookieJar& jar, bool* pbChanged);
// "a=1; b=2" of the cookies that may go on this connection (Secure ones only over TLS).
void VelHttpCookieHeader(const VelCookieJar& jar, bool bSecureConnection, CVelStringA* pOut);
// The file form described above.
CVelStringA VelCookieFileText(const VelCookieJar& jar);

}  // namespace ts
