/*
 * Converts names between the UTF-16 text used inside the program and the bytes the file system
 * uses, and edits, checks and expands paths as text. Bytes that are not valid UTF-8 travel as
 * single units from 0xDC80 to 0xDCFF, so TsFromNativePath followed by TsToNativePath gives back
 * the same name. The path checks never look at the disk: they judge components between forward
 * slashes. TsExpandPath fills in percent macros from a table built once, from the environment and
 * from the clock.
 */
#include "engine/io/TsPath.h"

#include <fnmatch.h>
#include <unicode/unorm2.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/CTime.h"
#include "engine/base/CVelMap.h"
#include "engine/base/VelAssert.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTrace.h"
#include "engine/base/VelUtf.h"

namespace ts {

namespace {

// The byte 0xE9 becomes 0xDCE9. These are low surrogates, which valid UTF-16 has only after a high
// one, so a lone one can be recognised as an escape.
constexpr char16_t kByteEscape = 0xDC00;  // + the byte, for bytes 0x80..0xFF

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// NFC or NFD of UTF-16 units; false when the normaliser fails.
bool NormalizeUnits(const char16_t* pUnits, int nUnits, VelNormForm eForm, CVelString& sOut) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* pNorm = eForm == VelNormC ? unorm2_getNFCInstance(&status) : unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return false;
  // Text already in the wanted form is copied as it is, which saves the two normalising passes
  // below.
  if (unorm2_isNormalized(pNorm, pUnits, nUnits, &status) && U_SUCCESS(status)) {
    sOut = CVelString(pUnits, nUnits);
    return true;
  }
  // ICU functions do nothing when handed a failure status, so it is cleared before each call.
  status = U_ZERO_ERROR;
  // This call has no room for output and just measures: the overflow status is the expected answer
  // and nOut is the length needed.
  int32_t nOut = unorm2_normalize(pNorm, pUnits, nUnits, nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::vector<char16_t> out(static_cast<size_t>(nOut) + 1);
  status = U_ZERO_ERROR;
  nOut = unorm2_normalize(pNorm, pUnits, nUnits, out.data(), nOut + 1, &status);
  if (U_FAILURE(status)) return false;
  sOut = CVelString(out.data(), nOut);
  return true;
}

}  // namespace

CVelStringA TsToNativePath(const CVelString& sPath) {
  // Runs of ordinary units go through the UTF-8 converter (a lone surrogate becomes
  // U+FFFD); a byte escape becomes its byte.
  CVelStringA sOut;
  const int n = sPath.GetLength();
  int iRun = 0;
  for (int i = 0; i < n; ++i) {
    const char16_t c = sPath[i];
    // A proper pair is stepped over whole, because its second half can lie in the escape range:
    // U+1F480 is D83D DC80, and DC80 alone would turn into the byte 0x80.
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(sPath[i + 1])) {
      ++i;
    } else if (c >= kByteEscape + 0x80 && c <= kByteEscape + 0xFF) {
      sOut += RfUnicodeToUtf8(sPath.Mid(iRun, i - iRun));
      sOut += static_cast<char>(c - kByteEscape);
      iRun = i + 1;
    }
  }
  // Every escape moves iRun to at least 1, so 0 means there was none and the whole path can be
  // converted in one go.
  if (iRun == 0) return RfUnicodeToUtf8(sPath);
  sOut += RfUnicodeToUtf8(sPath.Mid(iRun));
  return sOut;
}

