#pragma once

#include <memory>
#include <string>

#include "aeris/core/EventDispatcher.h"
#include "aeris/display/Rectangle.h"

struct SDL_Window;

namespace aeris {

class Stage;

// Display states of a native window.
struct NativeWindowDisplayState {
    static constexpr const char* NORMAL = "normal";
    static constexpr const char* MAXIMIZED = "maximized";
    static constexpr const char* MINIMIZED = "minimized";
};

// How urgently a window asks for the user's attention.
struct NotificationType {
    static constexpr const char* INFORMATIONAL = "informational";
    static constexpr const char* CRITICAL = "critical";
};

// The desktop window a stage is shown in (forStage; none when the stage runs headless).
// Bounds are in desktop coordinates, the window's content area. A close request of the
// window system sends CLOSING (cancelable); when nothing cancels it the application is
// asked to exit, as a quit request does.
//
// This desktop offers no window menus and no transparent windows; attention is asked
// through the window system's urgency hint.
//
// Main thread only; a closed window answers its last bounds and ignores the setters.
class NativeWindow : public EventDispatcher {
public:
    static constexpr const char* CLOSING = "closing";

    static bool supportsMenu() { return false; }
    static bool supportsNotification() { return true; }
    static bool supportsTransparency() { return false; }

    // The window showing the stage, or null.
    static std::shared_ptr<NativeWindow> forStage(const std::shared_ptr<Stage>& stage);

    NativeWindow(SDL_Window* window, const std::shared_ptr<Stage>& stage);
    ~NativeWindow() override;

    bool closed() const { return window_ == nullptr; }
    double x() const { return bounds().x; }
    double y() const { return bounds().y; }
    double width() const { return bounds().width; }
    double height() const { return bounds().height; }
    Rectangle bounds() const;
    void setX(double x);
    void setY(double y);
    void setWidth(double width);
    void setHeight(double height);
    void setBounds(const Rectangle& bounds);
    // One of NativeWindowDisplayState.
    std::string displayState() const;
    void maximize();
    void minimize();
    void restore();
    // Brings the window to the front and gives it the keyboard.
    void activate();
    // Asks for attention until the window is activated (NotificationType).
    void notifyUser(const std::string& type);

    std::string className() const override { return "NativeWindow"; }

private:
    friend class Window;
    // The window showing the stage from now on.
    static std::shared_ptr<NativeWindow> attach(SDL_Window* window, const std::shared_ptr<Stage>& stage);
    // The window system's window is gone.
    void detach();

    SDL_Window* window_;
    std::weak_ptr<Stage> stage_;
    Rectangle last_;
};

}  // namespace aeris
