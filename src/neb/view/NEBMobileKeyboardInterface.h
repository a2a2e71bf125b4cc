#pragma once

#include <memory>
#include <string>

namespace neb {

class NEBObject;
class NEBWindow;

// What input routing needs of the on-screen keyboard: while one is up, only the window
// that shows it (and the workspace) takes presses and touches. The composite views'
// keyboard module implements it and sets itself as the instance while it exists.
class NEBMobileKeyboardInterface {
public:
    virtual ~NEBMobileKeyboardInterface() = default;

    // The window that shows the keyboard's view; null when it has none.
    virtual std::shared_ptr<NEBWindow> getKeyboardWindow() = 0;
    // The text as the user left it (what "NEBMobileKeyboardTextChange" hands back).
    virtual std::string get_keyboardText() const { return {}; }

    // The keyboard module while it exists, else null.
    static std::shared_ptr<NEBMobileKeyboardInterface> get_instance() { return cInstance; }
    static void set_instance(const std::shared_ptr<NEBMobileKeyboardInterface>& keyboard) { cInstance = keyboard; }
    static bool get_active() { return cInstance != nullptr; }

    // Opens a keyboard for a text and the target that gets it back; a password text is
    // masked and kept nowhere else. Installed by the keyboard's module class; without it
    // no keyboard opens.
    using EditText = void (*)(const std::string& text, const std::shared_ptr<NEBObject>& target, bool password);
    static EditText get_editText() { return cEditText; }
    static void set_editText(EditText editText) { cEditText = editText; }

private:
    static inline std::shared_ptr<NEBMobileKeyboardInterface> cInstance;
    static inline EditText cEditText = nullptr;
};

}  // namespace neb
