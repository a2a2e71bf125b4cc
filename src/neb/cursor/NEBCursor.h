#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace aeris {
class DisplayObject;
class DisplayObjectContainer;
}  // namespace aeris

namespace neb {

// The registry of the framework's own pointer cursors: display objects registered under
// cursor ids, one of which at a time is shown in the cursor layer at the pointer while
// the system pointer is hidden. The shown cursor is the top of the cursor stack (pushed
// by temporary states: busy, dragging) or, with an empty stack, the current cursor (set
// for what lies under the pointer). The empty id, and an id without a registration, show
// the system pointer. A cursor's origin is its hot spot.
//
// Everything is class-wide; main thread only.
class NEBCursor {
public:
    static constexpr const char* CURSOR_NONE = "";
    static constexpr const char* CURSOR_WAIT = "waitCursor";
    static constexpr const char* CURSOR_SPLITSIZEH = "splitSizeHCursor";
    static constexpr const char* CURSOR_SPLITSIZEV = "splitSizeVCursor";
    static constexpr const char* CURSOR_CROSS = "crossCursor";
    static constexpr const char* CURSOR_BEAM = "beamCursor";
    static constexpr const char* CURSOR_DRAG = "dragCursor";
    static constexpr const char* CURSOR_DRAG_NONE = "dragCursorNone";
    static constexpr const char* CURSOR_DRAG_COPY = "dragCursorCopy";
    static constexpr const char* CURSOR_DRAG_LINK = "dragCursorLink";

    using DisplayPtr = std::shared_ptr<aeris::DisplayObject>;
    using LayerPtr = std::shared_ptr<aeris::DisplayObjectContainer>;

    // Cursor id to its display object; an unregistered id maps to null.
    static const std::map<std::string, DisplayPtr>& get_cursorList() { return cCursorList; }
    static LayerPtr get_cursorLayer() { return cCursorLayer; }
    static void set_cursorLayer(const LayerPtr& layer) { cCursorLayer = layer; }
    static const std::string& get_currentCursorID() { return cCurrentCursorID; }
    static const std::vector<std::string>& get_cursorStack() { return cCursorStack; }
    // The display object shown now, or null.
    static DisplayPtr get_cursorClip() { return cCursorClip; }

    // Registers the image of the image resource (its movie clip when it has one) under
    // the id; the null-reference error when the resource gives no image.
    static void registerCursor(const std::string& id, const std::string& resourceId);
    // Stores the object under the id (replacing an earlier one), inert and hidden.
    static void registerCursorImage(const std::string& id, const DisplayPtr& display);
    static void unregisterCursor(const std::string& id);
    // Shows the id in the layer (the null-reference error when a registered cursor is to
    // be shown without a layer); the system pointer shows for "" and unregistered ids.
    static void setCursorDisplay(const std::string& id);
    static void removeCursorDisplay();
    // Makes the id the current cursor; with a non-empty stack it shows once the stack
    // empties. The flag has no effect.
    static void setCursor(const std::string& id, bool unused = false);
    static void push(const std::string& id);
    // An empty stack stays empty and shows the current cursor.
    static void pop();
    // Moves the shown cursor to the pointer.
    static void updateCursor();

    // Forgets registrations, layer, current id and stack (tests).
    static void resetForTesting();

private:
    static inline std::map<std::string, DisplayPtr> cCursorList;
    static inline LayerPtr cCursorLayer;
    static inline std::string cCurrentCursorID;
    static inline DisplayPtr cCursorClip;
    static inline std::vector<std::string> cCursorStack;
};

}  // namespace neb
