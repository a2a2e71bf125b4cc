/*
 * Picks the receiver for typed text and sends it there as one event, returning the dispatch
 * result.
 */
#include "aeris/text/TextInput.h"

#include "aeris/display/InteractiveObject.h"
#include "aeris/display/Stage.h"
#include "aeris/text/TextEvent.h"

namespace aeris {

bool sendTextInput(const std::shared_ptr<Stage>& stage, const std::string& text) {
    // Having nothing to send counts as not prevented.
    if (!stage || text.empty()) return true;
    std::shared_ptr<InteractiveObject> target = stage->focus();
    // A focused object that is not on this stage is passed over.
    if (!target || target->stage() != stage) target = stage;
    return target->dispatchEvent(std::make_shared<TextEvent>(TextEvent::TEXT_INPUT, true, true, text));
}

}  // namespace aeris
