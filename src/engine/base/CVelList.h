/*
 * Hands out nodes from a free list that is refilled a block at a time from CVelPlex, and links
 * them into a chain that can be walked both ways. An insertion goes through NewNode, which copies
 * the element and counts it, and then joins the node to its neighbours; a removal unlinks the node
 * first and passes it to FreeNode. Nodes do not move, so a position stays good until its own
 * element is removed or the list is emptied. When the last element goes, the blocks go back as
 * well.
 */
#pragma once

// Doubly linked list whose nodes come from blocks of nBlockSize nodes. Positions are node
// pointers (VelPosition), null past either end; GetNext/GetPrev return the element at a
// position and move the position on.

#include <memory>
#include <utility>

#include "engine/base/CVelPlex.h"
#include "engine/base/CVelString.h"
#include "engine/base/VelAssert.h"
#include "engine/base/VelPosition.h"

namespace ts {

template <typename E>
class CVelList {
 public:
  explicit CVelList(int nBlockSize = 10) : m_nBlockSize(nBlockSize) { VEL_ASSERT(nBlockSize > 0, "vel-coll"); }
  // Starts empty through the member initialisers and then copies element by element, so the two
  // lists share no nodes.
  CVelList(const CVelList& other) : m_nBlockSize(other.m_nBlockSize) { AddTailList(&other); }
  // Replaces the contents with copies of the other list's elements, in order.
  CVelList& operator=(const CVelList& other) {
    // Without this check a self-assignment would destroy the elements before copying them. The
    // target keeps its own m_nBlockSize.
    if (this != &other) {
      RemoveAll();
      AddTailList(&other);
    }
    return *this;
  }
  ~CVelList() {
    RemoveAll();
    VEL_ASSERT_MSG(m_nElements == 0, "m_nElements == 0", "vel-coll");
  }

  int GetCount() const { return m_nElements; }
  bool IsEmpty() const { return m_nElements == 0; }

  E& GetHead() {
    VEL_ASSERT_MSG(m_pHead != nullptr, "m_pHead != __null", "vel-coll");
    return m_pHead->m_element;
  }
  const E& GetHead() const { return const_cast<CVelList*>(this)->GetHead(); }
  E& GetTail() {
    VEL_ASSERT_MSG(m_pTail != nullptr, "m_pTail != __null", "vel-coll");
    return m_pTail->m_element;
  }
  const E& GetTail() const { return const_cast<CVelList*>(this)->GetTail(); }

  VelPosition GetHeadPosition() const { return ToPos(m_pHead); }
  VelPosition GetTailPosition() const { return ToPos(m_pTail); }

  // The position moves on before the element is returned, so the caller may remove that element by
  // a saved position and carry on; after the last element pos is null.
  E& GetNext(VelPosition& pos) {
    CNode* p = FromPos(pos);
    VEL_ASSERT_MSG(p != nullptr, "pos != NULL", "vel-coll");
    pos = ToPos(p->m_pNext);
    return p->m_element;
  }
  const E& GetNext(VelPosition& pos) const { return const_cast<CVelList*>(this)->GetNext(pos); }
  E& GetPrev(VelPosition& pos) {
    CNode* p = FromPos(pos);
    VEL_ASSERT_MSG(p != nullptr, "pos != NULL", "vel-coll");
    pos = ToPos(p->m_pPrev);
    return p->m_element;
  }
  const E& GetPrev(VelPosition& pos) const { return const_cast<CVelList*>(this)->GetPrev(pos); }
  E& GetAt(VelPosition pos) {
    VEL_ASSERT_MSG(pos != nullptr, "pos != NULL", "vel-coll");
    return FromPos(pos)->m_element;
  }
  const E& GetAt(VelPosition pos) const { return const_cast<CVelList*>(this)->GetAt(pos); }
  void SetAt(VelPosition pos, const E& e) { GetAt(pos) = e; }

  VelPosition AddHead(const E& e) {
    CNode* p = NewNode(e, nullptr, m_pHead);
    // An empty list has neither head nor tail, so its first node must become both.
    if (m_pHead)
      m_pHead->m_pPrev = p;
    else
      m_pTail = p;
    m_pHead = p;
    return ToPos(p);
  }
  VelPosition AddTail(const E& e) {
    CNode* p = NewNode(e, m_pTail, nullptr);
    if (m_pTail)
      m_pTail->m_pNext = p;
    else
      m_pHead = p;
    m_pTail = p;
    return ToPos(p);
  }
  void AddTailList(const CVelList* plNew) {
    VEL_ASSERT_MSG(plNew != nullptr, "plNew != __null", "vel-coll");
    // Counted up front so that appending a list to itself terminates.
    int n = plNew->m_nElements;
    CNode* p = plNew->m_pHead;
    for (int i = 0; i < n; ++i, p = p->m_pNext) AddTail(p->m_element);
  }

  // A null position inserts at the head.
  VelPosition InsertAfter(VelPosition pos, const E& e) {
    if (!pos) return AddHead(e);
    CNode* pOld = FromPos(pos);
    CNode* p = NewNode(e, pOld, pOld->m_pNext);
    if (pOld->m_pNext) {
      pOld->m_pNext->m_pPrev = p;
    } else {
      VEL_ASSERT_MSG(pOld == m_pTail, "pOldNode == m_pTail", "vel-coll");
      m_pTail = p;
    }
    pOld->m_pNext = p;
    return ToPos(p);
  }
  // A null position inserts at the tail.
  VelPosition InsertBefore(VelPosition pos, const E& e) {
    if (!pos) return AddTail(e);
    CNode* pOld = FromPos(pos);
    CNode* p = NewNode(e, pOld->m_pPrev, pOld);
    if (pOld->m_pPrev)
      pOld->m_pPrev->m_pNext = p;
    else
      m_pHead = p;
    pOld->m_pPrev = p;
    return ToPos(p);
  }

