#pragma once

// Tree keyed by names (wide strings). Names order case-insensitively; a case-sensitive
// tree breaks ties between names that differ only in case by exact comparison, so each
// spelling has its own place. Lookups may ignore case on either kind of tree.

#include "engine/base/CVelString.h"
#include "engine/base/VelRBTreeCore.h"
#include "engine/base/VelWide.h"

namespace ts {

struct CRBLexOrder {
  bool bCaseSensitive;
  int operator()(const CVelString& a, const CVelString& b) const {
    int n = vel_wcsicmp(a.GetString(), b.GetString());
    if (n == 0 && bCaseSensitive) n = vel_wcscmp(a.GetString(), b.GetString());
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
  }
};

template <typename V>
class CRBLexTree {
  using Core = VelRBTreeCore<CVelString, V, CRBLexOrder>;

 public:
  using CPair = typename Core::CPair;

  explicit CRBLexTree(bool bCaseSensitive = true, int nBlockSize = 10)
      : m_tree(CRBLexOrder{bCaseSensitive}, nBlockSize, "rbmap-lex"), m_bCaseSensitive(bCaseSensitive) {}

  bool IsCaseSensitive() const { return m_bCaseSensitive; }
  int GetCount() const { return m_tree.GetCount(); }
  bool IsEmpty() const { return m_tree.IsEmpty(); }

  VelPosition Insert(const CVelString& sName, const V& value) { return m_tree.Insert(sName, value); }
  // Whether sName sorts after every name, letter case aside: then no lookup can find it,
  // and InsertLast may add it. One comparison, for names met in the tree's order.
  bool SortsAfterLast(const CVelString& sName) const {
    const VelPosition last = m_tree.GetTailPosition();
    return !last || vel_wcsicmp(sName.GetString(), m_tree.GetKeyAt(last).GetString()) > 0;
  }
  // Insert for a name that SortsAfterLast.
  VelPosition InsertLast(const CVelString& sName, const V& value) { return m_tree.InsertLast(sName, value); }

  // A case-sensitive match needs both the case-insensitive and the exact comparison to
  // agree; null when no node matches.
  VelPosition Lookup(const CVelString& sName, bool bCaseSensitive) const {
    // The tree's own order finds an exact spelling in one descent.
    if (bCaseSensitive && m_bCaseSensitive) return m_tree.FindFirstBy(sName, CRBLexOrder{true});
    VelPosition pos = m_tree.FindFirstBy(sName, CRBLexOrder{false});
    while (pos) {
      const CVelString& sKey = m_tree.GetKeyAt(pos);
      if (vel_wcsicmp(sKey.GetString(), sName.GetString()) != 0) return nullptr;
      if (!bCaseSensitive || vel_wcscmp(sKey.GetString(), sName.GetString()) == 0) return pos;
      pos = m_tree.Successor(pos);
    }
    return nullptr;
  }
  VelPosition Lookup(const CVelString& sName) const { return Lookup(sName, m_bCaseSensitive); }
  // Lookup(sName, bCaseSensitive) for names met in the tree's order: cursor is the match
  // of the name met before (null before the first). The node after it answers when it is
  // the first to match, without a descent; the cursor moves to the match when one is found.
  VelPosition LookupAfter(const CVelString& sName, bool bCaseSensitive, VelPosition& cursor) const {
    const bool bExact = bCaseSensitive && m_bCaseSensitive;
    const CRBLexOrder order{bExact};
    const VelPosition next = cursor ? m_tree.Successor(cursor) : m_tree.GetHeadPosition();
    // Every key up to the cursor sorts before sName, so the next one, if it matches, is the
    // first match.
    if (next && (!cursor || order(m_tree.GetKeyAt(cursor), sName) < 0)) {
      const CVelString& sKey = m_tree.GetKeyAt(next);
      if (order(sKey, sName) == 0 &&
          (bExact || !bCaseSensitive || vel_wcscmp(sKey.GetString(), sName.GetString()) == 0)) {
        cursor = next;
        return next;
      }
    }
    const VelPosition pos = Lookup(sName, bCaseSensitive);
    if (pos) cursor = pos;
    return pos;
  }

  VelPosition GetHeadPosition() const { return m_tree.GetHeadPosition(); }
  CPair* GetNext(VelPosition& pos) { return m_tree.GetNext(pos); }
  const CVelString& GetKeyAt(VelPosition pos) const { return m_tree.GetKeyAt(pos); }
  V& GetValueAt(VelPosition pos) const { return m_tree.GetValueAt(pos); }
  void RemoveAt(VelPosition pos) { m_tree.RemoveAt(pos); }
  void RemoveAll() { m_tree.RemoveAll(); }

  bool IsValid() const { return m_tree.IsValid(); }

 private:
  Core m_tree;
  bool m_bCaseSensitive;
};

}  // namespace ts
