#pragma once

// A console on a started workspace with the real stage: press, move and release go
// through the framework's listeners to it, on the virtual clock.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../controls/ControlTestSupport.h"
#include "neb/composite2/NEBComposite2Classes.h"
#include "neb/composite2/NEBConsole.h"

namespace neb::test {

class ConsoleWorld : public ControlWorld {
protected:
    static constexpr double kLeft = 20;
    static constexpr double kTop = 20;

    ConsoleWorld() { NEBComposite2Classes::define(); }

    // The console "c" at (20, 20), 300 x 100, unless other attributes say otherwise.
    std::shared_ptr<NEBConsole> startConsole(const std::string& attributes = "") {
        startWith("<console id=\"c\" x=\"20\" y=\"20\" width=\"300\" height=\"100\" " + attributes + "/>");
        console = object<NEBConsole>("c");
        return console;
    }

    using Records = std::vector<std::pair<int, int>>;
    Records records() const {
        Records out;
        for (const auto& info : console->get_paragraphInfos()) out.emplace_back(info.charPos, info.charLength);
        return out;
    }
    // The stage point over the middle of the character at `offset`.
    aeris::Point pointAt(std::int32_t offset) {
        const auto r = console->getCharBoundsForOffset(offset);
        const auto next = console->getCharBoundsForOffset(offset + 1);
        const double x = next && next->y == r->y ? (r->x + next->x) / 2 : r->x + 1;
        return aeris::Point(kLeft + x, kTop + r->y + r->height / 2);
    }
    void click(const aeris::Point& p, bool shift = false) {
        aeris::InputModifiers mods;
        mods.shift = shift;
        stage->mouseDown(p.x, p.y, mods);
        stage->mouseUp(p.x, p.y, mods);
    }
    std::pair<int, int> selection() const { return {console->get_selectionStart(), console->get_selectionEnd()}; }

    std::shared_ptr<NEBConsole> console;
};

}  // namespace neb::test
