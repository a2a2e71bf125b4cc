#pragma once

// Red-black tree shared by CRBTree and CRBLexTree. Keys may repeat (equal keys descend
// to the left); Find returns the first of a run of equal keys. Empty links point at a
// per-tree nil sentinel.
// Nodes come from blocks; removing a node never moves another one, so positions of the
// remaining nodes stay valid.

#include <memory>
#include <utility>

#include "engine/base/CVelPlex.h"
#include "engine/base/VelAssert.h"
#include "engine/base/VelPosition.h"

namespace ts {

template <typename K, typename V, typename TCompare>
class VelRBTreeCore {
 public:
  struct CPair {
    const K m_key;
    V m_value;
  };

  VelRBTreeCore(TCompare compare, int nBlockSize, const char* szArea)
      : m_compare(std::move(compare)), m_nBlockSize(nBlockSize), m_szArea(szArea) {
    VEL_ASSERT(nBlockSize > 0, szArea);
    m_nil.m_eColor = kBlack;
    m_nil.m_pLeft = m_nil.m_pRight = m_nil.m_pParent = &m_nil;
    m_pRoot = &m_nil;
  }
  VelRBTreeCore(const VelRBTreeCore&) = delete;
  VelRBTreeCore& operator=(const VelRBTreeCore&) = delete;
  ~VelRBTreeCore() { RemoveAll(); }

  int GetCount() const { return m_nCount; }
  bool IsEmpty() const { return m_nCount == 0; }

  VelPosition Insert(const K& key, const V& value) {
    CNode* pNew = NewNode(key, value);
    Link* pParent = &m_nil;
    Link* p = m_pRoot;
    while (p != &m_nil) {
      pParent = p;
      // Greater goes right, equal or less goes left.
      p = m_compare(key, Key(p)) > 0 ? p->m_pRight : p->m_pLeft;
    }
    pNew->m_pParent = pParent;
    if (pParent == &m_nil)
      m_pRoot = pNew;
    else if (m_compare(key, Key(pParent)) > 0)
      pParent->m_pRight = pNew;
    else
      pParent->m_pLeft = pNew;
    InsertFixup(pNew);
    return ToPos(pNew);
  }

  // Insert for a key the caller knows sorts after every key in the tree: it goes below the
  // last node without a comparison.
  VelPosition InsertLast(const K& key, const V& value) {
    CNode* pNew = NewNode(key, value);
    if (m_pRoot == &m_nil) {
      m_pRoot = pNew;
    } else {
      Link* pLast = Maximum(m_pRoot);
      pNew->m_pParent = pLast;
      pLast->m_pRight = pNew;
    }
    InsertFixup(pNew);
    return ToPos(pNew);
  }

  // The first node (in order) whose key satisfies cmp(key, node) == 0 for the given
  // comparison, which must order keys no finer than the tree's own.
  template <typename TKey, typename TCmp>
  VelPosition FindFirstBy(const TKey& key, TCmp cmp) const {
    Link* p = m_pRoot;
    Link* pFound = nullptr;
    while (p != &m_nil) {
      int n = cmp(key, Key(p));
      if (n == 0) {
        pFound = p;
        p = p->m_pLeft;  // an earlier equal key may sit on the left
      } else {
        p = n < 0 ? p->m_pLeft : p->m_pRight;
      }
    }
    return pFound ? ToPos(static_cast<CNode*>(pFound)) : nullptr;
  }
  VelPosition Find(const K& key) const { return FindFirstBy(key, m_compare); }

  VelPosition GetHeadPosition() const {
    return m_pRoot == &m_nil ? nullptr : ToPos(static_cast<CNode*>(Minimum(m_pRoot)));
  }
  VelPosition GetTailPosition() const {
    return m_pRoot == &m_nil ? nullptr : ToPos(static_cast<CNode*>(Maximum(m_pRoot)));
  }
  VelPosition Successor(VelPosition pos) const {
    Link* p = FromPos(pos);
    if (p->m_pRight != &m_nil) return ToPos(static_cast<CNode*>(Minimum(p->m_pRight)));
    Link* q = p->m_pParent;
    while (q != &m_nil && p == q->m_pRight) {
      p = q;
      q = q->m_pParent;
    }
    return q == &m_nil ? nullptr : ToPos(static_cast<CNode*>(q));
  }
  VelPosition Predecessor(VelPosition pos) const {
    Link* p = FromPos(pos);
    if (p->m_pLeft != &m_nil) return ToPos(static_cast<CNode*>(Maximum(p->m_pLeft)));
    Link* q = p->m_pParent;
    while (q != &m_nil && p == q->m_pLeft) {
      p = q;
      q = q->m_pParent;
    }
    return q == &m_nil ? nullptr : ToPos(static_cast<CNode*>(q));
  }

