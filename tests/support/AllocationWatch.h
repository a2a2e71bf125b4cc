#pragma once

// Allocations counted where the address sanitizer's allocator reports them (its malloc
// and free hooks, which see every allocation of the process, libraries' included): the
// largest single one and the most bytes held at once while a watch lives. One watch at a
// time; LUMORA_ALLOCATION_HOOKS is defined where they work.

#include <atomic>
#include <cstddef>

#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#if defined(__SANITIZE_ADDRESS__)
#define LUMORA_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_ALLOCATION_HOOKS 1
#endif
#endif
#endif

namespace lumora::test {

#ifdef LUMORA_ALLOCATION_HOOKS
class AllocationWatch {
public:
    AllocationWatch() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
        installed_ = installed;
        largest_ = 0;
        held_ = 0;
        mostHeld_ = 0;
        watching_ = true;
    }
    ~AllocationWatch() { watching_ = false; }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    bool installed() const { return installed_; }
    std::size_t largest() const { return largest_.load(); }
    // Bytes allocated and not released since the watch began (releases of older
    // allocations count against it: the figure is never more than what was taken).
    long long mostHeld() const { return mostHeld_.load(); }

private:
    static void raiseTo(auto& most, auto value) {
        auto seen = most.load(std::memory_order_relaxed);
        while (value > seen && !most.compare_exchange_weak(seen, value)) {}
    }
    static void noteAllocation(const volatile void*, std::size_t size) {
        if (!watching_.load(std::memory_order_relaxed)) return;
        raiseTo(largest_, size);
        raiseTo(mostHeld_, held_ += static_cast<long long>(size));
    }
    static void noteFree(const volatile void* pointer) {
        if (!watching_.load(std::memory_order_relaxed)) return;
        held_ -= static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
    }
    bool installed_ = false;
    static inline std::atomic<bool> watching_{false};
    static inline std::atomic<std::size_t> largest_{0};
    static inline std::atomic<long long> held_{0};
    static inline std::atomic<long long> mostHeld_{0};
};
#endif

}  // namespace lumora::test
