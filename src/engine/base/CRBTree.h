#pragma once

// Ordered map on a red-black tree; keys may repeat. Iteration (GetHeadPosition, GetNext,
// GetNextAssoc) runs in ascending key order, equal keys in the order Find sees them.

#include "engine/base/CVelElementTraits.h"
#include "engine/base/VelRBTreeCore.h"

namespace ts {

template <typename K, typename KTraits>
struct CRBTreeOrder {
  int operator()(const K& a, const K& b) const { return KTraits::CompareElementsOrdered(a, b); }
};

template <typename K, typename V, typename KTraits = CVelElementTraits<K>>
class CRBTree {
  using Core = VelRBTreeCore<K, V, CRBTreeOrder<K, KTraits>>;

 public:
  using CPair = typename Core::CPair;

  explicit CRBTree(int nBlockSize = 10) : m_tree(CRBTreeOrder<K, KTraits>{}, nBlockSize, "vel-coll") {}

  int GetCount() const { return m_tree.GetCount(); }
  bool IsEmpty() const { return m_tree.IsEmpty(); }

  // Adds a node even when the key is already present.
  VelPosition Insert(const K& key, const V& value) { return m_tree.Insert(key, value); }
  // Assigns the first node of key, or inserts one.
  VelPosition SetAt(const K& key, const V& value) {
    VelPosition pos = m_tree.Find(key);
    if (!pos) return m_tree.Insert(key, value);
    m_tree.GetValueAt(pos) = value;
    return pos;
  }
  // The first node of key in order; null when absent.
  VelPosition Find(const K& key) const { return m_tree.Find(key); }
  bool Lookup(const K& key, V& value) const {
    VelPosition pos = m_tree.Find(key);
    if (!pos) return false;
    value = m_tree.GetValueAt(pos);
    return true;
  }

  VelPosition GetHeadPosition() const { return m_tree.GetHeadPosition(); }
  VelPosition GetTailPosition() const { return m_tree.GetTailPosition(); }
  VelPosition GetStartPosition() const { return m_tree.GetHeadPosition(); }
  CPair* GetNext(VelPosition& pos) { return m_tree.GetNext(pos); }
  CPair* GetPrev(VelPosition& pos) { return m_tree.GetPrev(pos); }
  void GetNextAssoc(VelPosition& pos, K& key, V& value) {
    CPair* p = m_tree.GetNext(pos);
    key = p->m_key;
    value = p->m_value;
  }
  void FindNextNode(VelPosition& pos) const { pos = m_tree.Successor(pos); }
  const K& GetKeyAt(VelPosition pos) const { return m_tree.GetKeyAt(pos); }
  V& GetValueAt(VelPosition pos) const { return m_tree.GetValueAt(pos); }

  void RemoveAt(VelPosition pos) { m_tree.RemoveAt(pos); }
  // Removes the first node of key; false when absent.
  bool RemoveKey(const K& key) {
    VelPosition pos = m_tree.Find(key);
    if (!pos) return false;
    m_tree.RemoveAt(pos);
    return true;
  }
  void RemoveAll() { m_tree.RemoveAll(); }

  bool IsValid() const { return m_tree.IsValid(); }

 private:
  Core m_tree;
};

}  // namespace ts