  CPair* GetNext(VelPosition& pos) {
    VEL_ASSERT_MSG(pos != nullptr, "pos != NULL", m_szArea);
    CNode* p = FromPos(pos);
    pos = Successor(pos);
    return p;
  }
  CPair* GetPrev(VelPosition& pos) {
    VEL_ASSERT_MSG(pos != nullptr, "pos != NULL", m_szArea);
    CNode* p = FromPos(pos);
    pos = Predecessor(pos);
    return p;
  }
  const K& GetKeyAt(VelPosition pos) const {
    VEL_ASSERT_MSG(pos != nullptr, "pos != __null", m_szArea);
    return FromPos(pos)->m_key;
  }
  V& GetValueAt(VelPosition pos) const {
    VEL_ASSERT_MSG(pos != nullptr, "pos != __null", m_szArea);
    return FromPos(pos)->m_value;
  }

  void RemoveAt(VelPosition pos) {
    VEL_ASSERT_MSG(pos != nullptr, "pos != __null", m_szArea);
    Link* z = FromPos(pos);
    Link* y = z;
    int eOriginal = y->m_eColor;
    Link* x;
    if (z->m_pLeft == &m_nil) {
      x = z->m_pRight;
      Transplant(z, z->m_pRight);
    } else if (z->m_pRight == &m_nil) {
      x = z->m_pLeft;
      Transplant(z, z->m_pLeft);
    } else {
      y = Minimum(z->m_pRight);
      eOriginal = y->m_eColor;
      x = y->m_pRight;
      if (y->m_pParent == z) {
        x->m_pParent = y;
      } else {
        Transplant(y, y->m_pRight);
        y->m_pRight = z->m_pRight;
        y->m_pRight->m_pParent = y;
      }
      Transplant(z, y);
      y->m_pLeft = z->m_pLeft;
      y->m_pLeft->m_pParent = y;
      y->m_eColor = z->m_eColor;
    }
    if (eOriginal == kBlack) DeleteFixup(x);
    m_nil.m_pParent = m_nil.m_pLeft = m_nil.m_pRight = &m_nil;
    FreeNode(static_cast<CNode*>(z));
  }

  void RemoveAll() {
    if (m_pRoot != &m_nil) RemovePostOrder(m_pRoot);
    VEL_ASSERT_MSG(m_nCount == 0, "m_nCount == 0", m_szArea);
    m_pRoot = &m_nil;
    m_pFree = nullptr;
    if (m_pBlocks) m_pBlocks->FreeDataChain();
    m_pBlocks = nullptr;
  }

  // Checks the red-black rules and the order; for tests and debugging.
  bool IsValid() const {
    if (m_nil.m_eColor != kBlack || m_pRoot->m_eColor != kBlack) return false;
    int nNodes = 0;
    return BlackHeight(m_pRoot, nNodes) >= 0 && nNodes == m_nCount && OrderIsValid();
  }

 private:
  enum : int { kRed = 0, kBlack = 1 };
  struct Link {
    int m_eColor;
    Link* m_pLeft;
    Link* m_pRight;
    Link* m_pParent;
  };
  struct CNode : Link, CPair {
    CNode(const K& key, const V& value) : Link{}, CPair{key, value} {}
  };
  union Slot {
    Slot* pNextFree;
    alignas(CNode) unsigned char storage[sizeof(CNode)];
  };

  static VelPosition ToPos(CNode* p) { return reinterpret_cast<VelPosition>(p); }
  static CNode* FromPos(VelPosition pos) { return reinterpret_cast<CNode*>(pos); }
  static const K& Key(const Link* p) { return static_cast<const CNode*>(p)->m_key; }

