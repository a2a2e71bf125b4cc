/*
 * Looks up, inserts and removes by one path: GetNode hashes the key, picks the bin by remainder
 * and reports the bin, the hash and the predecessor, which CreateNode and RemoveNode then build
 * on. Nodes come from CVelPlex blocks through a free list, and the full hash is kept in the node
 * so that Rehash can relink nodes without touching keys. Rehash changes links and does not move
 * nodes, so positions and value references outlive it. The thresholds are derived from m_nBins and
 * have to be recomputed whenever it changes.
 */
#pragma once

// Chained hash map that rehashes itself. Bin counts are primes picked so that the load
// stays near the optimal load; the map grows when entries exceed hi x bins and shrinks
// when they fall below lo x bins (small maps, lo x bins <= 16, never shrink). The bin
// array appears on the first insertion. Iteration goes bin by bin, newest first within a
// bin; inserting or removing while iterating is not supported.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "engine/base/CVelElementTraits.h"
#include "engine/base/CVelPlex.h"
#include "engine/base/VelAssert.h"
#include "engine/base/VelPosition.h"
#include "engine/base/VelTrace.h"

namespace ts {

// Smallest bin count of the size table that keeps n entries at the given load.
uint32_t VelMapPickSize(uint32_t n, float fOptimalLoad);

template <typename K, typename V, typename KTraits = CVelElementTraits<K>, typename VTraits = CVelElementTraits<V>>
class CVelMap {
 public:
  // The key is const because its hash decides the bin; a key changed in place could no longer be
  // found.
  struct CPair {
    const K m_key;
    V m_value;
  };

  explicit CVelMap(uint32_t nBins = 17, float fOptimalLoad = 0.75f, float fLoThreshold = 0.25f,
                   float fHiThreshold = 2.25f, uint32_t nBlockSize = 10)
      : m_nBins(nBins), m_nBlockSize(nBlockSize) {
    VEL_ASSERT(nBins > 0, "vel-coll");
    VEL_ASSERT(nBlockSize > 0, "vel-coll");
    SetOptimalLoad(fOptimalLoad, fLoThreshold, fHiThreshold, false);
  }
  CVelMap(const CVelMap&) = delete;
  CVelMap& operator=(const CVelMap&) = delete;
  ~CVelMap() { RemoveAll(); }

  int GetCount() const { return static_cast<int>(m_nElements); }
  bool IsEmpty() const { return m_nElements == 0; }
  uint32_t GetHashTableSize() const { return m_nBins; }
  bool HasBins() const { return m_ppBins != nullptr; }

  const CPair* Lookup(const K& key) const {
    uint32_t iBin, nHash;
    CNode* pPrev;
    return GetNode(key, iBin, nHash, pPrev);
  }
  CPair* Lookup(const K& key) {
    uint32_t iBin, nHash;
    CNode* pPrev;
    return GetNode(key, iBin, nHash, pPrev);
  }
  // value is left untouched when the key is absent.
  bool Lookup(const K& key, V& value) const {
    const CPair* p = Lookup(key);
    if (!p) return false;
    value = p->m_value;
    return true;
  }

  // The value of key, created with a default value when absent.
  V& operator[](const K& key) {
    uint32_t iBin, nHash;
    CNode* pPrev;
    CNode* p = GetNode(key, iBin, nHash, pPrev);
    // The empty argument pack makes CreateNode build the value as V().
    if (!p) p = CreateNode(key, iBin, nHash);
    return p->m_value;
  }

  VelPosition SetAt(const K& key, const V& value) {
    uint32_t iBin, nHash;
    CNode* pPrev;
    CNode* p = GetNode(key, iBin, nHash, pPrev);
    if (!p)
      p = CreateNode(key, iBin, nHash, value);
    else
      p->m_value = value;
    return ToPos(p);
  }

  // False when the key is absent.
  bool RemoveKey(const K& key) {
    uint32_t iBin, nHash;
    CNode* pPrev;
    CNode* p = GetNode(key, iBin, nHash, pPrev);
    if (!p) return false;
    RemoveNode(p, pPrev);
    return true;
  }

