#pragma once

// Local paths. Inside the engine a path is UTF-16 with '/' between folders; the system
// gets its UTF-8 form (TsToNativePath) right at each call.
//
// Names read from the disk keep their stored spelling, so that an entry reopens by the
// name it was listed under: this system compares names byte by byte, and "cafe" +
// U+0301 and "caf" + U+00E9 are two different files. Matching across sides (and against
// masks) uses the composed form, TsComposeName (NFC).
//
// Bytes that are not UTF-8 map one to one onto the lone low surrogates U+DC80..U+DCFF
// ("a\xff" is read as u"a\xDCFF"), and TsToNativePath maps those units back to the
// bytes, so TsToNativePath(TsFromNativePath(x)) == x for every name x. Valid UTF-8 never
// yields a lone surrogate, so the escape cannot be confused with a real name; a lone
// U+DC80..U+DCFF given from outside becomes that raw byte too.

#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"

namespace ts {

CVelStringA TsToNativePath(const CVelString& sPath);
// The stored spelling (not composed), with the byte escape above.
CVelString TsFromNativePath(const CVelStringA& sNative);
CVelString TsFromNativePath(const char* szNative);
// NFC of a name or path, for comparing and matching; never for opening.
CVelString TsComposeName(const CVelString& sName);

enum VelNormForm { VelNormC = 0, VelNormD = 1 };
// The bytes in the given form; invalid UTF-8 comes back unchanged.
CVelStringA RfNormalizeUtf8(const CVelStringA& sUtf8, VelNormForm eForm);

// Trailing separators. The forms that accept a backslash say so.
void TsTrimTrailingSlashes(CVelString& sPath);     // one final '/' or '\'
void TsTrimTrailingSlashesUrl(CVelString& sText);  // the same, but "x://" stays
void TsAddTrailingSlash(CVelString& sPath);        // unless it ends in '/' or '\'; "" gives "/"
void TsEnsureTrailingSlash(CVelString& sPath);     // unless empty or ending in '/'
void TsRemoveTrailingSlash(CVelString& sPath);     // one final '/'
bool TsStartsWithSlash(const char16_t* szText);
// Backslashes to '/'; with bVerifyBackslash the caller promises there are none.
void TsConvertToSlash(CVelString& sPath, bool bVerifyBackslash);

// Every path the engine deletes, moves, creates or writes through passes this check: a
// "." or ".." component would lead the system elsewhere ("dt/a/.." is dt, "/." is the
// root) and a U+0000 would cut the path short at the system call. Fills kind and text.
bool TsCheckPathComponents(const CVelString& sPath, VelTErr& eErr, CVelString& sErr);
// The one containment check for names from outside (a peer, a listing, an S3 key): the
// name must be relative, not empty, free of U+0000 and of "." and ".." components; then
// sPath = sRoot + "/" + sName, which cannot leave sRoot. Only '/' separates ("a\b" is
// one name on this system).
bool TsMakeContainedPath(const CVelString& sRoot, const CVelString& sName, CVelString& sPath, VelTErr& eErr,
                         CVelString& sErr);

CVelString TsGetFileName(const CVelString& sPath);    // after the last '/'
// Whether a link in folder sLinkDir (from the tree's root, "" for the root) with the
// target sTarget points into the tree: a relative target that never climbs above the
// root. An absolute target names one tree's place and is taken as outside.
bool TsLinkTargetStaysInTree(const CVelString& sLinkDir, const CVelString& sTarget);
// Whether a path from the tree's root ("a/../b") never climbs above it.
bool TsRelPathStaysInTree(const CVelString& sRel);
CVelString TsGetParentPath(const CVelString& sPath);  // before the last '/', "" without one
CVelString TsRemoveExtension(const CVelString& sPath);
CVelString TsChangeExtension(const CVelString& sPath, const CVelString& sExt);
// : * ? < > | CR LF TAB become '_', then "__" becomes "_" in one pass.
void TsReplaceInvalidNameChars(CVelString& sName);

// Expands %COMPUTERNAME%, %USERNAME%, %VAR% from the environment and the date and time
// macros %YYYY% %MM% %DD% %DOW% %WOM% %HH% %II%, in place. Unknown macros stay.
bool TsExpandPath(CVelString& sPath);
CVelString TsGetComputerName();  // "-UnknownComputer-" when it cannot be read
// fnmatch with FNM_NOESCAPE | FNM_PATHNAME | FNM_PERIOD, case-sensitive, on the composed
// forms of both (a decomposed name matches a composed mask).
bool TsMatchFileMask(const CVelString& sName, const CVelString& sMask);

}  // namespace ts
