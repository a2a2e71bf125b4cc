#pragma once

// A tool-options bar that keeps its items (type, selector, title, values) without drawing
// them, and counts its item updates and layouts: what a tool put on the bar and changed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "ui/QKControlBarView.h"

namespace editor::tool::test {

class RecordingBar : public ::ui::QKControlBarView {
public:
    struct Item {
        std::string type, selector, title;
        aeris::Value values;
    };
    int addControl(const aeris::Value&, const std::string& type, const std::string& selector, const std::string& title,
                   const std::shared_ptr<neb::NEBImage>&, const aeris::Value& values, std::uint32_t) override {
        items.push_back({type, selector, title, values});
        return static_cast<int>(items.size()) - 1;
    }
    int insertControlAt(int index, const aeris::Value&, const std::string& type, const std::string& selector,
                        const std::string& title, const std::shared_ptr<neb::NEBImage>&, const aeris::Value& values,
                        std::uint32_t) override {
        items.insert(items.begin() + index, {type, selector, title, values});
        return index;
    }
    void removeAllItems() override { items.clear(); }
    void setControlValues(int index, const aeris::Value& values) override {
        items.at(std::size_t(index)).values = values;
    }
    void updateItem(int) override { ++updates; }
    void calcLayout() override { ++layouts; }

    std::vector<Item> items;
    int updates = 0;
    int layouts = 0;
};

}  // namespace editor::tool::test