  void RemoveAtPos(VelPosition pos) {
    VEL_ASSERT_MSG(pos != nullptr, "pos != __null", "vel-coll");
    CNode* p = FromPos(pos);
    // The chain has links in one direction only, so the predecessor has to be found by walking the
    // bin from its start. The stored hash gives the bin without hashing the key again.
    uint32_t iBin = p->m_nHash % m_nBins;
    VEL_ASSERT_MSG(m_ppBins[iBin] != nullptr, "m_ppBins[iBin] != NULL", "vel-coll");
    CNode* pPrev = nullptr;
    if (m_ppBins[iBin] != p) {
      pPrev = m_ppBins[iBin];
      while (pPrev && pPrev->m_pNext != p) pPrev = pPrev->m_pNext;
      VEL_ASSERT_MSG(pPrev != nullptr, "pPrev != NULL", "vel-coll");
    }
    RemoveNode(p, pPrev);
  }

  // Destroys each pair, then frees the bin array and all blocks together. m_nBins and the
  // thresholds stay, so the next insertion allocates bins of the same count.
  void RemoveAll() {
    DisableAutoRehash();
    if (m_ppBins) {
      for (uint32_t i = 0; i < m_nBins; ++i) {
        CNode* p = m_ppBins[i];
        while (p) {
          CNode* pNext = p->m_pNext;
          std::destroy_at(static_cast<CPair*>(p));
          p = pNext;
        }
      }
    }
    delete[] m_ppBins;
    m_ppBins = nullptr;
    m_nElements = 0;
    m_pFree = nullptr;
    if (m_pBlocks) m_pBlocks->FreeDataChain();
    m_pBlocks = nullptr;
    EnableAutoRehash();
  }

  VelPosition GetStartPosition() const {
    if (m_nElements == 0) return nullptr;
    VEL_ASSERT_MSG(m_ppBins != nullptr, "false", "vel-coll");
    for (uint32_t i = 0; i < m_nBins; ++i)
      if (m_ppBins[i]) return ToPos(m_ppBins[i]);
    VEL_ASSERT_MSG(false, "false", "vel-coll");
    return nullptr;
  }
  CPair* GetNext(VelPosition& pos) {
    VEL_ASSERT_MSG(m_ppBins != nullptr, "m_ppBins != NULL", "vel-coll");
    VEL_ASSERT_MSG(pos != nullptr, "pos != NULL", "vel-coll");
    CNode* p = FromPos(pos);
    pos = ToPos(FindNextNode(p));
    return p;
  }
  const CPair* GetNext(VelPosition& pos) const { return const_cast<CVelMap*>(this)->GetNext(pos); }
  void GetNextAssoc(VelPosition& pos, K& key, V& value) const {
    VEL_ASSERT_MSG(m_ppBins != nullptr, "m_ppBins != NULL", "vel-coll");
    VEL_ASSERT_MSG(pos != nullptr, "pos != __null", "vel-coll");
    CNode* p = FromPos(pos);
    key = p->m_key;
    value = p->m_value;
    pos = ToPos(FindNextNode(p));
  }
  const K& GetKeyAt(VelPosition pos) const {
    VEL_ASSERT_MSG(pos != nullptr, "pos != __null", "vel-coll");
    return FromPos(pos)->m_key;
  }
  V& GetValueAt(VelPosition pos) {
    VEL_ASSERT_MSG(pos != nullptr, "pos != __null", "vel-coll");
    return FromPos(pos)->m_value;
  }
  const V& GetValueAt(VelPosition pos) const { return const_cast<CVelMap*>(this)->GetValueAt(pos); }

  // The three values must satisfy 0 <= lo < optimal < hi. This leaves a gap on either side of the
  // optimal load and keeps a map from rehashing back and forth.
  void SetOptimalLoad(float fOptimalLoad, float fLoThreshold, float fHiThreshold, bool bRehashNow) {
    VEL_ASSERT_MSG(fOptimalLoad > 0, "fOptimalLoad > 0", "vel-coll");
    VEL_ASSERT_MSG(fLoThreshold >= 0 && fLoThreshold < fOptimalLoad,
                   "(fLoThreshold >= 0) && (fLoThreshold < fOptimalLoad)", "vel-coll");
    VEL_ASSERT_MSG(fHiThreshold > fOptimalLoad, "fHiThreshold > fOptimalLoad", "vel-coll");
    m_fOptimalLoad = fOptimalLoad;
    m_fLoThreshold = fLoThreshold;
    m_fHiThreshold = fHiThreshold;
    UpdateRehashThresholds();
    if (bRehashNow && (m_nElements > m_nHiRehashThreshold || m_nElements < m_nLoRehashThreshold))
      Rehash(PickSize(m_nElements));
  }
  // Calls nest through a counter. EnableAutoRehash does not rehash by itself; the next insertion
  // or removal compares the count with the thresholds again.
  void DisableAutoRehash() { ++m_nLockCount; }
  void EnableAutoRehash() {
    VEL_ASSERT_MSG(m_nLockCount > 0, "m_nLockCount > 0", "vel-coll");
    --m_nLockCount;
  }

