/*
 * Checks the sorted array on short lists whose results can be worked out by hand. Searches and
 * insertions take an optional compare function, which gets the item first and the element second
 * and returns a number whose sign gives the order; calls without one use the class's own order.
 * Insertions must return the index used and keep the array sorted, and exact lookups must tell
 * equal keys apart by identity. The last test covers the numbering of copied names over plain
 * lists.
 */
#include <gtest/gtest.h>

#include "utils/QKBinaryArray.h"

using aeris::Value;
using utils::QKBinaryArray;

namespace {

QKBinaryArray numbers(std::initializer_list<int> values) {
    std::vector<Value> elements;
    for (int v : values) elements.emplace_back(v);
    return QKBinaryArray(std::move(elements));
}

std::vector<Value> texts(std::initializer_list<const char*> names) {
    std::vector<Value> list;
    for (const char* n : names) list.emplace_back(n);
    return list;
}

}  // namespace

TEST(QKBinaryArray, SearchAndInsertionPositions) {
    const auto a = numbers({10, 20, 30});
    struct Case {
        int item;
        std::int64_t search, unique, insertion;
    };
    // binarySearch gives an index even for a missing item (35 ends at 2, the last element), so its
    // result alone does not prove a match. The unique position is negative for an item already
    // there: 20 at index 1 gives -2.
    for (const auto& c : {Case{25, 2, 2, 2}, Case{35, 2, 3, 3}, Case{5, 0, 0, 0}, Case{20, 1, -2, 1}}) {
        EXPECT_EQ(a.binarySearch(c.item), c.search) << c.item;
        EXPECT_EQ(a.getUniqueInsertionPosition(c.item), c.unique) << c.item;
        EXPECT_EQ(a.getInsertionPosition(c.item), c.insertion) << c.item;
    }
    EXPECT_EQ(QKBinaryArray().binarySearch(1), -1);
    EXPECT_EQ(QKBinaryArray().getUniqueInsertionPosition(1), 0);
    // A compare function that orders by the negated value: a descending array.
    const auto descending = numbers({30, 20, 10});
    // Swapping the operands turns the order round: for 25 against 30 it gives 5, so 25 goes after
    // 30, and against 20 it gives -5, so the position is 1.
    const auto reversed = [](const Value& item, const Value& element) { return element.asNumber() - item.asNumber(); };
    EXPECT_EQ(descending.getUniqueInsertionPosition(25, reversed), 1);
    EXPECT_EQ(descending.binarySearch(10, reversed), 2);
}

TEST(QKBinaryArray, SortedInsertion) {
    auto a = numbers({10, 20, 30});
    const Value newTwenty = Value::map({{"v", 20}});
    // Either side may be a map or a plain number, because the array mixes both once the map is
    // inserted.
    const auto byV = [](const Value& item, const Value& element) {
        return (item.isMap() ? item["v"] : item).asNumber() - (element.isMap() ? element["v"] : element).asNumber();
    };
    // The new item goes in front of its equal, so the old 20 moves to index 2.
    EXPECT_EQ(a.insertSorted(newTwenty, byV), 1);
    EXPECT_TRUE(aeris::strictEquals(a.at(1), newTwenty));
    EXPECT_EQ(a.at(2).asInt(), 20);
    auto b = numbers({10, 20, 30});
    EXPECT_EQ(b.insertSortedUnique(20), -2);
    EXPECT_EQ(b.length(), 3u);
    EXPECT_EQ(b.insertSortedUnique(40), 3);
    QKBinaryArray empty;
    EXPECT_EQ(empty.insertSortedUnique(7), 0);
    EXPECT_EQ(empty.insertSorted(3), 0);
    EXPECT_EQ(empty.at(0).asInt(), 3);
    auto copy = b.copy();
    copy.push(99);
    EXPECT_EQ(b.length(), 4u);
}