namespace {

// Plain ASCII, as most names are, stands for itself: one block, no decoding. A listing
// turns every entry's name, so three blocks a name (the bytes, the units, the text) were
// a good part of a listing's own work. False for anything else.
bool AsciiUnits(const char* p, int n, CVelString& sOut) {
  for (int i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  // sOut is left as it came, so callers pass in an empty string.
  if (n == 0) return true;
  char16_t* pOut = sOut.GetBuffer(n);
  for (int i = 0; i < n; ++i) pOut[i] = static_cast<char16_t>(static_cast<unsigned char>(p[i]));
  sOut.ReleaseBuffer(n);
  return true;
}

}  // namespace

// For the bytes 61 FF 62 the first pass stops at position 1: "a" is decoded, FF is appended as
// 0xDCFF, and the loop starts again at 62, which decodes to the end.
CVelString TsFromNativePath(const CVelStringA& sNative) {
  const char* p = sNative.GetString();
  int nLeft = sNative.GetLength();
  CVelString sOut;
  if (AsciiUnits(p, nLeft, sOut)) return sOut;
  // UTF-8 never yields more UTF-16 units than it has bytes, so this room is enough for every round
  // of the loop.
  std::vector<char16_t> units(static_cast<size_t>(nLeft) + 1);
  while (nLeft > 0) {
    // Decode strictly up to the first byte that is not part of valid UTF-8, escape that
    // one byte, and go on after it.
    int nKind = 0, nErrPos = -1;
    int nUnits = _VelConvertFromUtf8(p, nLeft, units.data(), nLeft + 1, &nKind, &nErrPos);
    if (nKind == VelConvErr_None) {
      sOut.Append(units.data(), nUnits);
      break;
    }
    if (nErrPos > 0) {
      // Decodes again just the part before the bad byte, which the failed call has shown to be
      // valid.
      nUnits = _VelConvertFromUtf8(p, nErrPos, units.data(), nLeft + 1, &nKind, nullptr);
      sOut.Append(units.data(), nUnits);
    }
    const int iBad = nErrPos > 0 ? nErrPos : 0;
    sOut.AppendChar(static_cast<char16_t>(kByteEscape + static_cast<unsigned char>(p[iBad])));
    p += iBad + 1;
    nLeft -= iBad + 1;
  }
  return sOut;
}

CVelString TsFromNativePath(const char* szNative) {
  CVelString sOut;
  // Tried on the raw characters first, so that an ASCII name needs no CVelStringA.
  if (AsciiUnits(szNative, static_cast<int>(std::strlen(szNative)), sOut)) return sOut;
  return TsFromNativePath(CVelStringA(szNative));
}

CVelString TsComposeName(const CVelString& sName) {
  CVelString sOut;
  return NormalizeUnits(sName.GetString(), sName.GetLength(), VelNormC, sOut) ? sOut : sName;
}

// Input that is not valid UTF-8, or that cannot be normalised, is returned unchanged, so a caller
// cannot tell this from text that was already normal.
CVelStringA RfNormalizeUtf8(const CVelStringA& sUtf8, VelNormForm eForm) {
  const int n = sUtf8.GetLength();
  if (n == 0) return sUtf8;
  int nKind = 0;
  int nErrPos = -1;
  // Without an output buffer the converter only counts the units and checks the text; the second
  // call fills a buffer of that size.
  const int nUnits = _VelConvertFromUtf8(sUtf8.GetString(), n, nullptr, 0, &nKind, &nErrPos);
  if (nKind != VelConvErr_None || nUnits < 0) return sUtf8;
  std::vector<char16_t> src(static_cast<size_t>(nUnits) + 1);
  _VelConvertFromUtf8(sUtf8.GetString(), n, src.data(), nUnits + 1, &nKind, &nErrPos);
  if (nKind != VelConvErr_None) return sUtf8;

  CVelString sNormal;
  if (!NormalizeUnits(src.data(), nUnits, eForm, sNormal)) return sUtf8;
  CVelStringA r = RfUnicodeToUtf8(sNormal);
  // Like any C string the result ends at its first zero byte.
  r.Truncate(VelStrLenA(r.GetString()));
  return r;
}

namespace {

bool IsSlashOrBackslash(char16_t c) { return c == u'/' || c == u'\\'; }

char16_t LastUnit(const CVelString& s) { return s.IsEmpty() ? 0 : s[s.GetLength() - 1]; }

}  // namespace

void TsTrimTrailingSlashes(CVelString& sPath) {
  // Takes off one character at most: "a//" becomes "a/", and "/" becomes empty.
  if (IsSlashOrBackslash(LastUnit(sPath))) sPath.Truncate(sPath.GetLength() - 1);
}

void TsTrimTrailingSlashesUrl(CVelString& sText) {
  if (RfEndsWith(sText, u"://")) return;
  TsTrimTrailingSlashes(sText);
}

void TsAddTrailingSlash(CVelString& sPath) {
  // An empty path becomes "/", and a closing backslash counts as a slash already there.
  if (sPath.IsEmpty() || !IsSlashOrBackslash(LastUnit(sPath))) sPath.AppendChar(u'/');
}

void TsEnsureTrailingSlash(CVelString& sPath) {
  // Unlike TsAddTrailingSlash, this leaves an empty path empty, so a relative path does not turn
  // into the root, and it does not accept a backslash as the end.
  if (!sPath.IsEmpty() && LastUnit(sPath) != u'/') sPath.AppendChar(u'/');
}

void TsRemoveTrailingSlash(CVelString& sPath) {
  if (LastUnit(sPath) == u'/') sPath.Truncate(sPath.GetLength() - 1);
}

bool TsStartsWithSlash(const char16_t* szText) { return szText && szText[0] == u'/'; }

void TsConvertToSlash(CVelString& sPath, bool bVerifyBackslash) {
  int nRepl = sPath.Replace(u'\\', u'/');
  VEL_ASSERT_MSG(!bVerifyBackslash || nRepl == 0, "!bVerifyBackslash || nRepl==0", "vel-file");
}

namespace {

// The first fault of a path: "" when there is none.
const char16_t* PathFault(const CVelString& sPath) {
  const int n = sPath.GetLength();
  int iStart = 0;
  // Runs one step past the end so that the last component is checked like the others, as in
  // "a/..". Empty components pass, so "a//b" and a leading slash are no fault.
  for (int i = 0; i <= n; ++i) {
    // System calls take the path as a C string and would stop at the zero, using a shorter path
    // than the one checked.
    if (i < n && sPath[i] == 0) return u"holds a zero character";
    if (i < n && sPath[i] != u'/') continue;
    const int nLen = i - iStart;
    if ((nLen == 1 && sPath[iStart] == u'.') || (nLen == 2 && sPath[iStart] == u'.' && sPath[iStart + 1] == u'.'))
      return u"has a '.' or '..' component";
    iStart = i + 1;
  }
  return u"";
}

}  // namespace

bool TsCheckPathComponents(const CVelString& sPath, VelTErr& eErr, CVelString& sErr) {
  const char16_t* szFault = PathFault(sPath);
  if (!*szFault) return true;
  eErr = VelTErr_General;
  sErr.Format(u"bad path %s: it %s", sPath.GetString(), szFault);
  VelTrace(u"TsCheckPathComponents: err=%s\n", sErr.GetString());
  return false;
}

bool TsMakeContainedPath(const CVelString& sRoot, const CVelString& sName, CVelString& sPath, VelTErr& eErr,
                         CVelString& sErr) {
  const char16_t* szFault = PathFault(sName);
  // These two tests override what PathFault found, and emptiness is tested first because the next
  // test reads sName[0].
  if (sName.IsEmpty())
    szFault = u"is empty";
  else if (sName[0] == u'/')
    szFault = u"is not relative";
  if (*szFault) {
    eErr = VelTErr_General;
    sErr.Format(u"bad name %s: it %s", sName.GetString(), szFault);
    VelTrace(u"TsMakeContainedPath: err=%s\n", sErr.GetString());
    return false;
  }
  sPath = sRoot;
  // Makes room for exactly one slash: "/srv/" and "a/b" give "/srv/a/b", and the root "/" with "a"
  // gives "/a". On a bad name sPath has not been touched.
  TsRemoveTrailingSlash(sPath);
  sPath += u"/";
  sPath += sName;
  return true;
}

CVelString TsGetFileName(const CVelString& sPath) {
  int i = sPath.ReverseFind(u'/');
  return i < 0 ? sPath : sPath.Mid(i + 1);
}

bool TsLinkTargetStaysInTree(const CVelString& sLinkDir, const CVelString& sTarget) {
  if (sTarget.IsEmpty() || sTarget[0] == u'/' || sTarget.Find(u'\0') >= 0) return false;
  // A relative target is resolved from the link's own directory, which sLinkDir gives relative to
  // the top of the tree. From "a/b", "../../c" stays inside, while "../../../c" leaves.
  return TsRelPathStaysInTree(sLinkDir + u"/" + sTarget);
}

bool TsRelPathStaysInTree(const CVelString& sRel) {
  int nDepth = 0;
  int iPos = 0;
  for (;;) {
    const CVelString sComp = sRel.Tokenize(u"/", iPos);
    if (iPos < 0) break;
    if (sComp == u"..") {
      // The depth is tested at every step, not at the end: "a/../../b" goes 1, 0, -1 and is
      // refused, although its last component would bring it back to 0.
      if (--nDepth < 0) return false;
    } else if (sComp != u".") {
      ++nDepth;
    }
  }
  return true;
}

CVelString TsGetParentPath(const CVelString& sPath) {
  int i = sPath.ReverseFind(u'/');
  // Both "a" and "/a" give an empty string, so the result does not show whether the path was
  // absolute.
  return i < 0 ? CVelString() : sPath.Left(i);
}

CVelString TsRemoveExtension(const CVelString& sPath) {
  for (int i = sPath.GetLength() - 1; i >= 0; --i) {
    if (sPath[i] == u'.') return sPath.Left(i);
    // Stops at the last slash, so a dot in a directory name is not taken for an extension: "a.b/c"
    // stays whole. A name that starts with its only dot is removed up to the slash: "d/.x" becomes
    // "d/".
    if (sPath[i] == u'/') break;
  }
  return sPath;
}

CVelString TsChangeExtension(const CVelString& sPath, const CVelString& sExt) {
  // sExt must bring its own dot, as in ".bak", since none is added.
  return TsRemoveExtension(sPath) + sExt;
}

void TsReplaceInvalidNameChars(CVelString& sName) {
  static const char16_t kBad[] = u":*?<>|\r\n\t";
  for (const char16_t* p = kBad; *p; ++p) sName.Replace(*p, u'_');
  // Shortens the runs left by neighbouring replacements, so "a:?b" becomes "a_b". A double
  // underscore that was in the name before is shortened too.
  sName.Replace(u"__", u"_");
}

CVelString TsGetComputerName() {
  char buf[257];
  if (gethostname(buf, 256) != 0) return CVelString(u"-UnknownComputer-");
  // gethostname need not end a truncated name with a zero, so the extra byte of the array holds
  // one.
  buf[256] = 0;
  return RfUtf8ToUnicodeStr(buf);
}

namespace {

using MacroMap = CVelMap<CVelString, CVelString>;

MacroMap& MacroTable() {
  static MacroMap* pTable = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    static MacroMap table;
    // Keys must be in capitals, because LookupMacro raises its token to capitals before searching.
    // The host name is read once and kept for the life of the process.
    table.SetAt(CVelString(u"%COMPUTERNAME%"), TsGetComputerName());
    // The value is itself a macro, which the environment pass of TsExpandPath resolves through the
    // variable USER.
    table.SetAt(CVelString(u"%USERNAME%"), CVelString(u"%USER%"));
    pTable = &table;
  });
  return *pTable;
}