  // Only on an empty map; false when the bins cannot be allocated.
  bool InitHashTable(uint32_t nBins, bool bAllocNow = true) {
    VEL_ASSERT_MSG(m_nElements == 0, "m_nElements == 0", "vel-coll");
    VEL_ASSERT_MSG(nBins > 0, "nBins > 0", "vel-coll");
    // The old array goes first, so after a failed allocation the map has no bins but keeps its
    // former m_nBins, and a later insertion tries again.
    delete[] m_ppBins;
    m_ppBins = nullptr;
    if (bAllocNow) {
      m_ppBins = new (std::nothrow) CNode*[nBins]();
      if (!m_ppBins) return false;
    }
    m_nBins = nBins;
    UpdateRehashThresholds();
    return true;
  }

  // nBins 0 picks the size for the current count.
  void Rehash(uint32_t nBins = 0) {
    if (nBins == 0) nBins = PickSize(m_nElements);
    if (nBins == m_nBins) return;
    VelTrace(u"CVelMap::Rehash: %u bins\n", nBins);
    if (!m_ppBins) {
      // Without bins there are no nodes to move, so only the new count is recorded and the array
      // waits for the first insertion.
      InitHashTable(nBins, false);
      return;
    }
    auto** ppNew = new (std::nothrow) CNode*[nBins]();
    VEL_ASSERT_MSG(ppNew != nullptr, "0", "vel-coll");
    for (uint32_t i = 0; i < m_nBins; ++i) {
      CNode* p = m_ppBins[i];
      while (p) {
        CNode* pNext = p->m_pNext;
        uint32_t iNew = p->m_nHash % nBins;
        // Pushing at the front reverses the order of nodes that share both their old and their new
        // bin.
        p->m_pNext = ppNew[iNew];
        ppNew[iNew] = p;
        p = pNext;
      }
    }
    delete[] m_ppBins;
    m_ppBins = ppNew;
    m_nBins = nBins;
    UpdateRehashThresholds();
  }

  uint32_t PickSize(uint32_t nElements) const { return VelMapPickSize(nElements, m_fOptimalLoad); }

 private:
  struct CNode : CPair {
    template <typename... A>
    CNode(const K& key, uint32_t nHash, A&&... value) : CPair{key, V(std::forward<A>(value)...)}, m_nHash(nHash) {}
    CNode* m_pNext = nullptr;
    // The full hash, not reduced to a bin index, since the index changes with the bin count.
    uint32_t m_nHash;
  };
  // Free-list links live in the raw node storage while a node is unused.
  union Slot {
    Slot* pNextFree;
    alignas(CNode) unsigned char storage[sizeof(CNode)];
  };

  static VelPosition ToPos(CNode* p) { return reinterpret_cast<VelPosition>(p); }
  static CNode* FromPos(VelPosition pos) { return reinterpret_cast<CNode*>(pos); }

  CNode* GetNode(const K& key, uint32_t& iBin, uint32_t& nHash, CNode*& pPrev) const {
    nHash = KTraits::Hash(key);
    iBin = nHash % m_nBins;
    // pPrev stays null when the match is the first node of its bin; RemoveNode takes this as the
    // sign to unlink from the bin array.
    pPrev = nullptr;
    if (!m_ppBins) return nullptr;
    // The hash comparison comes first and spares CompareElements the keys that merely share the
    // bin.
    for (CNode* p = m_ppBins[iBin]; p; pPrev = p, p = p->m_pNext)
      if (p->m_nHash == nHash && KTraits::CompareElements(p->m_key, key)) return p;
    return nullptr;
  }

