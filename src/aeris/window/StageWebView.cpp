#include "aeris/window/StageWebView.h"

#include <algorithm>
#include <string_view>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/Warnings.h"
#include "aeris/net/URLOpener.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "aeris/window/LocationChangeEvent.h"

namespace aeris {

namespace {

// The first `count` characters of the address, in lower case (its scheme, as compared).
std::string headOf(const std::string& url, std::size_t count) {
    std::string head = url.substr(0, count);
    for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return head;
}

bool isWebPage(const std::string& url) {
    const std::string head = headOf(url, 8);
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

bool isMailAddress(const std::string& url) { return headOf(url, 7) == "mailto:"; }

// An address as the log gives it: its query and fragment can carry a sign-in's code or
// token, and stay out; a data: address is a whole page (of any size), given by its type
// and length; any other is cut at a length a line can hold (a page names addresses of any
// length).
std::string withoutQuery(const std::string& text) {
    constexpr std::size_t kShown = 256;
    static constexpr std::string_view kData = "data:";
    const std::size_t query = std::min(text.find_first_of("?#"), text.size());
    // Only where an address starts (the line's start, or after the words before it): one
    // with "data:" in its path is an address of its own, whose query stays out.
    auto at = text.begin();
    for (;; ++at) {
        at = std::search(at, text.end(), kData.begin(), kData.end(),
                         [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
        if (at == text.end() || at == text.begin() || at[-1] == ' ') break;
    }
    const auto data = static_cast<std::size_t>(at - text.begin());
    if (data < query) {
        const std::size_t type = std::min({text.find_first_of(",;?#", data), data + 64, text.size()});
        return text.substr(0, type) + " (" + std::to_string(text.size() - data) + " characters)";
    }
    if (query <= kShown) return text.substr(0, query);
    return text.substr(0, kShown) + "... (" + std::to_string(text.size()) + " characters)";
}

StageWebView::EngineMaker& engineMaker() {
    static StageWebView::EngineMaker maker;
    return maker;
}

}  // namespace

// The engine's calls, turned into the view's events. It outlives the view's use of the
// engine: a disposed view's engine may still report while it winds down, to no one.
class StageWebView::EngineClient : public WebEngine::Client {
public:
    explicit EngineClient(StageWebView* view) : view_(view) {}
    void forget() { view_ = nullptr; }

    bool locationChanging(const std::string& url) override {
        auto view = protector();
        if (!view) return false;
        // A mail address is for the desktop's mail program; the page stays as it is.
        if (isMailAddress(url)) {
            logDebug("web view: a mail address handed to the desktop");
            if (!URLOpener::open(url))
                logWarning("web view: the desktop's opener could not be started for a mail address");
            return false;
        }
        auto event = std::make_shared<LocationChangeEvent>(LocationChangeEvent::LOCATION_CHANGING, false, true, url);
        logDebug("web view: location changing to " + withoutQuery(url));
        view->dispatchEvent(event);
        const bool go = !event->isDefaultPrevented() && view_;
        if (!go) logDebug("web view: stays, not going to " + withoutQuery(url));
        return go;
    }
    void locationChanged(const std::string& url) override {
        auto view = protector();
        if (!view) return;
        logDebug("web view: location changed to " + withoutQuery(url));
        view->dispatchEvent(
            std::make_shared<LocationChangeEvent>(LocationChangeEvent::LOCATION_CHANGE, false, false, url));
    }
    void asked() override {
        logDebug("web view: the page is asked for");
        if (auto view = protector()) view->dispatchEvent(std::make_shared<Event>(StageWebView::ASKED));
    }
    void answered() override {
        if (auto view = protector()) view->dispatchEvent(std::make_shared<Event>(StageWebView::ANSWERED));
    }
    void loaded() override {
        if (auto view = protector()) view->dispatchEvent(std::make_shared<Event>(Event::COMPLETE));
    }
    void stayed() override {
        if (auto view = protector()) view->dispatchEvent(std::make_shared<Event>(StageWebView::STAYED));
    }
    void refused(const std::string& what, const std::string& url) override {
        logWarning("web view: refused " + what + " to the page at " + withoutQuery(url));
    }
    void failed(const std::string& text) override {
        logDebug("web view: " + withoutQuery(text));
        if (auto view = protector())
            view->dispatchEvent(
                std::make_shared<ErrorEvent>(ErrorEvent::ERROR, false, false, text, errorIds::STREAM_FAILED));
    }

private:
    // A listener may let go of the view while its event runs.
    std::shared_ptr<StageWebView> protector() const { return view_ ? view_->sharedAs<StageWebView>() : nullptr; }

    StageWebView* view_;
};

void StageWebView::setEngine(EngineMaker maker) { engineMaker() = std::move(maker); }

bool StageWebView::isSupported() {
    const EngineMaker& maker = engineMaker();
    return maker.make && (!maker.available || maker.available());
}

StageWebView::StageWebView(bool useNative) {
    (void)useNative;
    if (!isSupported()) return;
    client_ = std::make_unique<EngineClient>(this);
    engine_ = engineMaker().make(*client_);
    if (!engine_) client_.reset();
}

StageWebView::~StageWebView() {
    if (pending_)
        if (auto loop = MainLoop::instance()) loop->cancel(pending_);
    dispose();
}

void StageWebView::setStage(const std::shared_ptr<Stage>& stage) {
    stage_ = stage;
    place();
}

void StageWebView::setViewPort(const Rectangle& r) {
    if (r.width < 0 || r.height < 0)
        throw RangeError("a view port cannot have a negative size", errorIds::OUT_OF_BOUNDS);
    viewPort_ = r;
    place();
}

void StageWebView::place() {
    if (engine_) engine_->place(stage_.lock(), viewPort_);
}

void StageWebView::reportLater(std::shared_ptr<Event> event) {
    stop();
    std::weak_ptr<StageWebView> weak = sharedAs<StageWebView>();
    pending_ = MainLoop::instance()->callLater([weak, event] {
        auto self = weak.lock();
        if (!self) return;
        self->pending_ = 0;
        self->dispatchEvent(event);
    });
}

void StageWebView::loadURL(const std::string& url) {
    if (disposed_) return;
    if (engine_) return engine_->loadURL(url);
    if (!isWebPage(url)) {
        reportLater(std::make_shared<ErrorEvent>(
            ErrorEvent::ERROR, false, false, "only http and https pages can be shown (in the system browser): " + url,
            errorIds::STREAM_FAILED));
        return;
    }
    std::string why;
    try {
        if (!navigateToURL(URLRequest(url), "_blank")) why = "the program that opens web pages could not be started";
    } catch (const Error& e) {
        why = e.what();
    }
    if (!why.empty()) {
        std::string text = "the page could not be handed to the system browser: ";
        text += why;
        reportLater(std::make_shared<ErrorEvent>(ErrorEvent::ERROR, false, false, text, errorIds::STREAM_FAILED));
        return;
    }
    location_ = url;
    reportLater(std::make_shared<Event>(Event::COMPLETE));
}

void StageWebView::loadString(const std::string& text, const std::string& mimeType) {
    if (disposed_) return;
    if (engine_) return engine_->loadString(text, mimeType);
    reportLater(std::make_shared<ErrorEvent>(
        ErrorEvent::ERROR, false, false, "this runtime has no web engine to show a page in", errorIds::STREAM_FAILED));
}

void StageWebView::stop() {
    if (engine_) engine_->stop();
    if (!pending_) return;
    MainLoop::instance()->cancel(pending_);
    pending_ = 0;
}

void StageWebView::reload() {
    if (engine_) engine_->reload();
}
void StageWebView::historyBack() {
    if (engine_) engine_->historyBack();
}
void StageWebView::historyForward() {
    if (engine_) engine_->historyForward();
}
bool StageWebView::isHistoryBackEnabled() const { return engine_ && engine_->canGoBack(); }
bool StageWebView::isHistoryForwardEnabled() const { return engine_ && engine_->canGoForward(); }
std::string StageWebView::location() const { return engine_ ? engine_->location() : location_; }
std::string StageWebView::title() const { return engine_ ? engine_->title() : std::string(); }
void StageWebView::assignFocus(const std::string& direction) {
    (void)direction;
    if (engine_) engine_->assignFocus();
}

void StageWebView::dispose() {
    stop();
    disposed_ = true;
    stage_.reset();
    if (!engine_) return;
    engine_->place(nullptr, viewPort_);
    client_->forget();
    // The engine may be the one calling (a listener disposing the view): it goes once
    // that call is over.
    struct Parting {
        std::unique_ptr<EngineClient> client;
        std::unique_ptr<WebEngine> engine;
        ~Parting() { engine.reset(); }  // before the client it calls
    };
    auto parting = std::make_shared<Parting>();
    parting->client = std::move(client_);
    parting->engine = std::move(engine_);
    if (auto loop = MainLoop::instance()) loop->callLater([parting] {});
}

}  // namespace aeris
