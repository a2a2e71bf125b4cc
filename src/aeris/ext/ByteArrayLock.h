#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "aeris/core/ByteArray.h"

namespace aeris::ext {

// A ByteArray's bytes pinned for native code, from NativeValue::acquireByteArray until
// release() or destruction: the pointer stays valid and the length fixed (set the length
// through the "length" property before acquiring). Keeps the array alive.
class ByteArrayLock {
public:
    ByteArrayLock() = default;
    ~ByteArrayLock() { release(); }
    ByteArrayLock(ByteArrayLock&&) noexcept = default;
    ByteArrayLock& operator=(ByteArrayLock&&) noexcept = default;
    ByteArrayLock(const ByteArrayLock&) = delete;
    ByteArrayLock& operator=(const ByteArrayLock&) = delete;

    bool locked() const { return lock_ != nullptr; }
    std::uint8_t* bytes() const { return lock_ ? lock_->data() : nullptr; }
    std::size_t length() const { return lock_ ? lock_->size() : 0; }
    void release() { lock_.reset(); }

private:
    friend class NativeValue;
    std::unique_ptr<ByteArray::Lock> lock_;
};

}  // namespace aeris::ext
