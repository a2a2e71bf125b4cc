#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/core/EventDispatcher.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

class Stage;

// A web page shown over the stage. There is no web engine on this runtime, so
// isSupported() is false and nothing is ever drawn in the view port. loadURL hands http
// and https pages to the system browser (navigateToURL) and, on a later turn of the main
// loop, sends COMPLETE when the browser took the page, or ErrorEvent.ERROR with the reason
// when the URL may not be handed over (another scheme, control characters) or the hand-
// over failed (the opener program could not be started); location() is then the page
// handed over. Whether the browser then shows the page cannot be known here. loadString cannot show anything
// and ends with ERROR. A disposed view loads nothing. Main thread only; held by
// std::shared_ptr.
class StageWebView : public EventDispatcher {
public:
    static bool isSupported() { return false; }

    explicit StageWebView(bool useNative = false) { (void)useNative; }
    ~StageWebView() override;

    std::shared_ptr<Stage> stage() const { return stage_.lock(); }
    void setStage(const std::shared_ptr<Stage>& stage) { stage_ = stage; }
    const Rectangle& viewPort() const { return viewPort_; }
    // A view port of negative size is RangeError 2006.
    void setViewPort(const Rectangle& r);

    void loadURL(const std::string& url);
    void loadString(const std::string& text, const std::string& mimeType = "text/html");
    // Ends a hand-over not reported yet: no event follows.
    void stop();
    void reload() {}
    void historyBack() {}
    void historyForward() {}
    bool isHistoryBackEnabled() const { return false; }
    bool isHistoryForwardEnabled() const { return false; }
    const std::string& location() const { return location_; }
    std::string title() const { return ""; }
    void assignFocus(const std::string& direction = "none") { (void)direction; }
    void dispose();

    std::string className() const override { return "StageWebView"; }

private:
    void reportLater(std::shared_ptr<Event> event);

    std::weak_ptr<Stage> stage_;
    Rectangle viewPort_;
    std::string location_;
    uint64_t pending_ = 0;
    bool disposed_ = false;
};

}  // namespace aeris
