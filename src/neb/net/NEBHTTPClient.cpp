/*
 * Runs requests through loaders and turns loader events into messages for the target and calls on
 * the delegate. executeMethod lists the request in iRequests, attaches listeners, starts the
 * loader and arms an idle timer. Events return through doEvent to handleEvent, which ends the
 * request in complete or fail, or rearms the timer on progress. A request is live while it is
 * listed and the client is not closed; this is checked again between target and delegate, since
 * the target may cancel. releaseMethod unlists the request, so later events for it are dropped.
 */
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
#include "neb/core/NEBStateMessage.h"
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

std::shared_ptr<aeris::ErrorEvent> ioError(const std::string& text) {
    return std::make_shared<aeris::IOErrorEvent>(aeris::IOErrorEvent::IO_ERROR, false, false, text,
                                                 aeris::errorIds::STREAM_FAILED);
}

}  // namespace

bool NEBHTTPClient::allowedURL(const std::string& url) {
    return isRemote(url) || lowerHead(url).rfind("file:", 0) == 0;
}

std::shared_ptr<NEBHTTPMethod> NEBHTTPClient::createMethod(const std::string& verb, const std::string& url) {
    std::shared_ptr<NEBHTTPMethod> method;
    if (verb == NEBHTTPMethod::TYPE_GET || verb == NEBHTTPMethod::TYPE_DELETE || verb == NEBHTTPMethod::TYPE_HEAD)
        method = NEBObject::create<NEBHTTPGet>();
    else if (verb == NEBHTTPMethod::TYPE_PUT || verb == NEBHTTPMethod::TYPE_POST)
        method = NEBObject::create<NEBHTTPPost>();
    else
        throw aeris::ArgumentError("No HTTP request is made for the verb " + verb,
                                   aeris::errorIds::PARAMETER_NOT_ACCEPTED);
    // One class serves several verbs, so the verb has to be set on the new object.
    method->set_type(verb);
    method->set_url(url);
    return method;
}

aeris::Value NEBHTTPClient::getMethodData(const std::shared_ptr<NEBHTTPMethod>& method) {
    if (!method) return {};
    if (auto loader = method->get_urlLoader()) return loader->dataValue();
    if (auto loader = method->get_loader()) {
        // Content that may not be read counts as no data here, so a caller gets undefined instead
        // of an exception; complete() is where the refusal becomes an error.
        try {
            if (auto content = loader->content()) return aeris::Value(std::static_pointer_cast<aeris::Object>(content));
        } catch (const aeris::SecurityError&) {
        }
    }
    return {};
}

std::string NEBHTTPClient::getMethodDataType(const std::shared_ptr<NEBHTTPMethod>& method) {
    if (!method) return "";
    if (auto loader = method->get_urlLoader()) return loader->dataFormat();
    if (method->get_loader()) return NEBHTTPMethod::DATAFORMAT_BINARY;
    return "";
}

bool NEBHTTPClient::live(const std::shared_ptr<NEBHTTPMethod>& method) const {
    // cancel() sets iClosed before it walks the list, so requests that are still listed stop being
    // live at once.
    return !iClosed && std::find(iRequests.begin(), iRequests.end(), method) != iRequests.end();
}

// This can run twice for one request, when a receiver cancels during a report and the reporting
// method then releases it again. The second time the list entry is gone, both ids are 0 and the
// loaders are already null.
void NEBHTTPClient::releaseMethod(const std::shared_ptr<NEBHTTPMethod>& method) {
    auto it = std::find(iRequests.begin(), iRequests.end(), method);
    if (it != iRequests.end()) iRequests.erase(it);
    auto loop = aeris::MainLoop::instance();
    if (method->iPending) loop->cancel(method->iPending);
    if (method->iTimer) loop->cancel(method->iTimer);
    method->iPending = method->iTimer = 0;
    method->release();
    // A receiver may have started another request meanwhile; that newer one stays current.
    if (iCurrentMethod == method) iCurrentMethod = nullptr;
}

