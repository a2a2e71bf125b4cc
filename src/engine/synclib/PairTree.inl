#pragma once

// Template members of FSTree (included by PairTree.h).

#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/VelTrace.h"

namespace ts {

template <typename T>
void FSTree<T>::DeleteChildren() {
  if (!m_pChildren) return;
  VelPosition pos = m_pChildren->GetHeadPosition();
  while (pos) {
    FSTree* pChild = m_pChildren->GetNext(pos)->m_value;
    CPairNodePool* pPool = pChild->m_pPool;
    pChild->~FSTree();
    pPool->Free(pChild);
  }
  m_pChildren->RemoveAll();
}

template <typename T>
CPairNodePool& FSTree<T>::Pool() {
  if (!m_pPool) {
    m_pOwnPool = std::make_unique<CPairNodePool>(sizeof(FSTree));
    m_pPool = m_pOwnPool.get();
  }
  return *m_pPool;
}

template <typename T>
int FSTree<T>::GetDepthBelow(const FSTree* pAncestor) const {
  int n = 0;
  for (const FSTree* p = this; p->m_pParent && p != pAncestor; p = p->m_pParent) ++n;
  return n;
}

template <typename T>
CVelString FSTree<T>::GetRelPath() const {
  // Asked for every node by several passes: measured first, then written once from the end.
  int nLen = 0;
  for (const FSTree* p = this; p->m_pParent; p = p->m_pParent) nLen += 1 + p->m_sName.GetLength();
  CVelString s;
  if (nLen == 0) return s;
  char16_t* pBuf = s.GetBuffer(nLen);
  int i = nLen;
  for (const FSTree* p = this; p->m_pParent; p = p->m_pParent) {
    const int n = p->m_sName.GetLength();
    i -= n;
    std::memcpy(pBuf + i, p->m_sName.GetString(), static_cast<size_t>(n) * sizeof(char16_t));
    pBuf[--i] = u'/';
  }
  s.ReleaseBuffer(nLen);
  return s;
}

template <typename T>
FSTree<T>* FSTree<T>::FindChild(const CVelString& sName, bool bCaseSensitive) const {
  if (!m_pChildren) return nullptr;
  VelPosition pos = m_pChildren->Lookup(sName, bCaseSensitive || !m_bFoldCase);
  return pos ? m_pChildren->GetValueAt(pos) : nullptr;
}

template <typename T>
FSTree<T>* FSTree<T>::FindChildInOrder(const CVelString& sName, bool& bLast) const {
  bLast = !m_pChildren || m_pChildren->SortsAfterLast(sName);
  return bLast ? nullptr : FindChild(sName, false);
}

template <typename T>
FSTree<T>* FSTree<T>::FindChildAfter(const CVelString& sName, bool bInOrder, bool& bLast, VelPosition& cursor) const {
  bLast = bInOrder && (!m_pChildren || m_pChildren->SortsAfterLast(sName));
  if (bLast || !m_pChildren) return nullptr;
  VelPosition pos = m_pChildren->LookupAfter(sName, !m_bFoldCase, cursor);
  return pos ? m_pChildren->GetValueAt(pos) : nullptr;
}

template <typename T>
FSTree<T>* FSTree<T>::LookupCS(const CVelString& sRelPath, bool bCaseSensitive, FSTree** ppParent, CVelString& sErr) {
  if (ppParent) *ppParent = nullptr;
  FSTree* pCur = this;
  FSTree* pFound = nullptr;
  int iPos = 0;
  for (;;) {
    CVelString sName = sRelPath.Tokenize(u"/", iPos);
    if (sName.IsEmpty()) {
      sErr = u"LookupCS: empty name";
      VelTrace(u"LookupCS: err=%s\n", sErr.GetString());
      return nullptr;
    }
    // The token ran to the end of the path only when it is the last one; a trailing '/'
    // leaves an empty name to come.
    const bool bLast = iPos > sRelPath.GetLength();
    pFound = pCur->FindChild(sName, bCaseSensitive);
    if (bLast && ppParent) *ppParent = pCur;
    if (!pFound || bLast) return pFound;
    pCur = pFound;
  }
}

template <typename T>
FSTree<T>* FSTree<T>::AddItemCS(const CVelString& sName, bool bFolder, bool bCaseSensitive, const T* pCopy,
                                CVelString& sErr) {
  if (!sName.IsEmpty() && FindChild(sName, bCaseSensitive)) {
    sErr = u"AddItemCS: child already present";
    VelTrace(u"AddItemCS: err=%s\n", sErr.GetString());
    return nullptr;
  }
  return AddAbsentItem(sName, bFolder, pCopy, sErr);
}

template <typename T>
FSTree<T>* FSTree<T>::AddAbsentItem(const CVelString& sName, bool bFolder, const T* pCopy, CVelString& sErr,
                                     bool bLast) {
  if (sName.IsEmpty()) {
    sErr = u"AddItemCS: name is empty";
  } else if (sName.Find(u'/') >= 0) {
    sErr = u"AddItemCS: name contains '/': ";
    sErr += sName;
  } else {
    CPairNodePool& pool = Pool();
    void* pMem = pool.Alloc();
    auto* pNode = new (pMem) FSTree;
    pNode->m_pPool = &pool;
    pNode->m_pParent = this;
    pNode->m_sName = sName;
    pNode->m_bFoldCase = m_bFoldCase;
    if (pCopy) pNode->m_data = *pCopy;
    if (bFolder) pNode->MakeChildren();
    MakeChildren();
    if (bLast)
      m_pChildren->InsertLast(sName, pNode);
    else
      m_pChildren->Insert(sName, pNode);
    return pNode;
  }
  VelTrace(u"AddItemCS: err=%s\n", sErr.GetString());
  return nullptr;
}

template <typename T>
FSTree<T>* FSTree<T>::ForceCreatePath(const CVelString& sRelPath, bool bFolder, bool bCaseSensitive, const T* pCopy,
                                      CVelString& sErr) {
  VelTrace(u"ForceCreatePath: sRelPathNorm=%s bFolder=%d cs=%d\n", sRelPath.GetString(), bFolder ? 1 : 0,
           bCaseSensitive ? 1 : 0);
  CVelString sWalk = sRelPath;
  if (!bFolder) {
    const int i = sWalk.ReverseFind(u'/');
    sWalk = i < 0 ? CVelString() : sWalk.Left(i);
  }
  FSTree* pCur = this;
  int iPos = 0;
  while (iPos >= 0 && iPos < sWalk.GetLength()) {
    CVelString sName = sWalk.Tokenize(u"/", iPos);
    if (sName.IsEmpty()) break;
    FSTree* pNext = pCur->FindChild(sName, bCaseSensitive);
    if (!pNext) pNext = pCur->AddAbsentItem(sName, true, pCopy, sErr);
    if (!pNext) return nullptr;
    pCur = pNext;
  }
  return pCur;
}

template <typename T>
void FSTree<T>::KeepToProcessEnd() {
  struct Kept {
    std::unique_ptr<Children> pChildren;
    std::unique_ptr<CPairNodePool> pPool;
  };
  // Never destroyed, so what it holds is still reachable when the process ends.
  static auto* kept = new std::vector<Kept>();
  kept->push_back(Kept{std::move(m_pChildren), std::move(m_pOwnPool)});
  m_pPool = nullptr;
  m_data = T();
}

template <typename T>
void FSTree<T>::Clear() {
  DeleteChildren();
  m_pParent = nullptr;
  m_data = T();
}

}  // namespace ts