TEST(QKBinaryArray, FindExactLooksPastEqualNeighbours) {
    // Five records equal in order (same key), told apart only by identity.
    std::vector<Value> records;
    for (int i = 0; i < 5; ++i) records.push_back(Value::map({{"key", 1}, {"n", i}}));
    // Keys 0 and 2 enclose the five records, which therefore sit at indices 1 to 5.
    QKBinaryArray a({Value::map({{"key", 0}})});
    for (const auto& r : records) a.push(r);
    a.push(Value::map({{"key", 2}}));
    const auto byKey = [](const Value& item, const Value& element) {
        return item["key"].asNumber() - element["key"].asNumber();
    };
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.findExact(records[i], byKey), i + 1) << i;
    // A fresh map with an equal key is a different object, so it is not found.
    EXPECT_EQ(a.findExact(Value::map({{"key", 1}}), byKey), -1);
    EXPECT_EQ(QKBinaryArray().findExact(1), -1);
    EXPECT_EQ(numbers({1, 2}).compareExact(2, 1), 0);
    EXPECT_EQ(numbers({1, 2}).compareExact(0, 1), -1);
    EXPECT_EQ(numbers({1, 2}).compareExact(5, 0), 1);
}

TEST(QKBinaryArray, ConsistencyAndNaturalOrder) {
    // Consistent means strictly ascending, so a repeated value fails just as a wrong order does.
    EXPECT_FALSE(numbers({1, 2, 2}).consistencyCheck());
    EXPECT_FALSE(numbers({2, 1}).consistencyCheck());
    EXPECT_TRUE(numbers({}).consistencyCheck());
    EXPECT_TRUE(QKBinaryArray(texts({"B", "a", "b"})).consistencyCheck());  // by character codes
    EXPECT_EQ(QKBinaryArray::compare(Value(2), Value(10)), -1);
    // Strings are compared by character, and "2" sorts after the "1" of "10"; the numbers 2 and 10
    // go the other way.
    EXPECT_EQ(QKBinaryArray::compare(Value("2"), Value("10")), 1);
    EXPECT_EQ(QKBinaryArray::compare(Value(1), Value(1.0)), 0);
    EXPECT_LT(QKBinaryArray::compareStrings("apple", "Banana"), 0);
}

TEST(QKBinaryArray, CopyNames) {
    EXPECT_EQ(QKBinaryArray::removeDuplicateSuffix("Photo (2)", " (", ")"), "Photo");
    EXPECT_EQ(QKBinaryArray::removeDuplicateSuffix("Photo", " (", ")"), "Photo");
    EXPECT_EQ(QKBinaryArray::removeDuplicateSuffix("Photo (2) x", " (", ")"), "Photo (2) x");
    EXPECT_EQ(QKBinaryArray::removeDuplicateSuffix("Photo", "", ")"), "Photo");

    struct Case {
        std::vector<Value> list;
        std::int32_t start;
        std::int32_t next;
    };
    // The result is the next number to use, and 0 means the bare name is free. "Photo" alone
    // counts as copy 1 and gives 2. Without it the answer is 0 even beside "Photo (7)", unless a
    // start of 2 asks for a number, which gives 8. "(02)", "(x)" and "( 5)" do not count as
    // copies.
    const Case cases[] = {
        {texts({"Photo", "Photo (2)", "Photo (3)"}), 0, 4},
        {texts({"Photo"}), 0, 2},
        {texts({"Photo (2)", "Photo (3)"}), 0, 0},
        {texts({"Photo", "Photo (02)", "Photo (x)", "Photo ( 5)"}), 0, 2},
        {texts({"Photo (7)"}), 0, 0},
        {texts({"Photo (7)"}), 2, 8},
        {texts({"Photo (7)", "Photo"}), 0, 8},  // a copy listed before the base counts
        {texts({"Photograph", "Photo"}), 0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QKBinaryArray::getHighestCopyInList(c.list, Value(), "Photo", " (", ")", nullptr, c.start), c.next)
            << c.list.size() << " " << c.start;
    // The item being named is left out, so renaming "Photo" alone frees its name.
    const auto self = Value::map({{"name", "Photo"}});
    const std::vector<Value> records{self, Value::map({{"name", "Other"}})};
    // These elements are maps, so a function has to supply their names; the string lists above
    // pass nullptr.
    const auto nameOf = [](const Value& r) { return std::optional<std::string>(r["name"].asString()); };
    EXPECT_EQ(QKBinaryArray::getHighestCopyInList(records, self, "Photo", " (", ")", nameOf), 0);
}
