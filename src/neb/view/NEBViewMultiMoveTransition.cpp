/*
 * Animates a whole list of views from one trigger. The command maps in the trigger's data are both
 * input and working storage: startTransition writes the start values into them, nextTick reads
 * them on each step, and stopTransition walks the same list to undo the locks and filters. The
 * list is fetched anew by each of these methods, so the trigger and its commands must stay in
 * place until the stop. Each view's own filters are parked in that view's data meanwhile.
 */
#include "neb/view/NEBViewMultiMoveTransition.h"

#include <string>

#include "aeris/display/BlurFilter.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NullReference.h"
#include "neb/view/NEBView.h"

namespace neb {

namespace {

std::shared_ptr<NEBView> commandView(const Value& command) { return command.get("view").asObject<NEBView>(); }

}  // namespace

// iFilters holds the same filter object as iBlurFilter, so a blur value set through iBlurFilter
// also shows in the list given to the sprites. It starts at 0, which means no blur until a moving
// command is ticked.
NEBViewMultiMoveTransition::NEBViewMultiMoveTransition() : iBlurFilter(std::make_shared<aeris::BlurFilter>(0, 0, 1)) {
    iFilters.push_back(iBlurFilter);
}

NEBViewMultiMoveTransition::~NEBViewMultiMoveTransition() = default;

void NEBViewMultiMoveTransition::construct(const aeris::XML& xml) {
    NEBTransition::construct(xml);
    iCanSkip = true;
    iMode = MODE_FADEIN;
}

// Falls back to the trigger when "target" is absent or is no NEBObject; without a trigger the
// result is null.
NEBObjectPtr NEBViewMultiMoveTransition::get_messageTarget() const {
    if (iTrigger) {
        if (auto target = iTrigger->get_data().get("target").asObject<NEBObject>()) return target;
    }
    return iTrigger;
}

// A missing or non-array "commands" gives an empty list, so the transition then runs without
// touching a view; a missing trigger throws.
Value NEBViewMultiMoveTransition::commands() const {
    if (!iTrigger) throwNullReference("NEBViewMultiMoveTransition.trigger");
    const Value list = iTrigger->get_data().get("commands");
    return list.isArray() ? list : Value::array();
}

void NEBViewMultiMoveTransition::startTransition(std::int32_t time) {
    const Value list = commands();
    // Every command is checked before any view is locked, so a bad list leaves no view
    // locked behind.
    for (const Value& command : list.items()) {
        if (!commandView(command)) throwNullReference("NEBViewMultiMoveTransition command view");
    }
    // The loop variable is a handle to the map in the trigger's data, so what is set here is what
    // nextTick reads later.
    for (Value command : list.items()) {
        auto view = commandView(command);
        auto sprite = view->get_displayObject();
        view->set_isLocked(true);
        // nextTick replaces the sprite's filter list with the blur, so the present filters are
        // kept here for stopTransition to put back.
        Value lastFilters = Value::array();
        for (const auto& filter : sprite->filters()) lastFilters.push(Value(filter));
        view->get_data().set("multiMoveLastFilters", lastFilters);
        command.set("startX", view->get_x());
        command.set("startY", view->get_y());
        command.set("startWidth", view->get_width());
        command.set("startHeight", view->get_height());
        command.set("startScaleX", sprite->scaleX());
        command.set("startScaleY", sprite->scaleY());
        const double xDelta = command.get("newX").asNumber() - view->get_x();
        const double yDelta = command.get("newY").asNumber() - view->get_y();
        command.set("xDelta", xDelta);
        command.set("yDelta", yDelta);
        // Scaling needs a target that is both given and different: with scaleX 1, a "newScaleX" of
        // 1 leaves the flag false and 1.5 sets it.
        command.set("animScaleX", command.has("newScaleX") && command.get("newScaleX").asNumber() != sprite->scaleX());
        command.set("animScaleY", command.has("newScaleY") && command.get("newScaleY").asNumber() != sprite->scaleY());
        command.set("movementX", xDelta != 0);
        command.set("movementY", yDelta != 0);
    }
    // The base class starts last, when every command already has the start values and flags that
    // nextTick depends on.
    NEBTransition::startTransition(time);
}

// Blends from the stored start, not from the current position, so rounding does not build up over
// the ticks. With startX 100, newX 300 and p 0.25, x is 100 * 0.75 + 300 * 0.25 = 150; at p 1 it
// is exactly newX.
void NEBViewMultiMoveTransition::nextTick(double p) {
    const double q = 1 - p;
    const Value list = commands();
    for (const Value& command : list.items()) {
        auto view = commandView(command);
        if (!view) continue;
        auto sprite = view->get_displayObject();
        auto number = [&](const char* key) { return command.get(key).asNumber(); };
        const double x = number("startX") * q + number("newX") * p;
        const double y = number("startY") * q + number("newY") * p;
        if (x != view->get_x() || y != view->get_y()) view->moveTo(x, y);
        const double w = number("startWidth") * q + number("newWidth") * p;
        const double h = number("startHeight") * q + number("newHeight") * p;
        if (w != view->get_width() || h != view->get_height()) view->sizeTo(w, h);
        if (command.get("animScaleX").asBool() || command.get("animScaleY").asBool()) {
            sprite->setScaleX(number("startScaleX") * q + number("newScaleX") * p);
            sprite->setScaleY(number("startScaleY") * q + number("newScaleY") * p);
        }
        const bool movementX = command.get("movementX").asBool();
        const bool movementY = command.get("movementY").asBool();
        if (movementX || movementY) {
            // A view going from (0, 50) to (200, 50) sets blurX only; one that merely changes size
            // or scale gets no filter at all.
            if (movementX) iBlurFilter->blurX = MOTION_BLUR;
            if (movementY) iBlurFilter->blurY = MOTION_BLUR;
            sprite->setFilters(iFilters);
        }
    }
}

void NEBViewMultiMoveTransition::stopTransition() {
    NEBTransition::stopTransition();
    const Value list = commands();
    for (const Value& command : list.items()) {
        auto view = commandView(command);
        if (!view) continue;
        view->set_isLocked(false);
        Value data = view->get_data();
        std::vector<std::shared_ptr<aeris::BitmapFilter>> filters;
        for (const Value& filter : data.get("multiMoveLastFilters").items()) {
            if (auto object = filter.asObject<aeris::BitmapFilter>()) filters.push_back(object);
        }
        view->get_displayObject()->setFilters(filters);
        // Clearing the entry drops the view data's hold on the saved filters.
        data.set("multiMoveLastFilters", Value(nullptr));
    }
}

}  // namespace neb
