#pragma once

#include <memory>
#include <string>

namespace aeris {

class Clipboard;
class InteractiveObject;
class Stage;

// The operating system's drags over the window. The window system reports a drop only
// (its begin, each file and text, its completion), so a drag here is: "nativeDragEnter"
// at the begin, the files (as a File list) and texts gathered on the drag's clipboard,
// then at the completion "nativeDragOver" with all the data and "nativeDragDrop" when a
// target accepted the drag during its enter or over event ("nativeDragExit" when none
// did). Every event is sent to the stage at the pointer's last position. Data that comes
// without a begin starts a drag of its own.
//
// Class-wide; main thread only.
class NativeDragManager {
public:
    static bool isSupported() { return true; }
    // Whether a drag is over the window now.
    static bool isDragging() { return cDragging; }
    // Declares the object a drop target of the current drag (enter and over handlers).
    static void acceptDragDrop(const std::shared_ptr<InteractiveObject>& target);
    // The action a target chose ("none" at each drag's begin); the last drag's stays.
    static const std::string& dropAction() { return cDropAction; }
    static void setDropAction(const std::string& action) { cDropAction = action; }

    // The window's drop events.
    static void dropBegin(const std::shared_ptr<Stage>& stage);
    static void dropFile(const std::shared_ptr<Stage>& stage, const std::string& path);
    static void dropText(const std::shared_ptr<Stage>& stage, const std::string& text);
    static void dropComplete(const std::shared_ptr<Stage>& stage);

    static void resetForTesting();

private:
    static void send(const std::shared_ptr<Stage>& stage, const char* type);

    static inline bool cDragging = false;
    static inline bool cAccepted = false;
    static inline std::string cDropAction = "none";
    static inline std::shared_ptr<Clipboard> cClipboard;
};

}  // namespace aeris