void NEBHTTPClient::deliver(const std::shared_ptr<NEBHTTPMethod>& method, const char* state,
                            const std::shared_ptr<aeris::Event>& event) {
    // The target is held weakly, so a report to one that is gone is dropped. The request is the
    // sender, which lets a target tell parallel requests apart.
    if (auto target = iTarget.lock()) {
        auto message = std::make_shared<NEBStateMessage>(SELECTOR_CLIENT, target, state);
        message->set_sender(method);
        message->get_data().set("event", aeris::Value(std::static_pointer_cast<aeris::Object>(event)));
        target->takeMessage(message);
    }
}

void NEBHTTPClient::complete(const std::shared_ptr<NEBHTTPMethod>& method, const std::shared_ptr<aeris::Event>& event) {
    auto self = sharedAs<NEBHTTPClient>();  // a receiver may drop the client
    std::string format = NEBHTTPMethod::DATAFORMAT_BINARY;
    aeris::Value data;
    std::uint32_t total = 0;
    if (auto loader = method->get_urlLoader()) {
        format = loader->dataFormat();
        data = loader->dataValue();
        total = static_cast<std::uint32_t>(loader->bytesTotal());
    } else if (auto loader = method->get_loader()) {
        // Content that may not be read is the request's error, for every receiver.
        try {
            // Called only to see whether it throws: the refusal has to surface before the target
            // is told of a completion.
            loader->content();
        } catch (const aeris::SecurityError& e) {
            fail(method, std::make_shared<aeris::SecurityErrorEvent>(aeris::SecurityErrorEvent::SECURITY_ERROR, false,
                                                                     false, e.what(), e.errorID()));
            return;
        }
        data = aeris::Value(std::static_pointer_cast<aeris::Object>(loader));
        total = static_cast<std::uint32_t>(loader->contentLoaderInfo()->bytesTotal());
    }
    // The target hears first. If it cancels in its handler, live() turns false and the delegate is
    // not called.
    deliver(method, STATE_COMPLETE, event);
    if (live(method))
        if (auto d = iDelegate.lock()) d->onHTTPClientComplete(method, format, data, total);
    // Released only after both receivers have run, because getMethodData reads from the loaders
    // that this drops.
    releaseMethod(method);
}

void NEBHTTPClient::fail(const std::shared_ptr<NEBHTTPMethod>& method, const std::shared_ptr<aeris::ErrorEvent>& event) {
    auto self = sharedAs<NEBHTTPClient>();
    // Failures from the timer or from failLater do not pass through doEvent, so the event is
    // stored in the request's data here as well.
    method->get_data().set("event", aeris::Value(std::static_pointer_cast<aeris::Object>(event)));
    deliver(method, STATE_ERROR, event);
    if (live(method))
        if (auto d = iDelegate.lock()) d->onHTTPClientError(method, event);
    releaseMethod(method);
}

void NEBHTTPClient::failLater(const std::shared_ptr<NEBHTTPMethod>& method,
                              const std::shared_ptr<aeris::ErrorEvent>& event) {
    std::weak_ptr<NEBHTTPClient> weak = sharedAs<NEBHTTPClient>();
    std::weak_ptr<NEBHTTPMethod> weakMethod = method;
    // The call is deferred so that executeMethod returns before its caller hears of the failure.
    // The id is kept so that releaseMethod can withdraw the call, and the weak pointers keep the
    // queue from prolonging either object's life.
    method->iPending = aeris::MainLoop::instance()->callLater([weak, weakMethod, event] {
        auto self = weak.lock();
        auto method = weakMethod.lock();
        if (!self || !method) return;
        // Cleared first, so that releaseMethod, reached through fail, does not try to cancel the
        // call that is now running.
        method->iPending = 0;
        if (self->live(method)) self->fail(method, event);
    });
}

