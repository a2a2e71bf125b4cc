#pragma once

#include <cstdint>
#include <memory>

#include "aeris/display/Rectangle.h"
#include "neb/transition/NEBTransition.h"

namespace neb {

class NEBView;

// Moves and sizes the trigger view from the start rectangle to the end rectangle
// (superview coordinates). The mode is not used.
class NEBViewRectTransition : public NEBTransition {
public:
    NEBViewRectTransition();
    ~NEBViewRectTransition() override;

    virtual const aeris::Rectangle& get_startRectangle() const { return iStartRect; }
    virtual void set_startRectangle(const aeris::Rectangle& rect) { iStartRect = rect; }
    virtual const aeris::Rectangle& get_endRectangle() const { return iEndRect; }
    virtual void set_endRectangle(const aeris::Rectangle& rect) { iEndRect = rect; }
    // The trigger view's current position and size become the start / end rectangle.
    virtual void setStartFromTrigger();
    virtual void setEndFromTrigger();

    void copyTo(const std::shared_ptr<NEBTransition>& target) override;
    void startTransition(std::int32_t time) override;
    void nextTick(double progress) override;
    void stopTransition() override;

protected:
    void construct(const aeris::XML& xml) override;
    std::shared_ptr<NEBView> requireTriggerView() const;
    aeris::Rectangle triggerRect() const;

    aeris::Rectangle iStartRect;
    aeris::Rectangle iEndRect;
};

}  // namespace neb
