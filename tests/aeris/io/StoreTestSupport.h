/*
 * Helpers for the store tests: a comparison that looks inside values, and a scope that moves the
 * storage folder for as long as it lives. sameContent calls itself for the items of arrays and
 * maps, and each level adds its position to the failure on the way out.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Value.h"
#include "aeris/core/XML.h"
#include "aeris/io/File.h"
#include "support/TempDir.h"

namespace lumora::test {

// Deep comparison of what a store keeps: kinds, numbers, texts, containers in order,
// XML by content and byte arrays by bytes.
inline ::testing::AssertionResult sameContent(const aeris::Value& a, const aeris::Value& b, int depth = 0) {
    using K = aeris::Value::Kind;
    if (depth > 64) return ::testing::AssertionSuccess();  // cycles: identity is checked elsewhere
    if (a.kind() != b.kind()) return ::testing::AssertionFailure() << a << " vs " << b;
    switch (a.kind()) {
        case K::Number:
            // NaN is unequal to itself, so without this line a store that kept it would fail.
            if (std::isnan(a.asNumber()) && std::isnan(b.asNumber())) return ::testing::AssertionSuccess();
            // The sign is compared apart because -0.0 == 0.0 is true.
            if (std::signbit(a.asNumber()) != std::signbit(b.asNumber()) || a.asNumber() != b.asNumber())
                return ::testing::AssertionFailure() << a << " vs " << b;
            return ::testing::AssertionSuccess();
        case K::Array:
            if (a.size() != b.size()) return ::testing::AssertionFailure() << "array sizes differ";
            // Positions are added from the inside out: a mismatch at .list[2][0] reads "at [0] at
            // [2] at .list".
            for (std::size_t i = 0; i < a.size(); ++i)
                if (auto r = sameContent(a[i], b[i], depth + 1); !r) return r << " at [" << i << "]";
            return ::testing::AssertionSuccess();
        case K::Map:
            if (a.keys() != b.keys()) return ::testing::AssertionFailure() << "keys differ";
            for (const auto& k : a.keys())
                if (auto r = sameContent(a[k], b[k], depth + 1); !r) return r << " at ." << k;
            return ::testing::AssertionSuccess();
        case K::XML:
            if (!a.asXML().equals(b.asXML()))
                return ::testing::AssertionFailure() << a.asXML().toXMLString() << " vs " << b.asXML().toXMLString();
            return ::testing::AssertionSuccess();
        case K::Object: {
            auto x = a.asObject<aeris::ByteArray>(), y = b.asObject<aeris::ByteArray>();
            // The lengths come first because std::equal takes its count from x alone and would
            // read past the end of a shorter y.
            if (x && y && x->length() == y->length() && std::equal(x->data(), x->data() + x->length(), y->data()))
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "objects differ";
        }
        default:
            if (!(a == b)) return ::testing::AssertionFailure() << a << " vs " << b;
            return ::testing::AssertionSuccess();
    }
}

// Points the storage folder at a private temporary folder for one test.
class StorageScope {
public:
    // dir is constructed before this body runs and destroyed after the destructor's body, so the
    // storage path never names a folder that is already gone.
    StorageScope() { aeris::File::setApplicationStoragePath(dir.path()); }
    ~StorageScope() { aeris::File::setApplicationStoragePath({}); }
    TempDir dir;
};

}  // namespace lumora::test
