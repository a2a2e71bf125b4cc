#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/window/Window.h"

namespace aeris {

// Synthetic input for a window (tests, headless runs): each call builds the window
// system's event and hands it to Window::handleEvent, the path real events take.
// Coordinates are window points; key codes are SDL's (SDLK_a, SDLK_RETURN ...).
// Modifier keys pressed through the injector stay held until released.
class InputInjector {
public:
    explicit InputInjector(std::shared_ptr<Window> window);

    void mouseMove(double x, double y);
    // button: 1 left, 2 middle, 3 right.
    void mouseDown(double x, double y, int button = 1);
    void mouseUp(double x, double y, int button = 1);
    void click(double x, double y, int button = 1);
    // Wheel notches; positive y is away from the user.
    void wheel(int y, int x = 0);

    void keyDown(int32_t sdlKey, uint16_t sdlMod = 0, int32_t scancode = 0, bool repeat = false);
    void keyUp(int32_t sdlKey, uint16_t sdlMod = 0, int32_t scancode = 0);
    void pressKey(int32_t sdlKey, uint16_t sdlMod = 0);
    // Typed text, UTF-8, delivered in pieces the window system's size.
    void typeText(const std::string& utf8);

    void touchBegin(int64_t finger, double x, double y, double pressure = 1, const Window::ContactExtras& extras = {});
    void touchMove(int64_t finger, double x, double y, double pressure = 1);
    void touchEnd(int64_t finger, double x, double y, double pressure = 0);

    void focus(bool gained);
    // The window system's reports of the window shown, hidden, minimised and restored.
    void shown(bool visible);
    void minimized(bool minimized);
    void resize(int pointWidth, int pointHeight);
    void expose();
    void quit();
    // The window system's request to close the window.
    void closeWindow();
    // A drop from another program: its begin, each file or text, its completion.
    void dropBegin();
    void dropFile(const std::string& path);
    void dropText(const std::string& text);
    void dropComplete();

    // The touch device the injected contacts come from.
    static constexpr int64_t kTouchDevice = 0x7fff0001;

private:
    uint16_t modsWith(uint16_t extra) const;
    void mouseButton(double x, double y, int button, bool pressed);
    void finger(uint32_t type, int64_t finger, double x, double y, double pressure);
    void windowEvent(uint8_t which, int data1 = 0, int data2 = 0);
    void drop(uint32_t type, const std::string* data);

    std::shared_ptr<Window> window_;
    uint16_t held_ = 0;
    double lastX_ = 0;
    double lastY_ = 0;
};

}  // namespace aeris
