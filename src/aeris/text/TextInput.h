#pragma once

#include <memory>
#include <string>

namespace aeris {

class Stage;

// Typed text entering the stage (the window's text input, an on-screen keyboard, tests):
// TextEvent.TEXT_INPUT goes to the object with the keyboard focus (the stage without
// one), bubbling and cancelable; an input TextField with the focus then inserts it.
// False when a listener prevented it.
bool sendTextInput(const std::shared_ptr<Stage>& stage, const std::string& text);

}  // namespace aeris
