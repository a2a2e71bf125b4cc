#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "neb/view/NEBView.h"
#include "tutorial/QKTipPosition.h"

namespace tutorial {

// One entry of the id map "tutorialidmap": the name steps and coach marks use, what it
// points at (`type`, one of the TIP_TYPE_ values) and the view, tool, panel or fixed
// point (`objectID`), with a row or cell index.
struct QKTutorialIDEntry {
    std::string type;
    std::string objectID;
    std::string name;
    double index = 0;
};

// Tip placement by interface name. Names resolve through the id map to a point of the
// application's content view (QKTutorialHost::contentView), a placement code and the
// target's size; a name that does not resolve gives POS_ERROR at the view's centre.
// Main thread only.
class QKTutorial {
public:
    static constexpr int POS_ERROR = 0;
    static constexpr int POS_CENTER = 5;
    static constexpr int POS_TOP = 6;
    static constexpr int POS_LEFT = 7;
    static constexpr int POS_BOTTOM = 8;
    static constexpr int POS_RIGHT = 9;
    static constexpr int POS_OCTANT_TO_N = 10;
    static constexpr int POS_OCTANT_TO_NE = 11;
    static constexpr int POS_OCTANT_TO_E = 12;
    static constexpr int POS_OCTANT_TO_SE = 13;
    static constexpr int POS_OCTANT_TO_S = 14;
    static constexpr int POS_OCTANT_TO_SW = 15;
    static constexpr int POS_OCTANT_TO_W = 16;
    static constexpr int POS_OCTANT_TO_NW = 17;
    static constexpr int POS_OCTANT_TO_CENTER = 18;
    static constexpr int POS_OCTANT_TO_NONE = 19;

    static constexpr const char* TIP_TYPE_VIEW = "view";
    static constexpr const char* TIP_TYPE_TOOL = "tool";
    static constexpr const char* TIP_TYPE_LIST = "list";
    static constexpr const char* TIP_TYPE_GRID = "grid";
    static constexpr const char* TIP_TYPE_POSITION = "position";
    static constexpr const char* TIP_TYPE_CURRENT_LAYER = "layer";
    static constexpr const char* TIP_TYPE_CTRL_BAR = "controlBar";

    // Reads "tutorialidmap" on the first call only; a later entry of a name hides an
    // earlier one in the look-up, both stay in the list.
    static void setupIDMap();
    static const QKTutorialIDEntry* getInfoForName(const std::string& name);
    static const std::vector<QKTutorialIDEntry>& idMap() { return cIDMap; }
    static QKTipPosition getPositionForName(const std::string& name);
    // The side of the screen the target lies on (by thirds: a centre at W/3 is left, at
    // 2W/3 right), the record's position moved to the target's edge facing the middle.
    static int getOctant(QKTipPosition& record, double width, double height, const aeris::Point& size);
    static void resetForTesting();

private:
    static inline bool cIDMapRead = false;
    static inline std::vector<QKTutorialIDEntry> cIDMap;
    static inline std::map<std::string, QKTutorialIDEntry> cIDHash;
};

}  // namespace tutorial