  E RemoveHead() {
    VEL_ASSERT_MSG(m_pHead != nullptr, "m_pHead != __null", "vel-coll");
    // The element is moved out first because RemoveAt destroys it, and emptying the list even
    // frees the node's memory.
    E e(std::move(m_pHead->m_element));
    RemoveAt(ToPos(m_pHead));
    return e;
  }
  E RemoveTail() {
    VEL_ASSERT_MSG(m_pTail != nullptr, "m_pTail != __null", "vel-coll");
    E e(std::move(m_pTail->m_element));
    RemoveAt(ToPos(m_pTail));
    return e;
  }
  void RemoveAt(VelPosition pos) {
    VEL_ASSERT_MSG(pos != nullptr, "pos != __null", "vel-coll");
    CNode* p = FromPos(pos);
    // A missing neighbour means that the list's own end pointer has to move instead. For a single
    // node both tests hold, which leaves head and tail null before FreeNode releases the blocks.
    if (p == m_pHead)
      m_pHead = p->m_pNext;
    else
      p->m_pPrev->m_pNext = p->m_pNext;
    if (p == m_pTail)
      m_pTail = p->m_pPrev;
    else
      p->m_pNext->m_pPrev = p->m_pPrev;
    FreeNode(p);
  }

  // First node after pStartAfter (or from the head) whose element equals e.
  VelPosition Find(const E& e, VelPosition pStartAfter = nullptr) const {
    CNode* p = pStartAfter ? FromPos(pStartAfter)->m_pNext : m_pHead;
    for (; p; p = p->m_pNext)
      if (p->m_element == e) return ToPos(p);
    return nullptr;
  }
  VelPosition FindIndex(int iElement) const {
    // An index out of range gives null. A valid one is reached by walking from the head, so a loop
    // over indices costs quadratic time.
    if (iElement < 0 || iElement >= m_nElements) return nullptr;
    CNode* p = m_pHead;
    for (int i = 0; i < iElement; ++i) p = p->m_pNext;
    return ToPos(p);
  }

  void RemoveAll() {
    while (m_pHead) {
      CNode* pKill = m_pHead;
      m_pHead = m_pHead->m_pNext;
      // Only the element is destroyed here; the node is not put on the free list, since its whole
      // block is freed below.
      std::destroy_at(&pKill->m_element);
      --m_nElements;
    }
    VEL_ASSERT_MSG(m_nElements == 0, "m_nElements == 0", "vel-coll");
    m_pTail = nullptr;
    // The free list points into the blocks, so it must be dropped together with them.
    m_pFree = nullptr;
    if (m_pBlocks) m_pBlocks->FreeDataChain();
    m_pBlocks = nullptr;
  }

 private:
  // While a node is free, m_pNext links the free list and the element is not constructed.
  struct CNode {
    CNode* m_pNext;
    CNode* m_pPrev;
    E m_element;
  };
  static VelPosition ToPos(CNode* p) { return reinterpret_cast<VelPosition>(p); }
  static CNode* FromPos(VelPosition pos) { return reinterpret_cast<CNode*>(pos); }

  CNode* NewNode(const E& e, CNode* pPrev, CNode* pNext) {
    if (!m_pFree) {
      CVelPlex* pBlock = CVelPlex::Create(m_pBlocks, static_cast<size_t>(m_nBlockSize), sizeof(CNode));
      VEL_ASSERT_MSG(pBlock != nullptr, "0", "vel-coll");
      auto* pNodes = static_cast<CNode*>(pBlock->data());
      // Pushed in reverse so that the block's first node is handed out first.
      for (int i = m_nBlockSize - 1; i >= 0; --i) {
        pNodes[i].m_pNext = m_pFree;
        m_pFree = &pNodes[i];
      }
    }
    CNode* p = m_pFree;
    m_pFree = m_pFree->m_pNext;
    // The memory is raw, so the element is copy-constructed in place; assigning to it would treat
    // unconstructed bytes as a live E.
    std::construct_at(&p->m_element, e);
    p->m_pPrev = pPrev;
    p->m_pNext = pNext;
    ++m_nElements;
    return p;
  }
  void FreeNode(CNode* p) {
    std::destroy_at(&p->m_element);
    p->m_pNext = m_pFree;
    m_pFree = p;
    VEL_ASSERT_MSG(m_nElements > 0, "m_nElements > 0", "vel-coll");
    // Reaching zero hands all blocks back, so a list that swings between empty and one element
    // allocates a block each time. RemoveAt must already have cleared head and tail.
    if (--m_nElements == 0) RemoveAll();
  }

  CNode* m_pHead = nullptr;
  CNode* m_pTail = nullptr;
  int m_nElements = 0;
  CVelPlex* m_pBlocks = nullptr;
  CNode* m_pFree = nullptr;
  int m_nBlockSize;
};

// Appends s unless an exactly equal string is already in the list; true when added.
inline bool VelListAddUnique(CVelList<CVelString>& list, const CVelString& s) {
  if (list.Find(s)) return false;
  list.AddTail(s);
  return true;
}

}  // namespace ts
