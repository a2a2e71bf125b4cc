#pragma once

// Owning pointer: deletes its object (through its virtual destructor) when freed,
// reassigned or destroyed. Moving hands the object over; the source lets go.

#include <memory>
#include <utility>

#include "engine/base/CVelArray.h"
#include "engine/base/VelAssert.h"

namespace ts {

template <typename T>
class CVelAutoPtr {
 public:
  CVelAutoPtr() = default;
  explicit CVelAutoPtr(T* p) : m_p(p) {}
  CVelAutoPtr(std::unique_ptr<T> p) : m_p(std::move(p)) {}
  CVelAutoPtr(CVelAutoPtr&& other) noexcept = default;
  CVelAutoPtr& operator=(CVelAutoPtr&& other) noexcept {
    if (m_p.get() == other.m_p.get())
      (void)other.m_p.release();  // same object in both: only the target keeps it
    else
      m_p = std::move(other.m_p);
    return *this;
  }
  CVelAutoPtr(const CVelAutoPtr&) = delete;
  CVelAutoPtr& operator=(const CVelAutoPtr&) = delete;

  // Takes ownership; the holder must be empty.
  void Attach(T* p) {
    VEL_ASSERT_MSG(m_p == nullptr, "m_p == NULL", "vel-coll");
    m_p.reset(p);
  }
  void Attach(std::unique_ptr<T> p) {
    VEL_ASSERT_MSG(m_p == nullptr, "m_p == NULL", "vel-coll");
    m_p = std::move(p);
  }
  [[nodiscard]] T* Detach() { return m_p.release(); }
  void Free() { m_p.reset(); }

  T* operator->() const {
    VEL_ASSERT_MSG(m_p != nullptr, "m_p != NULL", "vel-coll");
    return m_p.get();
  }
  T& operator*() const {
    VEL_ASSERT_MSG(m_p != nullptr, "m_p != NULL", "vel-coll");
    return *m_p;
  }
  operator T*() const { return m_p.get(); }
  T* Get() const { return m_p.get(); }

  // For an array whose elements own what they point at: deletes each object in index
  // order (nulls are skipped) and leaves the array empty.
  static void DestroyArray(CVelArray<T*>& items) {
    for (int i = 0; i < items.GetCount(); ++i) {
      CVelAutoPtr owner(items[i]);
      items[i] = nullptr;
    }
    items.RemoveAll();
  }

 private:
  std::unique_ptr<T> m_p;
};

}  // namespace ts
