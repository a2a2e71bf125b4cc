#pragma once

// Reading the XML answers of an S3 service: bucket lists, folder listings one page at a
// time, the answers that start, commit or copy a multipart upload's part, and error documents.
//
// CExpatParserT keeps the stack of open elements (namespace cut off) and hands the
// derived class whole element texts. CS3XmlParser turns listings into TsFileInfo records
// relative to the listed folder. Answers are hostile input: an item whose name is not
// UTF-8 or that lacks its size or time, and a name listed twice with another size or
// time, make the page fail (ListingError); identical repeats (paging overlap) are logged
// and skipped. Every item starts from an empty record, so a bad item leaves nothing for
// the next one.

#include <expat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/base/CVelList.h"
#include "engine/base/CVelString.h"
#include "engine/base/ICopyProgress.h"
#include "engine/fs/TsFileInfo.h"

namespace ts {

template <class Derived>
class CExpatParserT {
 public:
  CExpatParserT() = default;
  ~CExpatParserT() { Destroy(); }
  CExpatParserT(const CExpatParserT&) = delete;
  CExpatParserT& operator=(const CExpatParserT&) = delete;

  bool Init(bool bStrip) {
    if (!m_parser) m_parser = XML_ParserCreateNS(nullptr, '!');
    if (!m_parser) return false;
    m_bStrip = bStrip;
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &CExpatParserT::StartHandler, &CExpatParserT::EndHandler);
    XML_SetCharacterDataHandler(m_parser, &CExpatParserT::CharHandler);
    return true;
  }

  // A whole document (bFinal); the parser is ready for the next one afterwards.
  bool Parse(const CVelStringA& sText, CVelString& sErr, bool bFinal) {
    if (!m_parser) {
      sErr = u"CExpatParserT: Not initialized";
      return false;
    }
    m_stack.RemoveAll();
    m_sChars.Empty();
    const bool bOk = XML_Parse(m_parser, sText.GetString(), sText.GetLength(), bFinal ? 1 : 0) == XML_STATUS_OK;
    if (!bOk) sErr = GetErrorText();
    if (bFinal) {
      XML_ParserReset(m_parser, nullptr);
      Init(m_bStrip);
    }
    return bOk;
  }

  CVelString GetErrorText() const {
    if (!m_parser) return u"CExpatParserT: Not initialized";
    CVelString s;
    s.Format(u"XML Parser error %d at line %d col %d", static_cast<int>(XML_GetErrorCode(m_parser)),
             static_cast<int>(XML_GetCurrentLineNumber(m_parser)),
             static_cast<int>(XML_GetCurrentColumnNumber(m_parser)));
    return s;
  }

  void Destroy() {
    if (m_parser) XML_ParserFree(m_parser);
    m_parser = nullptr;
    m_bStrip = false;
    m_stack.RemoveAll();
  }

  // The pattern's pieces against the innermost open elements, ASCII case ignored.
  bool IsPath(const CVelStringA& sPattern) const {
    CVelList<CVelStringA> pieces;
    for (int i = 0; i <= sPattern.GetLength();) {
      int iSlash = sPattern.Find('/', i);
      if (iSlash < 0) iSlash = sPattern.GetLength();
      if (iSlash > i) pieces.AddTail(sPattern.Mid(i, iSlash - i));
      i = iSlash + 1;
    }
    if (pieces.GetCount() > m_stack.GetCount()) return false;
    VelPosition posPiece = pieces.GetTailPosition();
    VelPosition posOpen = m_stack.GetTailPosition();
    while (posPiece) {
      const CVelStringA& piece = pieces.GetPrev(posPiece);
      const CVelStringA& open = m_stack.GetPrev(posOpen);
      if (!open.EqualsNoCase(piece)) return false;
    }
    return true;
  }
  bool HasTag(const CVelStringA& sName) const {
    for (VelPosition pos = m_stack.GetHeadPosition(); pos;)
      if (m_stack.GetNext(pos).EqualsNoCase(sName)) return true;
    return false;
  }
  CVelString GetTagPath() const {
    CVelStringA s;
    for (VelPosition pos = m_stack.GetHeadPosition(); pos;) {
      if (!s.IsEmpty()) s += '/';
      s += m_stack.GetNext(pos);
    }
    return CVelString(s.GetString());
  }

