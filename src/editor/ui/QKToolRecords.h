#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/tool/QKTool.h"

namespace aeris {
class MovieClip;
}

namespace editor::ui {

struct QKToolCategory;

// One registered tool as the pickers show it. Shared by the button, its category and
// the open panels.
struct QKToolItem {
    editor::tool::QKToolPtr obj;
    std::string id;
    std::string iconID;
    std::string name;
    std::string category;
    std::weak_ptr<QKToolCategory> categoryObj;
    // Made once at registration; only one sub-tool row shows it at a time.
    std::shared_ptr<aeris::MovieClip> icon;
};

using QKToolItemPtr = std::shared_ptr<QKToolItem>;

// The tools of one category in registration order; `currentItemIdx` names the tool that
// stands for the category in the column.
struct QKToolCategory {
    std::string name;
    std::vector<QKToolItemPtr> items;
    int currentItemIdx = 0;

    QKToolItemPtr currentItem() const {
        if (currentItemIdx < 0 || currentItemIdx >= static_cast<int>(items.size())) return nullptr;
        return items[static_cast<std::size_t>(currentItemIdx)];
    }
};

using QKToolCategoryPtr = std::shared_ptr<QKToolCategory>;

// The icon the pickers draw for an item: the tool's current icon (it may change while
// the tool lives), else the one it was registered with.
inline std::string toolIconID(const QKToolItem& item) {
    return item.obj ? item.obj->get_iconID() : item.iconID;
}

}  // namespace editor::ui
