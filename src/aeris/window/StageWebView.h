#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aeris/core/EventDispatcher.h"
#include "aeris/display/Rectangle.h"

namespace aeris {

class Stage;

// What loads and draws the pages of one StageWebView: an embedded browser over the
// stage's window (aeris/webkit installs one). Its calls to the view come on the main
// thread, from the main loop.
class WebEngine {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // Before the page at `url` is asked for (a link, a form, a redirect): false keeps
        // the view where it is. The address the program asked for itself is not reported.
        virtual bool locationChanging(const std::string& url) = 0;
        // The view now shows `url`.
        virtual void locationChanged(const std::string& url) = 0;
        virtual void loaded() = 0;
        // The engine has sent its request for the page (its own processes are up): the
        // host's time to answer runs from here, not from a start of the engine's.
        virtual void asked() {}
        // The page's host has begun to answer (its headers came); the page may still stall.
        virtual void answered() {}
        // A move that went ends with no load: within the page (its own part), or its answer
        // refused (a file to keep); the page shown stays.
        virtual void stayed() {}
        // A load that failed; a stopped or refused one is not reported.
        virtual void failed(const std::string& text) = 0;
        // What a page asked of the engine at `url` and did not get (a file written, a
        // permission, a window of its own): the page stays as it was.
        virtual void refused(const std::string& what, const std::string& url) = 0;
    };
    virtual ~WebEngine() = default;

    virtual void loadURL(const std::string& url) = 0;
    virtual void loadString(const std::string& text, const std::string& mimeType) = 0;
    virtual void stop() = 0;
    // Shown at `viewPort` (stage pixels) over the stage's window, moving with it; no
    // stage, or a stage without a window, hides it (it goes on loading).
    virtual void place(const std::shared_ptr<Stage>& stage, const Rectangle& viewPort) = 0;
    virtual std::string location() const = 0;
    virtual std::string title() const = 0;
    virtual void reload() = 0;
    virtual void historyBack() = 0;
    virtual void historyForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void assignFocus() = 0;
};

// A web page shown over the stage, at viewPort() in stage coordinates while it has a
// stage. With a web engine installed (setEngine) and able to show pages (a display to draw
// on), the engine loads and shows it: LocationChangeEvent.LOCATION_CHANGING before each
// move to another address (cancelable: preventDefault stays), LOCATION_CHANGE once there,
// COMPLETE when a page has loaded, ErrorEvent.ERROR with the reason when it could not;
// location() is the address shown. An engine's event may come while the program's own
// call runs (a stop inside a LOCATION_CHANGING listener ends that move).
//
// Without one (isSupported() false: no engine, or no display) loadURL hands http and
// https pages to the system browser (navigateToURL) and, on a later turn of the main
// loop, sends COMPLETE when the browser took the page, or ERROR with the reason when the
// URL may not be handed over (another scheme, control characters) or the hand-over
// failed; location() is then the page handed over, and whether the browser shows it
// cannot be known. loadString then ends with ERROR. A disposed view loads nothing. Main
// thread only; held by std::shared_ptr.
class StageWebView : public EventDispatcher {
public:
    // How an ERROR's text begins when nothing answered at the page's address (no such
    // host, no way there, or its port closed).
    static constexpr const char* UNREACHABLE = "the page's host cannot be reached";
    // The event (an Event) sent when the engine has sent its request for the page.
    static constexpr const char* ASKED = "webViewAsked";
    // ... when the host of the page being loaded has begun to answer.
    static constexpr const char* ANSWERED = "webViewAnswered";
    // ... when a move ended with no load and the page shown stays (no COMPLETE comes).
    static constexpr const char* STAYED = "webViewStayed";
    // How it begins when the page's certificate is not trusted for its host.
    static constexpr const char* UNTRUSTED = "the page's certificate is not trusted";
    // ... when the page's web process ended under it (the page is then drawn but dead).
    static constexpr const char* PROCESS_ENDED = "the page's web process ended";
    // ... when the page is larger than a view may hold.
    static constexpr const char* TOO_LARGE = "the page is too large to show";
    // ... when the page moved to an address of a kind no view shows (tel:, sms:, another
    // program's scheme).
    static constexpr const char* CANNOT_FOLLOW = "the link cannot be followed in the view";
    // The most a page's document may declare of itself, and the memory its web process may
    // use (it is ended past that).
    static constexpr std::uint64_t MAX_PAGE_BYTES = 16 << 20;
    static constexpr unsigned MAX_PAGE_MEGABYTES_IN_MEMORY = 1536;
    struct EngineMaker {
        // Whether pages can be shown now (asked at each view's making).
        std::function<bool()> available;
        std::function<std::unique_ptr<WebEngine>(WebEngine::Client&)> make;
    };
    // Installs the web engine of the views made from now on; an empty maker removes it.
    static void setEngine(EngineMaker maker);
    static bool isSupported();

    explicit StageWebView(bool useNative = false);
    ~StageWebView() override;

    std::shared_ptr<Stage> stage() const { return stage_.lock(); }
    void setStage(const std::shared_ptr<Stage>& stage);
    const Rectangle& viewPort() const { return viewPort_; }
    // A view port of negative size is RangeError 2006.
    void setViewPort(const Rectangle& r);

    void loadURL(const std::string& url);
    void loadString(const std::string& text, const std::string& mimeType = "text/html");
    // Ends the load under way: no event of it follows.
    void stop();
    void reload();
    void historyBack();
    void historyForward();
    bool isHistoryBackEnabled() const;
    bool isHistoryForwardEnabled() const;
    std::string location() const;
    std::string title() const;
    void assignFocus(const std::string& direction = "none");
    void dispose();

    std::string className() const override { return "StageWebView"; }

private:
    class EngineClient;

    void reportLater(std::shared_ptr<Event> event);
    void place();

    std::weak_ptr<Stage> stage_;
    Rectangle viewPort_;
    std::string location_;
    uint64_t pending_ = 0;
    bool disposed_ = false;
    std::unique_ptr<EngineClient> client_;
    std::unique_ptr<WebEngine> engine_;
};

}  // namespace aeris
