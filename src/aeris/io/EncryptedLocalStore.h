#pragma once

#include <memory>
#include <string>

namespace aeris {

class ByteArray;

// Small secrets of the user (sign-in data), encrypted at rest with AES-256-GCM under a
// per-user key. The key is made on first use from the system's secure random source and
// kept in a file only its owner can read (0600) inside a private folder (0700) under the
// storage folder; the items live together in one sealed file beside it, replaced
// atomically on every change. A store that fails its authentication check (altered,
// damaged, or sealed under a lost key) reads as empty with a warning and is kept aside
// as ".damaged"; items and their values never reach a log.
//
// Several processes may use the store at once: each call holds the store's lock (a
// "lock" file beside the key) from its read to its write, and a new key is linked into
// place whole, so all of them seal under the same key and no change is lost.
//
// Main thread only.
class EncryptedLocalStore {
public:
    static bool isSupported() { return true; }

    // The item's bytes, or null when there is none.
    static std::shared_ptr<ByteArray> getItem(const std::string& name);
    // Stores the whole content of data (its position does not matter). `stronglyBound`
    // is accepted for the runtime's signature and has no effect.
    static void setItem(const std::string& name, const ByteArray& data, bool stronglyBound = false);
    static void removeItem(const std::string& name);
    // Removes every item.
    static void reset();
};

}  // namespace aeris