  template <typename... A>
  CNode* CreateNode(const K& key, uint32_t iBin, uint32_t nHash, A&&... value) {
    if (!m_ppBins) {
      // iBin was computed from m_nBins, so the array must be made with that same count for the
      // index to stay right.
      bool bOk = InitHashTable(m_nBins, true);
      VEL_ASSERT_MSG(bOk, "0", "vel-coll");
    }
    if (!m_pFree) {
      CVelPlex* pBlock = CVelPlex::Create(m_pBlocks, m_nBlockSize, sizeof(Slot));
      VEL_ASSERT_MSG(pBlock != nullptr, "0", "vel-coll");
      auto* pSlots = static_cast<Slot*>(pBlock->data());
      // Linked from the last slot back, so that the slots are handed out in ascending order.
      for (int i = static_cast<int>(m_nBlockSize) - 1; i >= 0; --i) {
        pSlots[i].pNextFree = m_pFree;
        m_pFree = &pSlots[i];
      }
    }
    VEL_ASSERT_MSG(m_pFree != nullptr, "m_pFree != __null", "vel-coll");
    Slot* pSlot = m_pFree;
    m_pFree = m_pFree->pNextFree;
    CNode* p = std::construct_at(reinterpret_cast<CNode*>(pSlot->storage), key, nHash, std::forward<A>(value)...);
    ++m_nElements;
    p->m_pNext = m_ppBins[iBin];
    m_ppBins[iBin] = p;
    // Done after linking, so the new node is relinked along with the rest. With 17 bins and a hi
    // threshold of 2.25 the limit is 38: entry 39 leads to PickSize(39), where 39 / 0.75 = 52
    // gives 53 bins. iBin is stale from here on, p is not.
    if (m_nElements > m_nHiRehashThreshold && m_nLockCount == 0) Rehash(PickSize(m_nElements));
    return p;
  }

  void RemoveNode(CNode* p, CNode* pPrev) {
    uint32_t iBin = p->m_nHash % m_nBins;
    if (pPrev) {
      VEL_ASSERT_MSG(pPrev->m_pNext == p, "pPrev->m_pNext == pNode", "vel-coll");
      pPrev->m_pNext = p->m_pNext;
    } else {
      VEL_ASSERT_MSG(m_ppBins[iBin] == p, "m_ppBins[iBin] == pNode", "vel-coll");
      m_ppBins[iBin] = p->m_pNext;
    }
    FreeNode(p);
  }

  // The node has to be unlinked already, because the free-list link overwrites its storage and the
  // Rehash below walks every chain.
  void FreeNode(CNode* p) {
    VEL_ASSERT_MSG(p != nullptr, "pNode != __null", "vel-coll");
    std::destroy_at(p);
    Slot* pSlot = reinterpret_cast<Slot*>(p);
    pSlot->pNextFree = m_pFree;
    m_pFree = pSlot;
    VEL_ASSERT_MSG(m_nElements > 0, "m_nElements > 0", "vel-coll");
    --m_nElements;
    // 83 bins x 0.25 give a limit of 20; when the count falls to 19, 19 / 0.75 is cut to 25 and
    // the map shrinks to 29 bins.
    if (m_nElements < m_nLoRehashThreshold && m_nLockCount == 0) Rehash(PickSize(m_nElements));
    // An empty map returns its node blocks but keeps the bin array.
    if (m_nElements == 0) {
      m_pFree = nullptr;
      if (m_pBlocks) m_pBlocks->FreeDataChain();
      m_pBlocks = nullptr;
    }
  }

  CNode* FindNextNode(CNode* p) const {
    VEL_ASSERT_MSG(p != nullptr, "FALSE", "vel-coll");
    if (p->m_pNext) return p->m_pNext;
    // The chain has ended, so the search goes on from the bin after this node's own; null means
    // that no later bin holds a node.
    for (uint32_t i = p->m_nHash % m_nBins + 1; i < m_nBins; ++i)
      if (m_ppBins[i]) return m_ppBins[i];
    return nullptr;
  }

  void UpdateRehashThresholds() {
    m_nHiRehashThreshold = static_cast<uint32_t>(m_fHiThreshold * static_cast<float>(m_nBins));
    m_nLoRehashThreshold = static_cast<uint32_t>(m_fLoThreshold * static_cast<float>(m_nBins));
    // A limit of 16 or less becomes 0, and as no count is below 0 such a map never shrinks. 67
    // bins x 0.25 is cut to 16 and counts as small; 83 bins give 20 and do not.
    if (m_nLoRehashThreshold <= 16) m_nLoRehashThreshold = 0;
  }

  CNode** m_ppBins = nullptr;
  uint32_t m_nElements = 0;
  uint32_t m_nBins;
  float m_fOptimalLoad = 0.75f;
  float m_fLoThreshold = 0.25f;
  float m_fHiThreshold = 2.25f;
  uint32_t m_nHiRehashThreshold = 0;
  uint32_t m_nLoRehashThreshold = 0;
  uint32_t m_nLockCount = 0;
  uint32_t m_nBlockSize;
  CVelPlex* m_pBlocks = nullptr;
  Slot* m_pFree = nullptr;
};

}  // namespace ts
