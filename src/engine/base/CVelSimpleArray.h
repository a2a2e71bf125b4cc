#pragma once

// A plain array whose count type the owner chooses (some stored records keep 16-bit
// counts); adding beyond what the count type holds is a programming error.

#include <limits>
#include <utility>
#include <vector>

#include "engine/base/VelAssert.h"

namespace ts {

template <typename E, typename TCount = int>
class CVelSimpleArray {
 public:
  TCount GetSize() const { return static_cast<TCount>(m_items.size()); }
  bool IsEmpty() const { return m_items.empty(); }
  E& operator[](int i) {
    VEL_ASSERT(i >= 0 && static_cast<size_t>(i) < m_items.size(), "vel-coll");
    return m_items[static_cast<size_t>(i)];
  }
  const E& operator[](int i) const {
    VEL_ASSERT(i >= 0 && static_cast<size_t>(i) < m_items.size(), "vel-coll");
    return m_items[static_cast<size_t>(i)];
  }
  bool Add(const E& e) {
    VEL_ASSERT(m_items.size() < static_cast<size_t>(std::numeric_limits<TCount>::max()), "vel-coll");
    m_items.push_back(e);
    return true;
  }
  bool RemoveAt(int i) {
    if (i < 0 || static_cast<size_t>(i) >= m_items.size()) return false;
    m_items.erase(m_items.begin() + i);
    return true;
  }
  bool Remove(const E& e) { return RemoveAt(Find(e)); }
  int Find(const E& e) const {
    for (size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i] == e) return static_cast<int>(i);
    return -1;
  }
  void RemoveAll() { m_items.clear(); }
  E* GetData() { return m_items.data(); }

 private:
  std::vector<E> m_items;
};

}  // namespace ts
