#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "aeris/display/Point.h"

namespace aeris {
class DisplayObject;
}

namespace neb {

class NEBObject;
class NEBTextFieldInterface;

// The framework's static helpers: building objects from UI XML in creation scopes and
// finding them by id, joining resource URLs, shortening texts, identifiers, angles and
// stopwatches.
//
// Creation scopes: startObjectFromXML opens one, createObjectFromXML builds an object
// (whose readXML may build its children in the same scope) and appends it after those
// children, endObjectFromXML runs postCreate on the scope's objects from the last
// appended to the first (so a parent before its children, a later sibling before an
// earlier one) and closes it. Scopes nest. Main thread only.
class NEBCoreUtils {
public:
    using ObjectList = std::vector<std::shared_ptr<NEBObject>>;
    // Asked before the registry with the element's local name and the element; an object
    // it answers is used, null falls through to the registry.
    using FactoryFunction = std::function<std::shared_ptr<NEBObject>(const std::string&, const aeris::XML&)>;

    static constexpr std::int32_t ALPHA_CHAR_CODES[16] = {48, 49, 50, 51, 52, 53, 54, 55,
                                                          56, 57, 65, 66, 67, 68, 69, 70};

    // The innermost open scope's objects; null when no scope is open.
    static std::shared_ptr<const ObjectList> get_currentObjList();
    static const FactoryFunction& get_factoryFunction();
    static void set_factoryFunction(FactoryFunction function);

    static void startObjectFromXML();
    // Builds the object for the element's local name inside the open scope: null, and
    // nothing appended, when no class is registered for the name. Raises the
    // null-reference error when no scope is open.
    static std::shared_ptr<NEBObject> createObjectFromXML(const aeris::XML& element);
    static void endObjectFromXML();
    // One scope around createObjectFromXML. When building raises, the scope is closed
    // without running postCreate and the error passes on.
    static std::shared_ptr<NEBObject> createObjectTree(const aeris::XML& element);
    // "" gives null; "targetChain" gives the chain dispatcher. Any other id is looked for
    // in the innermost scope only, the last appended object first (raises the
    // null-reference error when no scope is open).
    static std::shared_ptr<NEBObject> getObjectForID(const std::string& id);

    // Joins a base URL and a relative path: the first "LANGUAGE" and "THEME" of the path
    // become the framework's language and theme; a path beginning "http://", "https://"
    // or "ftp://" stands alone; otherwise it follows the base's folder, runs of "/"
    // collapse and each ".." takes the segment before it along (a leading one stays).
    static std::string concatURL(const std::string& base, const std::string& path);
    // Shortens the field's text with "..." until it fits `width` with a 5 pixel margin;
    // true when the text was changed.
    static bool truncateText(NEBTextFieldInterface& field, double width);
    // 36 characters, 8-4-4-4-12 upper-case hexadecimal digits, every digit drawn from
    // the system's cryptographically strong random source.
    static std::string createGUID();

    static double RAD(double degrees);
    static double DEG(double radians);
    // Rounds half up at the given number of decimals.
    static double round(double value, double decimals);
    // The direction of (x, y) in radians, between -pi/2 and 3pi/2.
    static double angleFromPoint(double x, double y);
    template <class P>
    static double angleFromPoint(const P& point) {
        return angleFromPoint(point.x, point.y);
    }

    // A stack of start times: start pushes, delta restarts the innermost, end pops. The
    // label is accepted and not used; nothing is printed.
    static void startStopwatch();
    static void deltaStopwatch(const std::string& label);
    static void endStopwatch();

    // The pointer in the target's coordinates: the touch cursor's tip when a touch cursor
    // exists (shown or not), else the system pointer.
    static aeris::Point getMousePos(const aeris::DisplayObject& target);
    // Shows or hides the system pointer; when a touch cursor exists it decides its own
    // visibility and is only asked to bring its sprite up to date.
    static void showMouse(bool show);

    // Milliseconds between the two clicks of a double click.
    static std::int32_t getDblClickTime() { return 300; }
};

}  // namespace neb