// Each call replaces the running timer, so the limit applies to the silence between two progress
// events and not to the whole transfer. With 30000 ms, a reply that progresses every 20 s does not
// time out, however long it takes.
void NEBHTTPClient::armTimeout(const std::shared_ptr<NEBHTTPMethod>& method) {
    auto loop = aeris::MainLoop::instance();
    if (method->iTimer) loop->cancel(method->iTimer);
    // A time-out of zero or less selects the runtime's default.
    const double ms = method->get_timeout() > 0 ? method->get_timeout() : aeris::URLRequest::defaultIdleTimeout();
    std::weak_ptr<NEBHTTPClient> weak = sharedAs<NEBHTTPClient>();
    std::weak_ptr<NEBHTTPMethod> weakMethod = method;
    method->iTimer = loop->schedule(ms, [weak, weakMethod, ms] {
        auto self = weak.lock();
        auto method = weakMethod.lock();
        if (!self || !method) return;
        method->iTimer = 0;
        if (!self->live(method)) return;
        // Closing comes before fail, which ends by dropping the loader; afterwards close() would
        // have nothing left to stop.
        method->close();
        // The message shows whole seconds, rounded down: 1500 ms reads "1 s".
        self->fail(method, ioError("No answer came within " + std::to_string(static_cast<long long>(ms / 1000)) +
                                   " s: " + method->get_url()));
    });
}

void NEBHTTPClient::doEvent(const std::shared_ptr<NEBHTTPMethod>& method, const std::shared_ptr<aeris::Event>& event) {
    // A loader can still send events after its request has ended; they stop here.
    if (!live(method)) return;
    // Receivers may drop the client while the event is handled, yet iCurrentEvent is written once
    // more afterwards.
    auto self = sharedAs<NEBHTTPClient>();
    iCurrentEvent = event;
    method->get_data().set("event", aeris::Value(std::static_pointer_cast<aeris::Object>(event)));
    handleEvent(event->type(), method, event);
    iCurrentEvent = nullptr;
}

void NEBHTTPClient::handleEvent(const std::string& type, const std::shared_ptr<NEBHTTPMethod>& method,
                                const std::shared_ptr<aeris::Event>& event) {
    if (type == aeris::Event::COMPLETE) {
        complete(method, event);
    } else if (type == aeris::IOErrorEvent::IO_ERROR || type == aeris::SecurityErrorEvent::SECURITY_ERROR) {
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(event);
        // An event with an error type but another class is replaced by an IO error that carries
        // the type as its text.
        fail(method, error ? error : ioError(type));
    } else if (type == aeris::ProgressEvent::PROGRESS) {
        auto p = std::dynamic_pointer_cast<aeris::ProgressEvent>(event);
        // The announced total ends an oversized reply early, and the loaded count catches one
        // whose total is missing or too low. With a limit of 1000, a reply of 1000 bytes passes
        // and 1001 fails.
        if (p && (p->bytesLoaded() > method->get_maxBytes() || p->bytesTotal() > method->get_maxBytes())) {
            method->close();
            fail(method, ioError("The reply is larger than " +
                                 std::to_string(static_cast<long long>(method->get_maxBytes())) +
                                 " bytes: " + method->get_url()));
            return;
        }
        armTimeout(method);
        deliver(method, STATE_PROGRESS, event);
        auto progress = std::dynamic_pointer_cast<aeris::ProgressEvent>(event);
        // The target may have cancelled on the progress message, so the request is checked again
        // before the delegate is called.
        if (live(method) && progress)
            if (auto d = iDelegate.lock()) d->onHTTPClientProgress(method, progress);
    } else if (type == aeris::HTTPStatusEvent::HTTP_STATUS) {
        if (auto s = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(event)) method->set_httpStatus(s->status());
    } else if (type == aeris::HTTPStatusEvent::HTTP_RESPONSE_STATUS && capturesResponseHeaders()) {
        if (auto s = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(event)) {
            method->set_responseHeader(s->responseHeaders());
            method->set_httpStatus(s->status());
        }
    }
}