 protected:
  CVelList<CVelStringA> m_stack{10};

 private:
  CVelStringA Cut(const XML_Char* szName) const {
    const char* p = szName;
    if (m_bStrip) {
      const char* bang = std::strchr(p, '!');
      if (bang) p = bang + 1;
    }
    return CVelStringA(p);
  }
  void Flush() {
    if (m_sChars.IsEmpty()) return;
    CVelStringA s = m_sChars;
    m_sChars.Empty();
    static_cast<Derived*>(this)->onCharData(s);
  }
  static void XMLCALL StartHandler(void* pUser, const XML_Char* szName, const XML_Char**) {
    auto* self = static_cast<CExpatParserT*>(pUser);
    CVelStringA sName = self->Cut(szName);
    self->Flush();
    self->m_stack.AddTail(sName);
    static_cast<Derived*>(self)->onStart(sName);
  }
  static void XMLCALL EndHandler(void* pUser, const XML_Char* szName) {
    auto* self = static_cast<CExpatParserT*>(pUser);
    CVelStringA sName = self->Cut(szName);
    self->Flush();
    static_cast<Derived*>(self)->onEnd(sName);
    if (!self->m_stack.IsEmpty()) self->m_stack.RemoveTail();
  }
  static void XMLCALL CharHandler(void* pUser, const XML_Char* s, int nLen) {
    static_cast<CExpatParserT*>(pUser)->m_sChars.Append(s, nLen);
  }

  bool m_bStrip = true;
  XML_Parser m_parser = nullptr;
  CVelStringA m_sChars;
};

class CS3XmlParser : public CExpatParserT<CS3XmlParser> {
 public:
  explicit CS3XmlParser(ICopyProgress* pProgress);

  // One page into list (appended). False with the parser's text for XML Expat rejects
  // and for a listing item that cannot be trusted (see above).
  bool ParseListing(const CVelStringA& sBody, CVelList<TsFileInfo>& list, const CVelString& sBucket,
                    const CVelString& sServerPath, const CVelString& sPath, CVelString& sErr);

  bool IsTruncated() const { return m_bTruncated; }
  bool HasError() const { return m_bError; }
  CVelString GetErrorCode() const { return CVelString(m_sErrorCode.GetString()); }
  CVelString GetErrorMessage() const { return CVelString(m_sErrorMsg.GetString()); }

  void onStart(const CVelStringA& sName);
  void onEnd(const CVelStringA& sName);
  void onCharData(const CVelStringA& sText);

  CVelStringA m_sMarker;
  CVelStringA m_sNextMarker;
  CVelStringA m_sUploadId;
  CVelStringA m_sETag;
  // Each listed object's ETag as the listing gave it, by its name in the list.
  std::unordered_map<std::u16string, CVelStringA> m_listedETags;

 private:
  enum : uint32_t { kAttr = 1u << 2, kTime = 1u << 3, kSize = 1u << 4, kColl = 1u << 5, kErr = 1u << 6 };
  bool ParseName(const CVelStringA& sName);
  void StartItem();
  void BadItem(const CVelString& sWhy);

  CVelList<TsFileInfo>* m_pList = nullptr;
  ICopyProgress* m_pProgress;
  TsFileInfo m_fi;
  CVelStringA m_sItemETag;
  CVelString m_sBucket;
  CVelString m_sPrefix;
  CVelString m_sPath;
  bool m_bTruncated = false;
  bool m_bError = false;
  CVelStringA m_sErrorCode;
  CVelStringA m_sErrorMsg;
  uint32_t m_flags = 0;
  CVelString m_sItemError;  // first untrustworthy item of the page
  // Where each name of m_pList stands: a page's item is checked against the folder's
  // earlier ones at once, not by a walk over them all (a listing of n items would cost
  // n x n / 2 comparisons).
  std::unordered_map<std::u16string, VelPosition> m_names;
  // The list m_names was last made for, and its length and tail then.
  const CVelList<TsFileInfo>* m_pNamesOf = nullptr;
  int m_nNamesCount = 0;
  VelPosition m_namesTail{};
};

}  // namespace ts
