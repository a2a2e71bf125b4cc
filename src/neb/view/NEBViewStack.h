#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/view/NEBView.h"

namespace neb {

class NEBControlMessage;

// A view that shows one of its subviews (chapters) at a time. It switches on request
// ("switchView" with the chapter index in the message data's "value", "nextChapter", or
// switchToView), shows the new chapter with the registered transition
// "viewstacktransition" when there is one, remembers per chapter the view that had the
// window's focus when the chapter was left, and tells its target "viwSwitched" (the
// target reads currentChapterIndex from the sender).
//
// The target is named by the element's "target" attribute and held weakly.
class NEBViewStack : public NEBView {
public:
    static constexpr const char* VIEWSTACK_SWITCHTOVIEW = "switchView";
    static constexpr const char* VIEWSTACK_VIEWSWITCHED = "viwSwitched";
    static constexpr const char* VIEWSTACK_NEXTCHAPTER = "nextChapter";
    static constexpr bool VIEWSTACK_DO_MSG_TARGET = true;
    static constexpr bool VIEWSTACK_DONT_MSG_TARGET = false;
    static constexpr const char* TRANSITION_NAME = "viewstacktransition";
    static constexpr const char* FORMER_FOCUS_KEY = "viewStackFormerFocusView";

    NEBViewStack();
    ~NEBViewStack() override;

    virtual NEBObjectPtr get_target() const { return iTarget.lock(); }
    virtual void set_target(const NEBObjectPtr& target) { iTarget = target; }
    // Kept for the stack's users; the stack itself does not consult it.
    virtual bool get_enabled() const { return iEnabled; }
    virtual void set_enabled(bool enabled) { iEnabled = enabled; }

    // A chapter reference: an id (searched in the whole stack), a subview index, or a
    // subview. Anything else switches nothing.
    virtual void switchToView(const Value& chapter, bool notifyTarget);
    virtual std::int32_t get_chapterCount() const;
    // The first visible subview and its index; null / -1 when none is visible.
    virtual std::int32_t get_currentChapterIndex() const;
    virtual NEBViewPtr get_currentChapterView() const;
    virtual NEBViewPtr getChapter(const Value& chapter);
    virtual void setupMessage(const std::shared_ptr<NEBControlMessage>& message);
    // Sends a control message straight to the target; false without one.
    virtual bool sendMessage(const std::string& selector, bool isTest = false);

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    // A chapter added while another is shown is hidden.
    void addSubview(const ViewPtr& view) override;
    void resizeView(double width, double height) override;

protected:
    // The old chapter is hidden at once, never animated out.
    virtual void switchViewOff(const NEBViewPtr& view, std::int32_t fromIndex, std::int32_t toIndex);
    virtual void switchViewOn(const NEBViewPtr& view, std::int32_t fromIndex, std::int32_t toIndex);
    std::int32_t indexOf(const NEBViewPtr& view) const;

    std::weak_ptr<NEBObject> iTarget;
    bool iEnabled = true;
    bool iHasOneVisibleChapter = false;
};

using NEBViewStackPtr = std::shared_ptr<NEBViewStack>;

}  // namespace neb
