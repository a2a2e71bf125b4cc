#include "utils/QKBinaryArray.h"

#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/core/Utf16.h"
#include "aeris/text/LocaleText.h"

namespace utils {

namespace {

aeris::Value primitiveOf(const aeris::Value& v) {
    return v.isArray() || v.isMap() || v.isObject() || v.isXML() ? aeris::Value(v.asString()) : v;
}

// The language's a < b.
bool naturalLess(const aeris::Value& a, const aeris::Value& b) {
    const aeris::Value pa = primitiveOf(a), pb = primitiveOf(b);
    if (pa.isString() && pb.isString()) return aeris::toUtf16(pa.stringView()) < aeris::toUtf16(pb.stringView());
    return pa.asNumber() < pb.asNumber();
}

std::int64_t complement(std::int64_t index) { return -(index + 1); }

}  // namespace

void QKBinaryArray::insertAt(std::size_t index, aeris::Value value) {
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

int QKBinaryArray::compare(const aeris::Value& a, const aeris::Value& b) {
    if (naturalLess(a, b)) return -1;
    if (naturalLess(b, a)) return 1;
    return 0;
}

int QKBinaryArray::compareExact(const aeris::Value& item, std::size_t index) const {
    const aeris::Value& element = elements_.at(index);
    if (aeris::strictEquals(item, element)) return 0;
    if (naturalLess(item, element)) return -1;
    if (naturalLess(element, item)) return 1;
    return -2;
}

int QKBinaryArray::order(const Compare& compareFn, const aeris::Value& item, std::size_t index) const {
    const double r = compareFn ? compareFn(item, elements_[index]) : compare(item, elements_[index]);
    return aeris::toInt32(r);
}

std::int64_t QKBinaryArray::binarySearch(const aeris::Value& item, const Compare& compareFn) const {
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(elements_.size()) - 1, mid = -1;
    while (lo <= hi) {
        mid = (lo + hi) >> 1;
        const int r = order(compareFn, item, static_cast<std::size_t>(mid));
        if (r == 0) break;
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return mid;
}

std::int64_t QKBinaryArray::getUniqueInsertionPosition(const aeris::Value& item, const Compare& compareFn) const {
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(elements_.size()) - 1, mid = 0;
    int r = 0;
    while (lo <= hi) {
        mid = (lo + hi) >> 1;
        r = order(compareFn, item, static_cast<std::size_t>(mid));
        if (r == 0) return complement(mid);
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return r > 0 ? mid + 1 : mid;
}

std::int64_t QKBinaryArray::getInsertionPosition(const aeris::Value& item, const Compare& compareFn) const {
    const std::int64_t p = getUniqueInsertionPosition(item, compareFn);
    return p < 0 ? complement(p) : p;
}

std::int64_t QKBinaryArray::insertSorted(const aeris::Value& item, const Compare& compareFn) {
    const std::int64_t p = elements_.empty() ? 0 : getInsertionPosition(item, compareFn);
    insertAt(static_cast<std::size_t>(p), item);
    return p;
}

std::int64_t QKBinaryArray::insertSortedUnique(const aeris::Value& item, const Compare& compareFn) {
    const std::int64_t p = elements_.empty() ? 0 : getUniqueInsertionPosition(item, compareFn);
    if (p >= 0) insertAt(static_cast<std::size_t>(p), item);
    return p;
}

std::int64_t QKBinaryArray::findExact(const aeris::Value& item, const Compare& compareFn) const {
    const std::int64_t c = binarySearch(item, compareFn);
    if (c < 0) return -1;
    const auto n = static_cast<std::int64_t>(elements_.size());
    for (std::int64_t step = 0; c - step >= 0 || c + step < n; ++step) {
        for (const std::int64_t i : {c + step, c - step}) {
            if (i >= 0 && i < n && compareExact(item, static_cast<std::size_t>(i)) == 0) return i;
        }
    }
    return -1;
}

bool QKBinaryArray::consistencyCheck() const {
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        for (std::size_t j = i + 1; j < elements_.size(); ++j)
            if (aeris::strictEquals(elements_[i], elements_[j])) return false;
        if (i > 0 && naturalLess(elements_[i], elements_[i - 1])) return false;
    }
    return true;
}

int QKBinaryArray::compareStrings(std::string_view a, std::string_view b) { return aeris::localeCompare(a, b); }

std::string QKBinaryArray::removeDuplicateSuffix(const std::string& name, const std::string& prefix,
                                                 const std::string& suffix) {
    const std::size_t f = name.rfind(prefix);
    if (f == std::string::npos || f >= name.size()) return name;
    if (name.size() >= suffix.size() && name.rfind(suffix) == name.size() - suffix.size()) return name.substr(0, f);
    return name;
}

std::int32_t QKBinaryArray::getHighestCopyInList(const std::vector<aeris::Value>& list, const aeris::Value& item,
                                                 const std::string& base, const std::string& prefix,
                                                 const std::string& suffix, const NameOf& nameOf, std::int32_t start) {
    std::vector<std::string> names;
    for (const auto& entry : list) {
        if (aeris::strictEquals(entry, item)) continue;
        auto named = nameOf ? nameOf(entry) : std::optional(entry.asString());
        if (named) names.push_back(std::move(*named));
    }
    // Copies listed before the base count as well: the base is looked for first.
    const bool found = start > 1 || std::find(names.begin(), names.end(), base) != names.end();
    if (!found) return 0;
    std::int32_t highest = start > 1 ? start : std::max(start, 2);
    for (const auto& name : names) {
        if (name == base || !name.starts_with(base) || name.size() < suffix.size()) continue;
        const std::size_t p = name.find(prefix, base.size());
        const std::size_t s = name.rfind(suffix);
        if (p == std::string::npos || s != name.size() - suffix.size()) continue;
        const std::size_t from = p + prefix.size();
        const std::string digits = from <= s ? name.substr(from, s - from) : "";
        const double parsed = aeris::parseInt(digits, 10);
        const std::int32_t n = std::isnan(parsed) ? 0 : static_cast<std::int32_t>(parsed);
        if (n >= highest && digits == std::to_string(n)) highest = n + 1;
    }
    return highest;
}

}  // namespace utils