  Link* Minimum(Link* p) const {
    while (p->m_pLeft != &m_nil) p = p->m_pLeft;
    return p;
  }
  Link* Maximum(Link* p) const {
    while (p->m_pRight != &m_nil) p = p->m_pRight;
    return p;
  }

  void LeftRotate(Link* x) {
    VEL_ASSERT_MSG(x != nullptr, "pNode != NULL", m_szArea);
    Link* y = x->m_pRight;
    x->m_pRight = y->m_pLeft;
    if (y->m_pLeft != &m_nil) y->m_pLeft->m_pParent = x;
    y->m_pParent = x->m_pParent;
    if (x->m_pParent == &m_nil)
      m_pRoot = y;
    else if (x == x->m_pParent->m_pLeft)
      x->m_pParent->m_pLeft = y;
    else
      x->m_pParent->m_pRight = y;
    y->m_pLeft = x;
    x->m_pParent = y;
  }
  void RightRotate(Link* x) {
    VEL_ASSERT_MSG(x != nullptr, "pNode != NULL", m_szArea);
    Link* y = x->m_pLeft;
    x->m_pLeft = y->m_pRight;
    if (y->m_pRight != &m_nil) y->m_pRight->m_pParent = x;
    y->m_pParent = x->m_pParent;
    if (x->m_pParent == &m_nil)
      m_pRoot = y;
    else if (x == x->m_pParent->m_pRight)
      x->m_pParent->m_pRight = y;
    else
      x->m_pParent->m_pLeft = y;
    y->m_pRight = x;
    x->m_pParent = y;
  }

  void InsertFixup(Link* z) {
    while (z->m_pParent->m_eColor == kRed) {
      Link* zp = z->m_pParent;
      Link* zpp = zp->m_pParent;
      if (zp == zpp->m_pLeft) {
        Link* y = zpp->m_pRight;
        if (y->m_eColor == kRed) {
          zp->m_eColor = kBlack;
          y->m_eColor = kBlack;
          zpp->m_eColor = kRed;
          z = zpp;
        } else {
          if (z == zp->m_pRight) {
            z = zp;
            LeftRotate(z);
          }
          z->m_pParent->m_eColor = kBlack;
          z->m_pParent->m_pParent->m_eColor = kRed;
          RightRotate(z->m_pParent->m_pParent);
        }
      } else {
        Link* y = zpp->m_pLeft;
        if (y->m_eColor == kRed) {
          zp->m_eColor = kBlack;
          y->m_eColor = kBlack;
          zpp->m_eColor = kRed;
          z = zpp;
        } else {
          if (z == zp->m_pLeft) {
            z = zp;
            RightRotate(z);
          }
          z->m_pParent->m_eColor = kBlack;
          z->m_pParent->m_pParent->m_eColor = kRed;
          LeftRotate(z->m_pParent->m_pParent);
        }
      }
    }
    m_pRoot->m_eColor = kBlack;
  }

  void Transplant(Link* u, Link* v) {
    if (u->m_pParent == &m_nil)
      m_pRoot = v;
    else if (u == u->m_pParent->m_pLeft)
      u->m_pParent->m_pLeft = v;
    else
      u->m_pParent->m_pRight = v;
    v->m_pParent = u->m_pParent;
  }

  void DeleteFixup(Link* x) {
    while (x != m_pRoot && x->m_eColor == kBlack) {
      if (x == x->m_pParent->m_pLeft) {
        Link* w = x->m_pParent->m_pRight;
        if (w->m_eColor == kRed) {
          w->m_eColor = kBlack;
          x->m_pParent->m_eColor = kRed;
          LeftRotate(x->m_pParent);
          w = x->m_pParent->m_pRight;
        }
        if (w->m_pLeft->m_eColor == kBlack && w->m_pRight->m_eColor == kBlack) {
          w->m_eColor = kRed;
          x = x->m_pParent;
        } else {
          if (w->m_pRight->m_eColor == kBlack) {
            w->m_pLeft->m_eColor = kBlack;
            w->m_eColor = kRed;
            RightRotate(w);
            w = x->m_pParent->m_pRight;
          }
          w->m_eColor = x->m_pParent->m_eColor;
          x->m_pParent->m_eColor = kBlack;
          w->m_pRight->m_eColor = kBlack;
          LeftRotate(x->m_pParent);
          x = m_pRoot;
        }
      } else {
        Link* w = x->m_pParent->m_pLeft;
        if (w->m_eColor == kRed) {
          w->m_eColor = kBlack;
          x->m_pParent->m_eColor = kRed;
          RightRotate(x->m_pParent);
          w = x->m_pParent->m_pLeft;
        }
        if (w->m_pRight->m_eColor == kBlack && w->m_pLeft->m_eColor == kBlack) {
          w->m_eColor = kRed;
          x = x->m_pParent;
        } else {
          if (w->m_pLeft->m_eColor == kBlack) {
            w->m_pRight->m_eColor = kBlack;
            w->m_eColor = kRed;
            LeftRotate(w);
            w = x->m_pParent->m_pLeft;
          }
          w->m_eColor = x->m_pParent->m_eColor;
          x->m_pParent->m_eColor = kBlack;
          w->m_pLeft->m_eColor = kBlack;
          RightRotate(x->m_pParent);
          x = m_pRoot;
        }
      }
    }
    x->m_eColor = kBlack;
  }

