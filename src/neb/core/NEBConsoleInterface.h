#pragma once

#include <string>

namespace neb {

// What the debug handler needs of the text console view: appending text, emptying it,
// and opening the window that holds it. The console view implements it.
class NEBConsoleInterface {
public:
    virtual ~NEBConsoleInterface() = default;

    virtual void appendText(const std::string& text) = 0;
    virtual void clearText() = 0;
    // Opens the console's window (nothing when it is in none).
    virtual void openConsoleWindow() = 0;
};

}  // namespace neb
