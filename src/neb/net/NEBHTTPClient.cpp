#include "neb/net/NEBHTTPClient.h"

#include <algorithm>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "neb/resource/DisplayLoader.h"
#include "neb/resource/DisplayLoaderInfo.h"

namespace neb {

namespace {

std::string lowerHead(const std::string& url) {
    std::string head = url.substr(0, 8);
    for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return head;
}

bool isRemote(const std::string& url) {
    const std::string head = lowerHead(url);
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

}  // namespace

bool NEBHTTPMethod::get_isRemoteCall() const { return isRemote(iURL); }

bool NEBHTTPClient::allowedURL(const std::string& url) {
    return isRemote(url) || lowerHead(url).rfind("file:", 0) == 0;
}

std::shared_ptr<NEBHTTPMethod> NEBHTTPClient::createMethod(const std::string& verb, const std::string& url) {
    if (verb == "GET") return NEBObject::create<NEBHTTPGet>(url);
    return NEBObject::create<NEBHTTPMethod>(verb, url);
}

bool NEBHTTPClient::live(const std::shared_ptr<NEBHTTPMethod>& method) const {
    return !iClosed && std::find(iRequests.begin(), iRequests.end(), method) != iRequests.end();
}

void NEBHTTPClient::finished(const std::shared_ptr<NEBHTTPMethod>& method) {
    iRequests.erase(std::remove(iRequests.begin(), iRequests.end(), method), iRequests.end());
}

void NEBHTTPClient::complete(const std::shared_ptr<NEBHTTPMethod>& method, const aeris::Value& data) {
    if (!live(method)) return;
    finished(method);
    if (auto d = iDelegate.lock()) d->onHTTPClientComplete(method, method->get_dataFormat(), data, 0);
}

void NEBHTTPClient::failed(const std::shared_ptr<NEBHTTPMethod>& method,
                           const std::shared_ptr<aeris::ErrorEvent>& event) {
    if (!live(method)) return;
    finished(method);
    if (auto d = iDelegate.lock()) d->onHTTPClientError(method, event);
}

void NEBHTTPClient::progress(const std::shared_ptr<NEBHTTPMethod>& method,
                             const std::shared_ptr<aeris::ProgressEvent>& event) {
    if (!live(method)) return;
    if (auto d = iDelegate.lock()) d->onHTTPClientProgress(method, event);
}

void NEBHTTPClient::executeMethod(const std::shared_ptr<NEBHTTPMethod>& method) {
    if (!method) return;
    iClosed = false;
    iCurrent = method;
    iRequests.push_back(method);
    std::weak_ptr<NEBHTTPClient> weak = sharedAs<NEBHTTPClient>();
    const std::string type = method->get_clientType();
    if (type != NEBHTTPMethod::CLIENT_URL_LOADER && type != NEBHTTPMethod::CLIENT_DISPLAY_LOADER) return;

    // Service replies hand over addresses: nothing but the web and local files is read.
    if (!allowedURL(method->get_url())) {
        method->iPending = aeris::MainLoop::instance()->callLater([weak, method] {
            method->iPending = 0;
            if (auto self = weak.lock())
                self->failed(method, std::make_shared<aeris::SecurityErrorEvent>(
                                         aeris::SecurityErrorEvent::SECURITY_ERROR, false, false,
                                         "Only http, https and file addresses may be loaded: " + method->get_url(),
                                         aeris::errorIds::LOAD_FORBIDDEN));
        });
        return;
    }

    // The loaders belong to the method: their listeners hold it weakly.
    std::weak_ptr<NEBHTTPMethod> weakMethod = method;
    // A server's error answer (400 or more) is a reply, reported as complete with its
    // status; a redirect left unfollowed (to a scheme not allowed) is an error.
    auto onEnd = [weak, weakMethod](const std::shared_ptr<aeris::Event>& e, const aeris::Value& data) {
        auto self = weak.lock();
        auto method = weakMethod.lock();
        if (!self || !method) return;
        if (e->type() == aeris::Event::COMPLETE || method->iHttpStatus >= 400) {
            self->complete(method, data);
            return;
        }
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
        self->failed(method, error ? error : std::make_shared<aeris::ErrorEvent>(aeris::ErrorEvent::ERROR));
    };
    auto onStatus = [weakMethod](const std::shared_ptr<aeris::Event>& e) {
        auto method = weakMethod.lock();
        if (auto s = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e); s && method) method->iHttpStatus = s->status();
    };
    auto onProgress = [weak, weakMethod](const std::shared_ptr<aeris::Event>& e) {
        auto self = weak.lock();
        auto method = weakMethod.lock();
        auto p = std::dynamic_pointer_cast<aeris::ProgressEvent>(e);
        if (self && method && p) self->progress(method, p);
    };
    aeris::URLRequest request(method->get_url());

    if (type == NEBHTTPMethod::CLIENT_URL_LOADER) {
        auto loader = std::make_shared<aeris::URLLoader>();
        method->iURLLoader = loader;
        loader->setDataFormat(method->get_dataFormat() == "binary" ? "binary" : "text");
        std::weak_ptr<aeris::URLLoader> weakLoader = loader;
        auto end = [onEnd, weakLoader](const std::shared_ptr<aeris::Event>& e) {
            auto l = weakLoader.lock();
            onEnd(e, l && e->type() == aeris::Event::COMPLETE ? l->dataValue() : aeris::Value());
        };
        loader->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, onStatus);
        loader->addEventListener(aeris::ProgressEvent::PROGRESS, onProgress);
        for (const char* t : {aeris::Event::COMPLETE, aeris::IOErrorEvent::IO_ERROR,
                              aeris::SecurityErrorEvent::SECURITY_ERROR})
            loader->addEventListener(t, end);
        loader->load(request);
        return;
    }

    auto loader = DisplayLoader::create();
    method->iLoader = loader;
    auto info = loader->contentLoaderInfo();
    std::weak_ptr<DisplayLoader> weakLoader = loader;
    auto end = [onEnd, weakLoader](const std::shared_ptr<aeris::Event>& e) {
        auto l = weakLoader.lock();
        onEnd(e, l && e->type() == aeris::Event::COMPLETE ? aeris::Value(std::static_pointer_cast<aeris::Object>(l))
                                                          : aeris::Value());
    };
    info->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, onStatus);
    info->addEventListener(aeris::ProgressEvent::PROGRESS, onProgress);
    for (const char* t : {aeris::Event::COMPLETE, aeris::IOErrorEvent::IO_ERROR,
                          aeris::SecurityErrorEvent::SECURITY_ERROR})
        info->addEventListener(t, end);
    loader->load(request);
}

void NEBHTTPClient::stop(NEBHTTPMethod& method) {
    if (method.iPending) aeris::MainLoop::instance()->cancel(method.iPending);
    method.iPending = 0;
    if (method.iURLLoader) method.iURLLoader->close();
    if (method.iLoader) method.iLoader->close();
    method.iURLLoader = nullptr;
}

void NEBHTTPClient::cancel() {
    iClosed = true;
    auto requests = std::move(iRequests);
    iRequests.clear();
    for (const auto& m : requests) stop(*m);
}

}  // namespace neb
