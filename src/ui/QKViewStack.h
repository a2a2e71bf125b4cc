#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "ui/QKAView.h"
#include "ui/QKSlideHolds.h"

namespace ui {

// A GPU view that shows one of its subviews (chapters) at a time: the first visible one.
// A switch is made at once ("none") or by sliding ("left": the old chapter leaves to the
// left, the new enters from the right; "right" the other way, 200 ms, the incoming slide
// holding a busy level until it ends or the view stack goes). Each chapter keeps the
// focus view it had when it was left and gets it back on return. A request from the
// target earns no "viwSwitched" in return.
class QKViewStack : public QKAView {
public:
    static constexpr const char* DIRECTION_NONE = "none";
    static constexpr const char* DIRECTION_LEFT = "left";
    static constexpr const char* DIRECTION_RIGHT = "right";
    static constexpr const char* VIEWSTACK_VIEWSWITCHED_ANIMATED = "viwSwitchedAnimated";
    static constexpr const char* VIEWSTACK_SWITCHTOVIEW = "switchView";
    static constexpr const char* VIEWSTACK_VIEWSWITCHED = "viwSwitched";
    static constexpr bool VIEWSTACK_DO_MSG_TARGET = true;
    static constexpr bool VIEWSTACK_DONT_MSG_TARGET = false;
    static constexpr const char* SELECTOR_NEXT_CHAPTER = "nextChapter";
    static constexpr const char* SLIDE_OFF = "switchViewOff";
    static constexpr const char* SLIDE_ON = "switchViewOn";
    static constexpr const char* FORMER_FOCUS = "viewStackFormerFocusView";
    static constexpr int SLIDE_DURATION = 200;

    neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    bool get_enabled() const { return iEnabled; }
    void set_enabled(bool enabled) { iEnabled = enabled; }
    void set_direction(const std::string& direction) { iDirection = direction; }
    std::size_t get_chapterCount() const { return iSubviews.size(); }
    int get_currentChapterIndex() const;
    neb::NEBViewPtr get_currentChapterView() const;

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void deleteView() override;
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}

    // A chapter by id (any view below with that id), by index, or a subview itself.
    neb::NEBViewPtr getChapter(const aeris::Value& chapter) const;
    void switchToView(const aeris::Value& chapter, bool notify);
    void switchViewOn(const neb::NEBViewPtr& view);
    void switchViewOff(const neb::NEBViewPtr& view);
    bool sendMessage(const std::string& selector, bool isTest = false);

    std::string className() const override { return "QKViewStack"; }

private:
    std::string iDirection = DIRECTION_NONE;
    std::weak_ptr<neb::NEBObject> iTarget;
    bool iEnabled = true;
    QKSlideHolds iSlides;
};

}  // namespace ui
