#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/Object.h"

namespace aeris {

class EventDispatcher;

// An event travelling through EventDispatcher::dispatchEvent. Events are created with
// std::make_shared and handed around as std::shared_ptr<Event>; subclasses add their own
// fields and override clone() and className().
//
// target and currentTarget are held weakly: a listener may keep an event as long as it
// likes without keeping the objects it names alive. They are null for a dispatcher that
// is not owned by a std::shared_ptr.
//
// Main thread only, like everything else in the runtime except MainLoop::post.
class Event : public Object {
public:
    static constexpr const char* ACTIVATE = "activate";
    static constexpr const char* ADDED = "added";
    static constexpr const char* ADDED_TO_STAGE = "addedToStage";
    static constexpr const char* CANCEL = "cancel";
    static constexpr const char* CHANGE = "change";
    static constexpr const char* CLEAR = "clear";
    static constexpr const char* CLOSE = "close";
    static constexpr const char* CLOSING = "closing";
    static constexpr const char* COMPLETE = "complete";
    static constexpr const char* CONNECT = "connect";
    static constexpr const char* CONTEXT3D_CREATE = "context3DCreate";
    static constexpr const char* COPY = "copy";
    static constexpr const char* CUT = "cut";
    static constexpr const char* DEACTIVATE = "deactivate";
    static constexpr const char* DISPLAYING = "displaying";
    static constexpr const char* ENTER_FRAME = "enterFrame";
    static constexpr const char* EXIT_FRAME = "exitFrame";
    static constexpr const char* EXITING = "exiting";
    static constexpr const char* FRAME_CONSTRUCTED = "frameConstructed";
    static constexpr const char* FULLSCREEN = "fullScreen";
    static constexpr const char* INIT = "init";
    static constexpr const char* LOCATION_CHANGE = "locationChange";
    static constexpr const char* MOUSE_LEAVE = "mouseLeave";
    static constexpr const char* NETWORK_CHANGE = "networkChange";
    static constexpr const char* OPEN = "open";
    static constexpr const char* PASTE = "paste";
    static constexpr const char* PREPARING = "preparing";
    static constexpr const char* REMOVED = "removed";
    static constexpr const char* REMOVED_FROM_STAGE = "removedFromStage";
    static constexpr const char* RENDER = "render";
    static constexpr const char* RESIZE = "resize";
    static constexpr const char* SCROLL = "scroll";
    static constexpr const char* SELECT = "select";
    static constexpr const char* SELECT_ALL = "selectAll";
    static constexpr const char* SOUND_COMPLETE = "soundComplete";
    static constexpr const char* UNLOAD = "unload";
    static constexpr const char* USER_IDLE = "userIdle";
    static constexpr const char* USER_PRESENT = "userPresent";

    explicit Event(std::string type, bool bubbles = false, bool cancelable = false);
    // A copy carries type, flags and a subclass's fields, never the dispatch state
    // (target, phase, stopped or prevented), so clone() can be written as
    // `return std::make_shared<MyEvent>(*this);`.
    Event(const Event& other);
    Event& operator=(const Event&) = delete;

    const std::string& type() const { return type_; }
    bool bubbles() const { return bubbles_; }
    bool cancelable() const { return cancelable_; }
    int eventPhase() const { return eventPhase_; }

    std::shared_ptr<Object> target() const { return target_.lock(); }
    std::shared_ptr<Object> currentTarget() const { return currentTarget_.lock(); }
    template <class T>
    std::shared_ptr<T> targetAs() const {
        return std::dynamic_pointer_cast<T>(target());
    }
    template <class T>
    std::shared_ptr<T> currentTargetAs() const {
        return std::dynamic_pointer_cast<T>(currentTarget());
    }

    // Does nothing unless the event is cancelable.
    void preventDefault();
    bool isDefaultPrevented() const { return defaultPrevented_; }
    // Stops the flow after the current object's listeners have all run.
    void stopPropagation();
    // Stops the flow at once: no further listener runs, not even on this object.
    void stopImmediatePropagation();

    // A fresh copy to dispatch again; dispatchEvent makes one by itself when handed an
    // event that has already been dispatched.
    virtual std::shared_ptr<Event> clone() const;

    std::string className() const override { return "Event"; }
    // [Event type="complete" bubbles=false cancelable=false eventPhase=2]
    std::string toString() const override;

protected:
    // Builds "[ClassName type=\"...\" bubbles=... cancelable=... eventPhase=... k=v ...]";
    // values of `extra` are written as given (quote text yourself).
    std::string formatToString(const std::string& name,
                               const std::vector<std::pair<std::string, std::string>>& extra = {}) const;

private:
    friend class EventDispatcher;

    std::string type_;
    bool bubbles_;
    bool cancelable_;

    int eventPhase_ = 0;
    std::weak_ptr<Object> target_;
    std::weak_ptr<Object> currentTarget_;
    bool dispatched_ = false;
    bool defaultPrevented_ = false;
    bool propagationStopped_ = false;
    bool immediatePropagationStopped_ = false;
};

using EventPtr = std::shared_ptr<Event>;

}  // namespace aeris
