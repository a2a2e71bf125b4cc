#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/core/XML.h"

namespace aeris {

// An ordered list of XML nodes, as the language's XMLList: what children(), child()
// and the other look-ups answer.
class XMLList {
public:
    XMLList() = default;
    XMLList(std::vector<XML> items) : items_(std::move(items)) {}
    XMLList(std::initializer_list<XML> items) : items_(items) {}

    std::size_t length() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    // The node at `index`, a null XML past the end.
    XML operator[](std::size_t index) const { return index < items_.size() ? items_[index] : XML(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<XML>& items() const noexcept { return items_; }
    void push(XML node) { items_.push_back(std::move(node)); }

    // The look-ups of XML applied to every node, results concatenated in order.
    XMLList children() const;
    XMLList child(std::string_view name) const;
    XMLList elements(std::string_view name = "*") const;
    XMLList text() const;

    // True when empty, when its one node has simple content, or when it holds no element.
    bool hasSimpleContent() const;
    bool hasComplexContent() const { return !hasSimpleContent(); }
    // Simple content: the texts of its nodes joined; otherwise each node's markup, one
    // per line.
    std::string toString() const;
    std::string toXMLString() const;
    // Deep copies of every node.
    XMLList copy() const;

private:
    std::vector<XML> items_;
};

}  // namespace aeris
