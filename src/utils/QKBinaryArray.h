#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/core/Value.h"

namespace utils {

// An array its owner keeps sorted, with binary search and sorted insertion. The order
// is that of a compare function (item, element): negative when the item sorts before the
// element, positive after, 0 equal (truncated to an integer); without one, `compare`.
class QKBinaryArray {
public:
    using Compare = std::function<double(const aeris::Value& item, const aeris::Value& element)>;

    QKBinaryArray() = default;
    explicit QKBinaryArray(std::vector<aeris::Value> elements) : elements_(std::move(elements)) {}

    // ---- the ordinary array ----
    std::size_t length() const { return elements_.size(); }
    const aeris::Value& at(std::size_t index) const { return elements_.at(index); }
    void push(aeris::Value value) { elements_.push_back(std::move(value)); }
    void insertAt(std::size_t index, aeris::Value value);
    void removeAt(std::size_t index) { elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index)); }
    const std::vector<aeris::Value>& elements() const { return elements_; }

    QKBinaryArray copy() const { return *this; }
    // -1 when a < b, 1 when b < a, else 0: numbers numerically, texts by UTF-16 units.
    static int compare(const aeris::Value& a, const aeris::Value& b);
    // 0 when the element at the index is the very item; -1 / 1 by order; -2 when neither.
    int compareExact(const aeris::Value& item, std::size_t index) const;
    // The index of an equal element, else the last index probed; -1 when empty.
    std::int64_t binarySearch(const aeris::Value& item, const Compare& compareFn = nullptr) const;
    // Where the item keeps the order; the complement of an equal element's index.
    std::int64_t getUniqueInsertionPosition(const aeris::Value& item, const Compare& compareFn = nullptr) const;
    // As above, but an equal element's own index (the item goes before it).
    std::int64_t getInsertionPosition(const aeris::Value& item, const Compare& compareFn = nullptr) const;
    std::int64_t insertSorted(const aeris::Value& item, const Compare& compareFn = nullptr);
    // Inserts only when nothing equal is there; else answers the complement of its index.
    std::int64_t insertSortedUnique(const aeris::Value& item, const Compare& compareFn = nullptr);
    // The index of the very item, searched outwards from where it should be; -1 if absent.
    std::int64_t findExact(const aeris::Value& item, const Compare& compareFn = nullptr) const;
    // No value twice and no element less than the one before it.
    bool consistencyCheck() const;

    // ---- numbered copy names: base, prefix, number, suffix ("Photo (2)") ----
    static int compareStrings(std::string_view a, std::string_view b);
    // The name without its last prefix-to-end part when that part ends with the suffix.
    static std::string removeDuplicateSuffix(const std::string& name, const std::string& prefix,
                                             const std::string& suffix);
    using NameOf = std::function<std::optional<std::string>(const aeris::Value& entry)>;
    // The number for the next copy of `base`, 0 while the base itself is free (and start
    // is at most 1). `item` is skipped; an entry whose name function gives none is too.
    static std::int32_t getHighestCopyInList(const std::vector<aeris::Value>& list, const aeris::Value& item,
                                             const std::string& base, const std::string& prefix,
                                             const std::string& suffix, const NameOf& nameOf = nullptr,
                                             std::int32_t start = 0);

private:
    int order(const Compare& compareFn, const aeris::Value& item, std::size_t index) const;

    std::vector<aeris::Value> elements_;
};

// A width and a height.
class QKSize {
public:
    explicit QKSize(double width = 0, double height = 0) : iWidth(width), iHeight(height) {}
    double width() const { return iWidth; }
    void set_width(double width) { iWidth = width; }
    double height() const { return iHeight; }
    void set_height(double height) { iHeight = height; }

private:
    double iWidth;
    double iHeight;
};

}  // namespace utils