void NEBHTTPClient::listen(const std::shared_ptr<NEBHTTPMethod>& method, aeris::EventDispatcher& source,
                           bool securityErrors) {
    // The loaders belong to the request: their listeners hold it and the client weakly.
    std::weak_ptr<NEBHTTPClient> weak = sharedAs<NEBHTTPClient>();
    std::weak_ptr<NEBHTTPMethod> weakMethod = method;
    // Strong pointers here would close a ring of request, loader and listener that keeps itself
    // alive.
    auto listener = [weak, weakMethod](const std::shared_ptr<aeris::Event>& e) {
        auto self = weak.lock();
        auto method = weakMethod.lock();
        if (self && method) self->doEvent(method, e);
    };
    for (const char* type : {aeris::Event::COMPLETE, aeris::IOErrorEvent::IO_ERROR, aeris::ProgressEvent::PROGRESS,
                             aeris::HTTPStatusEvent::HTTP_STATUS, aeris::HTTPStatusEvent::HTTP_RESPONSE_STATUS})
        source.addEventListener(type, listener);
    if (securityErrors) source.addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, listener);
}

void NEBHTTPClient::executeMethod(const std::shared_ptr<NEBHTTPMethod>& method) {
    if (!method) throw aeris::ArgumentError("No request to run", aeris::errorIds::NULL_PARAMETER);
    // Running a request reopens a cancelled client. Earlier requests do not revive, because
    // cancel() has emptied the list.
    iClosed = false;
    iCurrentEvent = nullptr;
    iCurrentMethod = method;
    // Listed before anything starts, since events raised during the load and the deferred failure
    // both require live().
    iRequests.push_back(method);
    const std::string type = method->get_clientType();
    // A request of another client type is only listed here; it gets no loader, listener or timer.
    if (type != NEBHTTPMethod::CLIENTTYPE_URLLOADER && type != NEBHTTPMethod::CLIENTTYPE_LOADER) return;

    // Service replies hand over addresses: nothing but the web and local files is read.
    if (!allowedURL(method->get_url())) {
        failLater(method, std::make_shared<aeris::SecurityErrorEvent>(
                              aeris::SecurityErrorEvent::SECURITY_ERROR, false, false,
                              "Only http, https and file addresses may be loaded: " + method->get_url(),
                              aeris::errorIds::LOAD_FORBIDDEN));
        return;
    }
    auto self = sharedAs<NEBHTTPClient>();
    try {
        if (type == NEBHTTPMethod::CLIENTTYPE_URLLOADER) {
            auto loader = std::make_shared<aeris::URLLoader>();
            // Listeners go on before the start, so an event raised inside load() is not missed.
            listen(method, *loader, true);
            method->executeURLLoader(self, loader);
        } else {
            auto loader = DisplayLoader::create();
            // A display loader reports through its contentLoaderInfo, so the listeners are
            // attached there and not to the loader.
            listen(method, *loader->contentLoaderInfo(), true);
            method->executeLoader(self, loader);
        }
    } catch (const std::exception& e) {
        // Preparation can throw as well as the load itself, for instance out of the authentication
        // helper. Either way the loader is closed and the error reported later.
        method->close();
        failLater(method, ioError(std::string("The request could not start: ") + e.what()));
        return;
    }
    // Events raised during the load may already have ended the request; a timer armed then would
    // belong to a released one.
    if (live(method) && !method->iPending) armTimeout(method);
}

void NEBHTTPClient::cancel() {
    iClosed = true;
    // releaseMethod erases from iRequests, so the loop needs its own copy.
    const auto requests = iRequests;
    for (const auto& m : requests) {
        m->close();
        releaseMethod(m);
    }
}

void NEBHTTPClient::release() {
    const auto requests = iRequests;
    for (const auto& m : requests) {
        m->close();
        releaseMethod(m);
    }
    // A client that is used again after this needs its target and delegate set anew.
    iTarget.reset();
    iDelegate.reset();
}

}  // namespace neb
