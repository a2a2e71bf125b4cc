#pragma once

// A list control "l" at (0, 40), 300 x 95 (five whole lines of 19), its header bar "bar"
// at (0, 20), 300 x 20, and the target "t" on a started workspace. The list's messages
// are written to the input log as "t <selector>", a fold as "t fold <row>" and a row
// drag as "t sort <old>><new>".

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "neb/application/NEBFramework.h"
#include "neb/controls/NEBListControl.h"
#include "neb/controls/NEBListControlBar.h"
#include "neb/theme/NEBListControlTheme.h"

namespace neb::test {

// The default family's fold toggle geometry, no drawing.
class ToggleListTheme : public NEBListControlTheme {
public:
    bool itemPointInFolderToggle(const aeris::Point& point, const NEBListDisplayRowPtr& row,
                                 const NEBListDisplayItemPtr&) override {
        const double x0 = row->row->get_depthLevel() * 20 + 4;
        return x0 - 3 < point.x && point.x < x0 + 11;
    }
};

inline std::string rowText(const NEBListControlRowPtr& row) {
    return row && !row->get_items().empty() ? row->get_items()[0]->get_text() : std::string("-");
}

class ListTarget : public NEBView {
public:
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        const std::string& selector = message->get_selector();
        const Value data = message->get_data();
        if (selector == NEBListControl::SELECTOR_SELFOLD) {
            inputLog().push_back("t fold " + rowText(data.get("row").asObject<NEBListControlRow>()));
        } else if (selector == NEBListControl::SELECTOR_SORT) {
            inputLog().push_back("t sort " + data.get("sortOldIdx").asString() + ">" +
                                 data.get("sortNewIdx").asString());
        } else {
            inputLog().push_back("t " + selector);
        }
        return true;
    }
};

class ListWorld : public ControlWorld {
protected:
    ListWorld() {
        defineTestClass<ListTarget>("listTarget", "neb::test::ListTarget");
        listTheme = NEBObject::create<ToggleListTheme>();
    }

    // A second list of a test gets a stage of its own.
    std::shared_ptr<NEBListControl> startList(const std::string& attributes, const std::string& columns) {
        if (list) stage = aeris::Stage::create(1024, 768);
        startWith(
            "<listControlBar id=\"bar\" x=\"0\" y=\"20\" width=\"300\" height=\"20\" toolTip=\"Columns\"/>"
            "<listControl id=\"l\" x=\"0\" y=\"40\" width=\"300\" height=\"95\" target=\"t\" listBar=\"bar\" " +
            attributes + ">" + columns +
            "</listControl><listTarget id=\"t\" x=\"0\" y=\"300\" width=\"10\" height=\"10\"/>");
        list = object<NEBListControl>("l");
        bar = object<NEBListControlBar>("bar");
        return list;
    }
    // Top-level rows with these texts in the first column.
    std::vector<NEBListControlRowPtr> fill(std::initializer_list<const char*> texts,
                                           const NEBListControlRowPtr& parent = nullptr) {
        std::vector<NEBListControlRowPtr> made;
        for (const char* text : texts) {
            made.push_back(list->addRow(parent));
            made.back()->get_items()[0]->set_text(text);
        }
        refresh();
        return made;
    }
    void refresh() {
        list->calculateRows();
        list->updateDisplayRowList();
        list->updateScroll();
    }
    std::string shown() const {
        std::string out;
        for (const auto& row : list->visibleRows()) out += (out.empty() ? "" : " ") + rowText(row);
        return out;
    }
    std::string selected() const {
        std::vector<std::string> names;
        for (const auto& row : list->visibleRows())
            if (row->get_selected()) names.push_back(rowText(row));
        std::string out;
        for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
        return out;
    }
    // The middle of visible line r, in stage coordinates.
    static double lineY(int r) { return 40 + r * 19 + 9; }
    void click(int r, const aeris::InputModifiers& mods = {}, double x = 150) {
        stage->mouseDown(x, lineY(r), mods);
        stage->mouseUp(x, lineY(r), mods);
    }
    void key(std::uint32_t code, std::uint32_t charCode = 0, const aeris::InputModifiers& mods = {}) {
        stage->keyDown(code, charCode, mods);
        stage->keyUp(code, charCode, mods);
    }
    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& line : inputLog())
            if (line.rfind("t ", 0) == 0) out.push_back(line);
        return out;
    }

    std::shared_ptr<ToggleListTheme> listTheme;
    std::shared_ptr<NEBListControl> list;
    std::shared_ptr<NEBListControlBar> bar;
};

}  // namespace neb::test
