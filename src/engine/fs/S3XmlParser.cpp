/*
 * Fills TsFileInfo records from the element texts Expat delivers and appends the complete ones to
 * a caller's list. ParseListing sets the target list, bucket and prefix, then runs Parse, which
 * calls back: onStart empties the current record, onCharData fills it and sets flag bits, onEnd
 * judges it by those bits. Outside ParseListing there is no target list, so onStart and onEnd
 * return at once, while onCharData still stores upload ids, ETags and error texts. A bad item does
 * not stop the parse; its reason is kept and becomes a failure afterwards.
 */
#include "engine/fs/S3XmlParser.h"

#include "engine/base/VelAssert.h"
#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsFileAttr.h"

namespace ts {

namespace {

void TrimSlashes(CVelString& s) {
  while (!s.IsEmpty() && (s[s.GetLength() - 1] == u'/' || s[s.GetLength() - 1] == u'\\')) s.Truncate(s.GetLength() - 1);
}

// Exact, case-sensitive key: "A.txt" and "a.txt" are two entries in m_names.
std::u16string NameKey(const CVelString& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }

bool StartsWithNoCase(const CVelString& s, const CVelString& sPrefix) {
  return s.GetLength() >= sPrefix.GetLength() && s.Left(sPrefix.GetLength()).EqualsNoCase(sPrefix);
}

}  // namespace

CS3XmlParser::CS3XmlParser(ICopyProgress* pProgress) : m_pProgress(pProgress) { Init(true); }

void CS3XmlParser::StartItem() {
  m_fi.Clear();
  m_sItemETag.Empty();
  m_flags = 0;
}

// Keeps the first reason only: after a time that cannot be parsed, the "No time for" that onEnd
// adds for the same item changes nothing.
void CS3XmlParser::BadItem(const CVelString& sWhy) {
  if (m_sItemError.IsEmpty()) m_sItemError = sWhy;
}

void CS3XmlParser::onStart(const CVelStringA& sName) {
  if (!m_pList) return;
  // Each item starts empty: nothing of a skipped item reaches the next one.
  if (sName.EqualsNoCase("Contents") || sName.EqualsNoCase("CommonPrefixes") ||
      (sName.EqualsNoCase("Bucket") && IsPath("Buckets/Bucket")))
    StartItem();
}

// Decodes a key or folder prefix into m_fi.m_sName, relative to the listed folder. True with an
// empty name means skip quietly, as for markers; false means a bad name, with kErr set and the
// reason recorded.
bool CS3XmlParser::ParseName(const CVelStringA& sName) {
  if (sName.IsEmpty()) {
    m_flags |= kErr;
    BadItem(u"Empty name");
    return false;
  }
  CVelString sErr;
  if (!RfUtf8ToUnicode(sName, m_fi.m_sName, sErr)) {
    m_fi.m_sName.Empty();
    m_flags |= kErr;
    CVelString s;
    RfEscapeBytesForDisplay(s, sName);
    BadItem(u"Cannot decode UTF-8: " + s);
    return false;
  }
  VelTrace(u"S3Parser::ParseName: name=%s raw=%S\n", RfEscapeForDisplay(m_fi.m_sName).GetString(),
           RfEscapeForDisplayA(sName).GetString());
  // A key that ends in a slash stands for a folder, not a file. The emptied name makes onEnd drop
  // the item without an error.
  if (m_fi.m_sName[m_fi.m_sName.GetLength() - 1] == u'/' && HasTag("Contents")) {
    VelTrace(u"S3Parser::ParseName: skip Contents item\n");
    m_fi.Clear();
    return true;
  }
  CVelString sMarker;
  if (!m_sMarker.IsEmpty() && RfUtf8ToUnicode(m_sMarker, sMarker, sErr) && m_fi.m_sName == sMarker) {
    VelTrace(u"S3Parser::ParseName: marker %s skipped\n", RfEscapeForDisplay(sMarker).GetString());
    m_fi.m_sName.Empty();
    return true;
  }
  if (!m_sBucket.IsEmpty()) {
    // Bucket "b", listed path "/b/dir" and key "dir/a.txt" give "b/dir/a.txt"; m_sPrefix is
    // "b/dir/", so "a.txt" remains. A name outside the prefix keeps its bucket in front.
    CVelString sFull = m_sBucket + u"/" + m_fi.m_sName;
    if (StartsWithNoCase(sFull, m_sPrefix)) sFull = sFull.Mid(m_sPrefix.GetLength());
    m_fi.m_sName = sFull;
  }
  return true;
}

// Called with an element's text before the element leaves m_stack, so IsPath sees that element as
// the innermost one.
void CS3XmlParser::onCharData(const CVelStringA& sText) {
  if (m_stack.IsEmpty()) return;
  CVelString sErr;
  if (IsPath("InitiateMultipartUploadResult/UploadId")) {
    m_sUploadId = sText;
  } else if (IsPath("CopyPartResult/ETag") || IsPath("CopyObjectResult/ETag") ||
             IsPath("CompleteMultipartUploadResult/ETag")) {
    m_sETag = sText;
  } else if (IsPath("IsTruncated")) {
    m_bTruncated = sText.EqualsNoCase("true");
    if (m_bTruncated) VelTrace(u"S3Parser: truncated\n");
  } else if (IsPath("NextMarker")) {
    m_sNextMarker = sText;
    VelTrace(u"S3Parser: next marker %S\n", RfEscapeForDisplayA(sText).GetString());
  } else if (IsPath("Contents/Key")) {
    m_flags &= ~kErr;
    if (ParseName(sText)) {
      m_fi.m_dwAttr = VelAttr_Normal;
      m_flags |= kAttr;
    }
  } else if (IsPath("Contents/ETag")) {
    m_sItemETag = sText;
  } else if (IsPath("Contents/LastModified")) {
    if (TsInetTimeToUnixTime(sText, &m_fi.m_nModTime, sErr)) {
      m_flags |= kTime;
    } else {
      m_flags &= ~kTime;
      m_fi.m_bCopyFlag = false;
      BadItem(sErr);
    }
  } else if (IsPath("Contents/Size")) {
    int64_t n = 0;
    if (VelParseInt64A(sText.GetString(), &n, sErr)) {
      m_fi.m_n64Size = n;
      m_flags |= kSize;
    } else {
      m_fi.m_n64Size = 0;
      BadItem(u"Bad size: " + RfEscapeForDisplay(CVelString(sText.GetString())));
    }
  } else if (IsPath("CommonPrefixes/Prefix")) {
    if (ParseName(sText)) {
      m_flags &= ~kErr;
      TrimSlashes(m_fi.m_sName);
      m_fi.m_dwAttr = VelAttr_Directory;
      m_flags |= kAttr | kColl;
    } else {
      m_fi.m_dwAttr = VelAttr_Invalid;
      m_fi.m_bCopyFlag = false;
    }
  } else if (IsPath("Bucket/Name")) {
    if (RfUtf8ToUnicode(sText, m_fi.m_sName, sErr)) {
      m_flags &= ~kErr;
      TrimSlashes(m_fi.m_sName);
      m_fi.m_dwAttr = VelAttr_Directory;
      m_flags |= kAttr | kColl;
    } else {
      m_flags |= kErr;
      m_fi.m_dwAttr = VelAttr_Invalid;
      m_fi.m_bCopyFlag = false;
      BadItem(sErr);
    }
  } else if (IsPath("Bucket/CreationDate")) {
    if (TsInetTimeToUnixTime(sText, &m_fi.m_nCreTime, sErr)) {
      m_flags |= kTime;
    } else {
      m_flags |= kErr;
    }
  } else if (IsPath("Error/Code")) {
    m_bError = true;
    m_sErrorCode = sText;
    VelTrace(u"S3Parser: error code %S\n", RfEscapeForDisplayA(sText).GetString());
  } else if (IsPath("Error/Message")) {
    m_bError = true;
    m_sErrorMsg = sText;
    VelTrace(u"S3Parser: error message %S\n", RfEscapeForDisplayA(sText).GetString());
  }
}

// The closing element is still on m_stack here. A folder is finished at the end of each Prefix,
// not of CommonPrefixes, so one CommonPrefixes with several Prefix elements gives several folders.
void CS3XmlParser::onEnd(const CVelStringA& sName) {
  if (!m_pList) return;
  const char16_t* szKind = nullptr;
  bool bFile = false;
  if (IsPath("ListAllMyBucketsResult/Buckets/Bucket")) {
    szKind = u"Bucket";
  } else if (IsPath("CommonPrefixes/Prefix")) {
    szKind = u"Folder";
  } else if (sName.EqualsNoCase("Contents")) {
    szKind = u"File";
    bFile = true;
  }
  if (!szKind) return;
  VelTrace(u"CS3XmlParser::onEnd: %s at %s\n", szKind, GetTagPath().GetString());
  if (m_fi.m_sName.IsEmpty()) {
    // A folder marker, the page's marker, or a name that failed (recorded in m_sItemError).
    if (!(m_flags & kErr)) VelTrace(u"CS3XmlParser::onEnd: skip empty name -- marker\n");
    StartItem();
    return;
  }
  // A file needs both size and time and must not carry the folder bit; a folder or bucket needs no
  // more than kColl without kErr.
  bool bComplete = bFile ? !(m_flags & (kColl | kErr)) && (m_flags & kSize) && (m_flags & kTime)
                         : (m_flags & kColl) && !(m_flags & kErr);
  if (!bComplete) {
    if (bFile && !(m_flags & kErr)) {
      if (!(m_flags & kSize)) BadItem(u"No size for " + RfEscapeForDisplay(m_fi.m_sName));
      if (!(m_flags & kTime)) BadItem(u"No time for " + RfEscapeForDisplay(m_fi.m_sName));
    }
    StartItem();
    return;
  }
  if (bFile) m_fi.m_dwAttr = VelAttr_Normal;
  std::u16string sKey = NameKey(m_fi.m_sName);
  if (auto found = m_names.find(sKey); found != m_names.end()) {
    const TsFileInfo& have = m_pList->GetAt(found->second);
    if (have == m_fi && have.IsFolder() == m_fi.IsFolder()) {
      CVelString s;
      s.Format(u"%s '%s' is present already, skipping. Path: %s", szKind, m_fi.m_sName.GetString(),
               m_sPath.GetString());
      if (m_pProgress) m_pProgress->cbFsLog(2, s);
      VelTrace(u"%s\n", s.GetString());
    } else {
      // One name for two different items: the listing cannot be trusted.
      BadItem(u"Name listed twice: " + RfEscapeForDisplay(m_fi.m_sName));
    }
    StartItem();
    return;
  }
  // Only items that enter the list get here, so a repeat or a rejected item never changes a stored
  // ETag.
  if (bFile && !m_sItemETag.IsEmpty()) m_listedETags[NameKey(m_fi.m_sName)] = m_sItemETag;
  m_names.emplace(std::move(sKey), m_pList->AddTail(m_fi));
  StartItem();
}

bool CS3XmlParser::ParseListing(const CVelStringA& sBody, CVelList<TsFileInfo>& list, const CVelString& sBucket,
                                const CVelString& sServerPath, const CVelString& sPath, CVelString& sErr) {
  // m_pList is set only for the length of this call, so one listing must not start inside another.
  // After a failure the items already accepted stay in the list.
  VEL_ASSERT(!m_pList, "s3-parser");
  m_pList = &list;
  m_sBucket = sBucket;
  m_sPrefix = sServerPath;
  // The closing slash makes the prefix match whole folder names: "b/dir/" does not match
  // "b/dir2/x". The leading slash goes because ParseName builds names that start with the bucket.
  // An empty path ends as an empty prefix, which cuts nothing.
  if (m_sPrefix.IsEmpty() ||
      (m_sPrefix[m_sPrefix.GetLength() - 1] != u'/' && m_sPrefix[m_sPrefix.GetLength() - 1] != u'\\'))
    m_sPrefix += u'/';
  m_sPrefix.TrimLeft(u'/');
  m_sPath = sPath;
  m_flags = 0;
  m_bTruncated = false;
  m_sNextMarker.Empty();
  m_sItemError.Empty();
  m_fi.Clear();
  // The next page of the same listing finds the names where the last one left them: read
  // again, a listing of p pages would cost p x n.
  if (&list != m_pNamesOf || list.GetCount() != m_nNamesCount || list.GetTailPosition() != m_namesTail) {
    m_names.clear();
    for (VelPosition pos = list.GetHeadPosition(); pos;) {
      const VelPosition at = pos;
      m_names.emplace(NameKey(list.GetNext(pos).m_sName), at);
    }
  }
  bool bOk = Parse(sBody, sErr, true);
  // Noted after a failed parse too, since items added before the failure are in both the list and
  // the map.
  m_pNamesOf = &list;
  m_nNamesCount = list.GetCount();
  m_namesTail = list.GetTailPosition();
  if (bOk && !m_sItemError.IsEmpty()) {
    sErr = u"Unusable S3 listing item: " + m_sItemError;
    bOk = false;
  }
  m_pList = nullptr;
  m_sBucket.Empty();
  m_sPrefix.Empty();
  m_fi.Clear();
  return bOk;
}

}  // namespace ts
