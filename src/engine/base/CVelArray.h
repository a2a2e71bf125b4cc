#pragma once

// Growable array. With grow-by 0 the step is a proportion of the size (size / 8, within
// 4..1024), so appends stay amortised O(1) without doubling huge arrays.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "engine/base/VelAssert.h"

namespace ts {

template <typename E>
class CVelArray {
 public:
  CVelArray() = default;
  CVelArray(const CVelArray& other) { *this = other; }
  CVelArray(CVelArray&& other) noexcept { Swap(other); }
  CVelArray& operator=(const CVelArray& other) {
    if (this == &other) return *this;
    RemoveAll();
    VEL_ASSERT_MSG(GrowBuffer(other.m_nSize), "0", "vel-coll");
    for (int i = 0; i < other.m_nSize; ++i) std::construct_at(m_pData + i, other.m_pData[i]);
    m_nSize = other.m_nSize;
    return *this;
  }
  CVelArray& operator=(CVelArray&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      Swap(other);
    }
    return *this;
  }
  ~CVelArray() { RemoveAll(); }

  int GetCount() const { return m_nSize; }
  int GetSize() const { return m_nSize; }
  bool IsEmpty() const { return m_nSize == 0; }
  int GetCapacity() const { return m_nMaxSize; }
  E* GetData() { return m_pData; }
  const E* GetData() const { return m_pData; }

  E& operator[](int i) {
    VEL_ASSERT_MSG(i >= 0 && i < m_nSize, "iElement < m_nSize", "vel-coll");
    return m_pData[i];
  }
  const E& operator[](int i) const {
    VEL_ASSERT_MSG(i >= 0 && i < m_nSize, "iElement < m_nSize", "vel-coll");
    return m_pData[i];
  }
  E& GetAt(int i) { return (*this)[i]; }
  const E& GetAt(int i) const { return (*this)[i]; }
  void SetAt(int i, const E& e) { (*this)[i] = e; }

  // Returns the index of the new element.
  int Add(const E& e) {
    if (m_nSize >= m_nMaxSize) {
      E copy(e);  // e may live in this array
      VEL_ASSERT_MSG(GrowBuffer(m_nSize + 1), "0", "vel-coll");
      std::construct_at(m_pData + m_nSize, std::move(copy));
    } else {
      std::construct_at(m_pData + m_nSize, e);
    }
    return m_nSize++;
  }
  int Add(E&& e) {
    if (m_nSize >= m_nMaxSize) {
      E moved(std::move(e));
      VEL_ASSERT_MSG(GrowBuffer(m_nSize + 1), "0", "vel-coll");
      std::construct_at(m_pData + m_nSize, std::move(moved));
    } else {
      std::construct_at(m_pData + m_nSize, std::move(e));
    }
    return m_nSize++;
  }

  void InsertAt(int i, const E& e) {
    VEL_ASSERT(i >= 0 && i <= m_nSize, "vel-coll");
    E copy(e);
    Add(std::move(copy));
    for (int k = m_nSize - 1; k > i; --k) std::swap(m_pData[k], m_pData[k - 1]);
  }

  void RemoveAt(int i, int nCount = 1) {
    VEL_ASSERT(i >= 0 && nCount >= 0 && i + nCount <= m_nSize, "vel-coll");
    for (int k = i; k + nCount < m_nSize; ++k) m_pData[k] = std::move(m_pData[k + nCount]);
    for (int k = m_nSize - nCount; k < m_nSize; ++k) std::destroy_at(m_pData + k);
    m_nSize -= nCount;
  }

  // n = 0 frees the buffer; growing default-constructs the new elements. A
  // non-negative nGrowBy replaces the growth step. False when memory is out.
  bool SetCount(int nNewSize, int nGrowBy = -1) {
    VEL_ASSERT(nNewSize >= 0, "vel-coll");
    if (nGrowBy >= 0) m_nGrowBy = nGrowBy;
    if (nNewSize == 0) {
      std::destroy(m_pData, m_pData + m_nSize);
      Deallocate(m_pData, m_nMaxSize);
      m_pData = nullptr;
      m_nSize = m_nMaxSize = 0;
      return true;
    }
    if (nNewSize > m_nMaxSize) {
      if (!GrowBuffer(nNewSize)) return false;
      VEL_ASSERT_MSG(nNewSize > m_nSize, "nNewSize > m_nSize", "vel-coll");
    }
    for (int k = m_nSize; k < nNewSize; ++k) std::construct_at(m_pData + k);
    for (int k = nNewSize; k < m_nSize; ++k) std::destroy_at(m_pData + k);
    m_nSize = nNewSize;
    return true;
  }

  void RemoveAll() { SetCount(0, -1); }

  int Find(const E& e) const {
    for (int i = 0; i < m_nSize; ++i)
      if (m_pData[i] == e) return i;
    return -1;
  }

  E* begin() { return m_pData; }
  E* end() { return m_pData + m_nSize; }
  const E* begin() const { return m_pData; }
  const E* end() const { return m_pData + m_nSize; }

  // Makes room for nNewSize elements; false (array unchanged) when memory is out.
  bool GrowBuffer(int nNewSize) {
    if (m_nMaxSize >= nNewSize) return true;
    int nNewMax;
    if (!m_pData) {
      nNewMax = nNewSize > m_nGrowBy ? nNewSize : m_nGrowBy;
    } else {
      int nStep = m_nGrowBy;
      if (nStep == 0) {
        nStep = m_nSize / 8;
        nStep = nStep < 4 ? 4 : (nStep > 1024 ? 1024 : nStep);
      }
      nNewMax = m_nMaxSize + nStep > nNewSize ? m_nMaxSize + nStep : nNewSize;
    }
    VEL_ASSERT_MSG(nNewMax >= m_nMaxSize, "nNewMax >= m_nMaxSize", "vel-coll");
    VEL_ASSERT_MSG(static_cast<size_t>(nNewMax) <= SIZE_MAX / sizeof(E), "nNewMax <= SIZE_T_MAX/sizeof( E )",
                   "vel-coll");
    E* pNew = static_cast<E*>(
        ::operator new(sizeof(E) * static_cast<size_t>(nNewMax), std::align_val_t(alignof(E)), std::nothrow));
    if (!pNew) return false;
    for (int k = 0; k < m_nSize; ++k) {
      std::construct_at(pNew + k, std::move(m_pData[k]));
      std::destroy_at(m_pData + k);
    }
    Deallocate(m_pData, m_nMaxSize);
    m_pData = pNew;
    m_nMaxSize = nNewMax;
    return true;
  }

 private:
  static void Deallocate(E* p, int) {
    if (p) ::operator delete(p, std::align_val_t(alignof(E)));
  }
  void Swap(CVelArray& o) noexcept {
    std::swap(m_pData, o.m_pData);
    std::swap(m_nSize, o.m_nSize);
    std::swap(m_nMaxSize, o.m_nMaxSize);
    std::swap(m_nGrowBy, o.m_nGrowBy);
  }

  E* m_pData = nullptr;
  int m_nSize = 0;
  int m_nMaxSize = 0;
  int m_nGrowBy = 0;
};

}  // namespace ts