bool LookupMacro(const CVelString& sToken, CVelString& sValue) {
  CVelString sKey(sToken);
  sKey.MakeUpper();
  return MacroTable().Lookup(sKey, sValue) && !sValue.IsEmpty();
}

void ReplaceAll(CVelString& s, const CVelString& sOld, const CVelString& sNew) {
  if (!sOld.IsEmpty()) s.Replace(sOld.GetString(), sNew.GetString());
}

}  // namespace

// Runs three passes: table, environment, date. With USER set to u1, "%username%/x" becomes
// "%USER%/x" in the first and "u1/x" in the second. A macro that nothing resolves stays in the
// path, and the result is true in every case.
bool TsExpandPath(CVelString& sPath) {
  const CVelString sIn(sPath);

  // The table pass looks at the first pair of percent signs only.
  int i1 = sPath.Find(u'%');
  int i2 = i1 >= 0 ? sPath.Find(u'%', i1 + 1) : -1;
  if (i1 >= 0 && i2 >= 0) {
    CVelString sToken = sPath.Mid(i1, i2 - i1 + 1);
    CVelString sValue;
    if (LookupMacro(sToken, sValue)) ReplaceAll(sPath, sToken, sValue);
  }

  // The environment pass: positions refer to the path, replacements go into the copy.
  CVelString sCopy(sPath);
  int iPos = 0;
  for (;;) {
    int a = sPath.Find(u'%', iPos);
    if (a < 0) break;
    int b = sPath.Find(u'%', a + 1);
    if (b < 0) break;
    CVelString sToken = sPath.Mid(a, b - a + 1);
    CVelString sValue;
    if (!LookupMacro(sToken, sValue)) sValue = sToken;
    // Strips the percent signs to get the variable's name: "%HOME%" asks for HOME. If it is unset
    // or empty, sValue keeps the macro text.
    if (sValue.GetLength() >= 2 && sValue[0] == u'%') {
      CVelString sName = sValue.Mid(1, sValue.GetLength() - 2);
      CVelStringA sNameA = RfUnicodeToUtf8(sName);
      const char* pEnv = sNameA.IsEmpty() ? nullptr : std::getenv(sNameA.GetString());
      if (pEnv && *pEnv) sValue = RfUtf8ToUnicodeStr(pEnv);
    }
    if (!sValue.IsEmpty()) ReplaceAll(sCopy, sToken, sValue);
    iPos = b + 1;
  }
  sPath = sCopy;

  // Taken once, so that all fields come from the same moment. Date macros are matched in capitals,
  // after the environment pass, so a variable named MM would take the place of the month.
  const CTime now = CTime::GetCurrentTime();
  const int nDay = now.GetDay();
  struct {
    const char16_t* szMacro;
    const char16_t* szFormat;
    int nValue;
  } const dates[] = {
      {u"%YYYY%", u"%04d", now.GetYear()},   {u"%MM%", u"%02d", now.GetMonth()},    {u"%DD%", u"%02d", nDay},
      {u"%DOW%", u"%d", now.GetDayOfWeek()}, {u"%WOM%", u"%d", (nDay - 1) / 7 + 1}, {u"%HH%", u"%02d", now.GetHour()},
      {u"%II%", u"%02d", now.GetMinute()},
  };
  for (const auto& d : dates) {
    if (sPath.Find(d.szMacro) < 0) continue;
    CVelString sValue;
    sValue.Format(d.szFormat, d.nValue);
    sPath.Replace(d.szMacro, sValue.GetString());
  }

  if (!(sPath == sIn)) {
    VelTrace(u"TsExpandPath: in : sPath=%s\n", sIn.GetString());
    VelTrace(u"TsExpandPath: out: sPath=%s\n", sPath.GetString());
  }
  return true;
}

bool TsMatchFileMask(const CVelString& sName, const CVelString& sMask) {
  // Both sides are composed first, so an accented letter stored as base plus mark matches the same
  // letter typed as one character.
  CVelStringA sNameA = TsToNativePath(TsComposeName(sName));
  CVelStringA sMaskA = TsToNativePath(TsComposeName(sMask));
  // With these flags a wildcard matches neither a slash nor a leading dot, and a backslash is an
  // ordinary character: "*.txt" matches "a.txt" but not "d/a.txt" or ".a.txt".
  return fnmatch(sMaskA.GetString(), sNameA.GetString(), FNM_NOESCAPE | FNM_PATHNAME | FNM_PERIOD) == 0;
}

}  // namespace ts