  CNode* NewNode(const K& key, const V& value) {
    if (!m_pFree) {
      CVelPlex* pBlock = CVelPlex::Create(m_pBlocks, static_cast<size_t>(m_nBlockSize), sizeof(Slot));
      VEL_ASSERT_MSG(pBlock != nullptr, "0", m_szArea);
      auto* pSlots = static_cast<Slot*>(pBlock->data());
      for (int i = m_nBlockSize - 1; i >= 0; --i) {
        pSlots[i].pNextFree = m_pFree;
        m_pFree = &pSlots[i];
      }
    }
    VEL_ASSERT_MSG(m_pFree != nullptr, "m_pFree != NULL", m_szArea);
    Slot* pSlot = m_pFree;
    m_pFree = m_pFree->pNextFree;
    CNode* p = std::construct_at(reinterpret_cast<CNode*>(pSlot->storage), key, value);
    p->m_eColor = kRed;
    p->m_pLeft = p->m_pRight = p->m_pParent = &m_nil;
    ++m_nCount;
    VEL_ASSERT(m_nCount > 0, m_szArea);
    return p;
  }
  void FreeNode(CNode* p) {
    VEL_ASSERT_MSG(p != nullptr, "pNode != __null", m_szArea);
    std::destroy_at(p);
    Slot* pSlot = reinterpret_cast<Slot*>(p);
    pSlot->pNextFree = m_pFree;
    m_pFree = pSlot;
    VEL_ASSERT_MSG(m_nCount > 0, "m_nCount > 0", m_szArea);
    --m_nCount;
  }
  void RemovePostOrder(Link* p) {
    if (p->m_pLeft != &m_nil) RemovePostOrder(p->m_pLeft);
    if (p->m_pRight != &m_nil) RemovePostOrder(p->m_pRight);
    FreeNode(static_cast<CNode*>(p));
  }

  int BlackHeight(const Link* p, int& nNodes) const {
    if (p == &m_nil) return 1;
    ++nNodes;
    if (p->m_eColor == kRed && (p->m_pLeft->m_eColor == kRed || p->m_pRight->m_eColor == kRed)) return -1;
    if (p->m_pLeft != &m_nil && p->m_pLeft->m_pParent != p) return -1;
    if (p->m_pRight != &m_nil && p->m_pRight->m_pParent != p) return -1;
    int l = BlackHeight(p->m_pLeft, nNodes), r = BlackHeight(p->m_pRight, nNodes);
    if (l < 0 || r < 0 || l != r) return -1;
    return l + (p->m_eColor == kBlack ? 1 : 0);
  }
  bool OrderIsValid() const {
    VelPosition pos = GetHeadPosition();
    if (!pos) return true;
    VelPosition next = Successor(pos);
    while (next) {
      if (m_compare(GetKeyAt(pos), GetKeyAt(next)) > 0) return false;
      pos = next;
      next = Successor(pos);
    }
    return true;
  }

  TCompare m_compare;
  Link* m_pRoot;
  int m_nCount = 0;
  int m_nBlockSize;
  Slot* m_pFree = nullptr;
  CVelPlex* m_pBlocks = nullptr;
  mutable Link m_nil;
  const char* m_szArea;
};

}  // namespace ts
