#include "aeris/window/StageWebView.h"

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"

namespace aeris {

namespace {

bool isWebPage(const std::string& url) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    };
    std::string head = lower(url.substr(0, 8));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

StageWebView::~StageWebView() {
    if (pending_)
        if (auto loop = MainLoop::instance()) loop->cancel(pending_);
}

void StageWebView::setViewPort(const Rectangle& r) {
    if (r.width < 0 || r.height < 0)
        throw RangeError("a view port cannot have a negative size", errorIds::OUT_OF_BOUNDS);
    viewPort_ = r;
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
    (void)text;
    (void)mimeType;
    if (disposed_) return;
    reportLater(std::make_shared<ErrorEvent>(
        ErrorEvent::ERROR, false, false, "this runtime has no web engine to show a page in", errorIds::STREAM_FAILED));
}

void StageWebView::stop() {
    if (!pending_) return;
    MainLoop::instance()->cancel(pending_);
    pending_ = 0;
}

void StageWebView::dispose() {
    stop();
    disposed_ = true;
    stage_.reset();
}

}  // namespace aeris
