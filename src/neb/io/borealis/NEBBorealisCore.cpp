#include "neb/io/borealis/NEBBorealisCore.h"

#include <algorithm>
#include <random>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/net/FileReference.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLVariables.h"
#include "neb/net/NEBHTTPPost.h"

namespace neb {

namespace {

std::string& serverSettingValue() {
    static std::string value;
    return value;
}

std::string& clientIdSettingValue() {
    static std::string value;
    return value;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return s;
}

// The reply without the service's "brl:" element prefix.
std::string withoutPrefix(std::string text) {
    for (const char* from : {"<brl:", "</brl:"}) {
        const std::string to = from[1] == '/' ? "</" : "<";
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, std::char_traits<char>::length(from), to);
    }
    return text;
}

bool isTicketField(const std::string& name) {
    return name == "auth_ticket" || name == "auth_ticket_nonce" || name == "Filedata";
}

}  // namespace

void NEBBorealisCore::setServerSetting(const std::string& server) { serverSettingValue() = server; }
const std::string& NEBBorealisCore::serverSetting() { return serverSettingValue(); }
void NEBBorealisCore::setClientIdSetting(const std::string& clientId) { clientIdSettingValue() = clientId; }
const std::string& NEBBorealisCore::clientIdSetting() { return clientIdSettingValue(); }

NEBBorealisCore::NEBBorealisCore()
    : iAuth(std::make_shared<NEBBorealisAuth>()),
      iClient_id(clientIdSettingValue()),
      iStateMsg(nullptr) {}

NEBBorealisCore::~NEBBorealisCore() {
    if (iTimer) aeris::MainLoop::instance()->cancel(iTimer);
    if (iLoader) iLoader->close();
}

aeris::XML NEBBorealisCore::errorEnvelope(const std::string& code, const std::string& description) {
    aeris::XML result = aeris::XML::element("result");
    result.setAttribute("status", "error");
    aeris::XML c = aeris::XML::element("code");
    c.appendText(code);
    aeris::XML d = aeris::XML::element("description");
    d.appendText(description);
    result.appendChild(c);
    result.appendChild(d);
    return result;
}

aeris::XML NEBBorealisCore::okEnvelope() {
    aeris::XML result = aeris::XML::element("result");
    result.setAttribute("status", "ok");
    return result;
}

void NEBBorealisCore::set_server(const std::string& server) {
    const std::string before = iSServerURL;
    setBaseAddresses(server);
    // A ticket belongs to the server that granted it.
    if (iSServerURL != before) iAuth->deleteTicket();
}

void NEBBorealisCore::setBaseAddresses(const std::string& server) {
    const std::string head = upper(server.substr(0, 8));
    if (head.rfind("HTTPS://", 0) == 0) {
        iServerURL = iSServerURL = "https" + server.substr(5) + "/";
    } else if (head.rfind("HTTP://", 0) == 0) {
        iServerURL = "http" + server.substr(4) + "/";
        iSServerURL = "https" + server.substr(4) + "/";
    }
}

std::string NEBBorealisCore::getMimeMessageBoundary(bool generate) {
    if (iMimeBoundary.empty() || generate) {
        static std::random_device device;
        std::uniform_int_distribution<int> letter(0, 24);
        iMimeBoundary = "----------";
        for (int i = 0; i < 30; ++i) iMimeBoundary += static_cast<char>('a' + letter(device));
    }
    return iMimeBoundary;
}

std::shared_ptr<aeris::ByteArray> NEBBorealisCore::multipartBody(const Command& command) {
    for (;;) {
        const std::string delimiter = "--" + getMimeMessageBoundary(false);
        bool clash = false;
        std::string head;
        auto part = [&](const std::string& name, const std::string& value) {
            clash = clash || value.find(delimiter) != std::string::npos;
            head += delimiter + "\r\nContent-Disposition: form-data; name=\"" + NEBHTTPPost::escapeHeaderText(name) +
                    "\"\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + value + "\r\n";
        };
        part("auth_ticket", iAuth->get_ticket());
        part("auth_ticket_nonce", iAuth->get_nonce());
        for (const auto& [name, value] : command.fields)
            if (!isTicketField(name)) part(name, value);
        head += delimiter +
                "\r\nContent-Disposition: form-data; name=\"Filedata\"; filename=\"Filedata\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n";
        const auto bytes = command.filedata->bytes();
        clash = clash || std::search(bytes.begin(), bytes.end(), delimiter.begin(), delimiter.end()) != bytes.end();
        if (clash) {
            getMimeMessageBoundary(true);
            continue;
        }
        auto body = std::make_shared<aeris::ByteArray>(head);
        body->setPosition(body->length());
        body->writeBytes(bytes);
        body->writeUTFBytes("\r\n" + delimiter + "--\r\n");
        body->setPosition(0);
        return body;
    }
}

void NEBBorealisCore::sendBorealisStateCommand(Command command, const NEBStateMessagePtr& msg,
                                               const std::string& stateComplete, const std::string& stateProgress,
                                               const std::string& stateError) {
    if (iIsLocked) {
        msg->set_state(stateError);
        msg->get_data().set("result", aeris::Value(errorEnvelope(
                                          "-1", "Borealis locked: Cannot process more than one command at a time!")));
        msg->send();
        return;
    }
    iIsLocked = true;
    iStateMsg = msg;
    iStateComplete = stateComplete;
    iStateProgress = stateProgress;
    iStateError = stateError;
    std::weak_ptr<NEBBorealisCore> weak = sharedAs<NEBBorealisCore>();
    sendBorealisCommand(
        std::move(command),
        [weak](const aeris::XML& r) {
            if (auto self = weak.lock()) self->sendCompleteMsg(r);
        },
        [weak](double loaded, double total) {
            if (auto self = weak.lock()) self->sendProgressMsg(loaded, total);
        },
        [weak](const aeris::XML& r) {
            if (auto self = weak.lock()) self->sendErrorMsg(r);
        });
}

void NEBBorealisCore::sendBorealisCommand(Command command, XMLHandler onComplete, ProgressHandler onProgress,
                                          XMLHandler onError) {
    std::weak_ptr<NEBBorealisCore> weak = sharedAs<NEBBorealisCore>();
    auto step = [weak, command, onComplete, onProgress, onError](const aeris::XML& result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.attribute("status") != "ok") {
            if (onError) onError(result);
            return;
        }
        self->request(command, onComplete, onProgress, onError);
    };
    if (command.needTicket) getTicket(step, onProgress, onError);
    else step(okEnvelope());
}

void NEBBorealisCore::request(const Command& command, const XMLHandler& onComplete, const ProgressHandler& onProgress,
                              const XMLHandler& onError) {
    stopTimeoutTimer();
    // What carries a ticket, a nonce or a password goes over TLS only.
    const bool secure = command.ssl || command.needTicket || command.filedata;
    const std::string& base = secure ? iSServerURL : iServerURL;
    if (base.empty()) {
        if (onError) onError(errorEnvelope("-1", "No storage server is set"));
        return;
    }
    aeris::URLRequest urlReq(base + command.url);
    try {
        if (command.filedata) {
            getMimeMessageBoundary(true);
            auto body = multipartBody(command);
            urlReq.setContentType("multipart/form-data; boundary=" + getMimeMessageBoundary(false));
            urlReq.setData(body);
        } else {
            auto variables = std::make_shared<aeris::URLVariables>();
            for (const auto& [name, value] : command.fields) variables->set(name, value);
            urlReq.setData(variables);
        }
        urlReq.setMethod(command.post ? "POST" : "GET");
        auto headers = command.needTicket ? iAuth->getTicketHeader() : std::vector<aeris::URLRequestHeader>{};
        headers.emplace_back("X-Borealis-Client-Id", iClient_id);
        urlReq.setRequestHeaders(std::move(headers));
    } catch (const std::exception& e) {
        if (onError) onError(errorEnvelope("-1", e.what()));
        return;
    }

    const std::uint64_t generation = ++iGeneration;
    std::weak_ptr<NEBBorealisCore> weak = sharedAs<NEBBorealisCore>();
    auto current = [weak, generation]() -> std::shared_ptr<NEBBorealisCore> {
        auto self = weak.lock();
        return self && self->iGeneration == generation ? self : nullptr;
    };
    iLoader = std::make_shared<aeris::URLLoader>();
    if (command.binary) iLoader->setDataFormat("binary");
    std::weak_ptr<aeris::URLLoader> weakLoader = iLoader;
    const bool binary = command.binary;
    iLoader->addEventListener(aeris::Event::COMPLETE, [current, weakLoader, onComplete, onError, binary](const aeris::EventPtr&) {
        auto self = current();
        auto loader = weakLoader.lock();
        if (!self || !loader) return;
        self->detach();
        const auto bytes = loader->bytes();
        const std::string body = binary ? (bytes ? std::string(bytes->bytes().begin(), bytes->bytes().end()) : "")
                                        : loader->text();
        aeris::XML result;
        try {
            result = aeris::XML::parse(withoutPrefix(body));
        } catch (...) {
        }
        // A file is whatever is not an error envelope.
        if (binary) {
            if (result && result.localName() == "result" && isError(result)) {
                if (onError) onError(result);
            } else {
                self->answer(aeris::Value(std::static_pointer_cast<aeris::Object>(bytes ? bytes : std::make_shared<aeris::ByteArray>())),
                             false);
            }
            return;
        }
        if (!result || result.localName() != "result")
            result = errorEnvelope("\"-1\"", "\"Could not parse result XML from server!\"");
        if (isError(result)) {
            if (onError) onError(result);
        } else {
            onComplete(result);
        }
    });
    iLoader->addEventListener(aeris::ProgressEvent::PROGRESS, [current, onProgress](const aeris::EventPtr& e) {
        auto self = current();
        if (!self) return;
        self->startTimeoutTimer();
        auto p = std::dynamic_pointer_cast<aeris::ProgressEvent>(e);
        if (onProgress && p) onProgress(p->bytesLoaded(), p->bytesTotal());
    });
    auto failed = [current, onError](const aeris::EventPtr& e) {
        auto self = current();
        if (!self) return;
        self->detach();
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
        if (onError) onError(errorEnvelope("-1", error ? error->text() : e->type()));
    };
    iLoader->addEventListener(aeris::IOErrorEvent::IO_ERROR, failed);
    iLoader->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, failed);
    startTimeoutTimer();
    iLoader->load(urlReq);
}

void NEBBorealisCore::getTicket(const XMLHandler& onComplete, const ProgressHandler&, const XMLHandler& onError) {
    if (!iAuth->get_hasAccountInfo()) {
        if (onError) onError(errorEnvelope("-1", "no account info"));
        return;
    }
    if (iAuth->get_isTicketValid()) {
        iAuth->increaseCount();
        onComplete(okEnvelope());
        return;
    }
    Command ticket;
    ticket.url = iGetTicket;
    ticket.fields = {{"email", iAuth->get_login()},
                     {"password", iAuth->get_password()},
                     {"service", iAuth->get_service()},
                     {"days_to_expiry", "7"}};
    ticket.needTicket = false;
    ticket.ssl = true;
    std::weak_ptr<NEBBorealisAuth> auth = iAuth;
    sendBorealisCommand(
        ticket,
        [auth, onComplete, onError](const aeris::XML& result) {
            auto a = auth.lock();
            if (a && result.attribute("status") == "ok" && a->setTicket(result) == 0) onComplete(result);
            else if (onError) onError(result);
        },
        nullptr,
        [auth, onError](const aeris::XML& result) {
            if (auto a = auth.lock()) a->deleteTicket();
            if (onError) onError(result);
        });
}

void NEBBorealisCore::detach() {
    stopTimeoutTimer();
    ++iGeneration;
}

void NEBBorealisCore::startTimeoutTimer() {
    stopTimeoutTimer();
    if (iTimeoutMs <= 0) return;
    std::weak_ptr<NEBBorealisCore> weak = sharedAs<NEBBorealisCore>();
    iTimer = aeris::MainLoop::instance()->schedule(iTimeoutMs, [weak] {
        if (auto self = weak.lock()) {
            self->iTimer = 0;
            self->timeoutReached();
        }
    });
}

void NEBBorealisCore::stopTimeoutTimer() {
    if (iTimer) aeris::MainLoop::instance()->cancel(iTimer);
    iTimer = 0;
}

void NEBBorealisCore::timeoutReached() {
    detach();
    if (iLoader) iLoader->close();
    if (iFileRef) iFileRef->cancel();
    sendErrorMsg(errorEnvelope("-1", "Server timeout !"));
}

void NEBBorealisCore::cancel() {
    detach();
    if (iLoader) iLoader->close();
    if (iFileRef) iFileRef->cancel();
    sendErrorMsg(errorEnvelope("-1", "Timeout"));
}

void NEBBorealisCore::answer(const aeris::Value& result, bool error) {
    iIsLocked = false;
    auto msg = std::exchange(iStateMsg, nullptr);
    if (!msg) return;
    msg->set_state(error ? iStateError : iStateComplete);
    msg->get_data().set("result", result);
    msg->send();
}

void NEBBorealisCore::sendCompleteMsg(const aeris::XML& result) { answer(aeris::Value(result), false); }
void NEBBorealisCore::sendErrorMsg(const aeris::XML& result) { answer(aeris::Value(result), true); }

void NEBBorealisCore::getBorealisStateFile(const std::string& path, const NEBStateMessagePtr& msg,
                                           const std::string& stateComplete, const std::string& stateProgress,
                                           const std::string& stateError) {
    Command command;
    command.url = cGetFileContent;
    command.fields = {{"path", path}};
    command.binary = true;
    sendBorealisStateCommand(std::move(command), msg, stateComplete, stateProgress, stateError);
}

bool NEBBorealisCore::lockFor(const NEBStateMessagePtr& msg, const std::string& stateComplete,
                              const std::string& stateProgress, const std::string& stateError) {
    if (iIsLocked) {
        msg->set_state(stateError);
        msg->get_data().set("result", aeris::Value(errorEnvelope(
                                          "-1", "Borealis locked: Cannot process more than one command at a time!")));
        msg->send();
        return false;
    }
    iIsLocked = true;
    iStateMsg = msg;
    iStateComplete = stateComplete;
    iStateProgress = stateProgress;
    iStateError = stateError;
    return true;
}

std::shared_ptr<aeris::URLRequest> NEBBorealisCore::transferRequest(const char* call, std::vector<std::pair<std::string, std::string>> fields,
                                                   bool post) const {
    // Transfers carry the ticket: TLS only.
    auto request = std::make_shared<aeris::URLRequest>(iSServerURL + call);
    auto variables = std::make_shared<aeris::URLVariables>();
    for (const auto& [name, value] : fields) variables->set(name, value);
    request->setData(variables);
    request->setMethod(post ? "POST" : "GET");
    auto headers = iAuth->getTicketHeader();
    headers.emplace_back("X-Borealis-Client-Id", iClient_id);
    request->setRequestHeaders(std::move(headers));
    return request;
}

void NEBBorealisCore::listenToFile(std::uint64_t generation, const std::string& failure) {
    std::weak_ptr<NEBBorealisCore> weak = sharedAs<NEBBorealisCore>();
    auto current = [weak, generation]() -> std::shared_ptr<NEBBorealisCore> {
        auto self = weak.lock();
        return self && self->iGeneration == generation ? self : nullptr;
    };
    auto& ref = *iFileRef;
    ref.addEventListener(aeris::Event::SELECT, [current](const aeris::EventPtr&) {
        if (auto self = current()) self->startTimeoutTimer();
    });
    ref.addEventListener(aeris::Event::CANCEL, [current](const aeris::EventPtr&) {
        if (auto self = current()) {
            self->detach();
            self->sendErrorMsg(errorEnvelope("-1", "Canceled by user"));
        }
    });
    ref.addEventListener(aeris::ProgressEvent::PROGRESS, [current](const aeris::EventPtr& e) {
        auto self = current();
        auto p = std::dynamic_pointer_cast<aeris::ProgressEvent>(e);
        if (!self || !p) return;
        self->startTimeoutTimer();
        self->sendProgressMsg(p->bytesLoaded(), p->bytesTotal());
    });
    auto failed = [current, failure](const aeris::EventPtr& e) {
        auto self = current();
        if (!self) return;
        self->detach();
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
        self->sendErrorMsg(errorEnvelope("-1", error ? error->text() : failure));
    };
    ref.addEventListener(aeris::IOErrorEvent::IO_ERROR, failed);
    ref.addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, failed);
}

void NEBBorealisCore::downloadBorealisStateFile(const std::string& path, const std::string& localFileName,
                                                const NEBStateMessagePtr& msg, const std::string& stateComplete,
                                                const std::string& stateProgress, const std::string& stateError) {
    if (!lockFor(msg, stateComplete, stateProgress, stateError)) return;
    std::weak_ptr<NEBBorealisCore> weak = sharedAs<NEBBorealisCore>();
    getTicket(
        [weak, path, localFileName](const aeris::XML& result) {
            auto self = weak.lock();
            if (!self) return;
            if (result.attribute("status") != "ok") return self->sendErrorMsg(result);
            if (self->iSServerURL.empty()) return self->sendErrorMsg(errorEnvelope("-1", "No storage server is set"));
            const std::uint64_t generation = ++self->iGeneration;
            self->iFileRef = std::make_shared<aeris::FileReference>();
            self->listenToFile(generation, "download error");
            self->iFileRef->addEventListener(aeris::Event::COMPLETE, [weak, generation](const aeris::EventPtr&) {
                auto self = weak.lock();
                if (!self || self->iGeneration != generation) return;
                self->detach();
                aeris::XML loaded = aeris::XML::element("result");
                loaded.setAttribute("status", "loaded");
                self->sendCompleteMsg(loaded);
            });
            try {
                self->iFileRef->download(*self->transferRequest(cGetFileContent, {{"path", path}}, false), localFileName);
            } catch (const std::exception&) {
                self->detach();
                self->sendErrorMsg(errorEnvelope("-1", "download error"));
            }
        },
        nullptr,
        [weak](const aeris::XML& result) {
            if (auto self = weak.lock()) self->sendErrorMsg(result);
        });
}

void NEBBorealisCore::uploadBorealisStateFile(const std::string& path,
                                              const std::vector<std::pair<std::string, std::string>>& metadata,
                                              const NEBStateMessagePtr& msg, const std::string& stateComplete,
                                              const std::string& stateProgress, const std::string& stateError) {
    if (!lockFor(msg, stateComplete, stateProgress, stateError)) return;
    std::weak_ptr<NEBBorealisCore> weak = sharedAs<NEBBorealisCore>();
    const std::uint64_t generation = ++iGeneration;
    iFileRef = std::make_shared<aeris::FileReference>();
    std::weak_ptr<aeris::FileReference> weakPicked = iFileRef;
    iFileRef->addEventListener(aeris::Event::CANCEL, [weak, generation](const aeris::EventPtr&) {
        auto self = weak.lock();
        if (!self || self->iGeneration != generation) return;
        self->detach();
        self->sendErrorMsg(errorEnvelope("-1", "Canceled by user"));
    });
    iFileRef->addEventListener(aeris::Event::SELECT, [weak, generation, weakPicked, path, metadata](const aeris::EventPtr&) {
        auto self = weak.lock();
        auto picked = weakPicked.lock();
        if (!self || !picked || self->iGeneration != generation) return;
        self->getTicket(
            [weak, weakPicked, path, metadata](const aeris::XML& result) {
                auto self = weak.lock();
                auto picked = weakPicked.lock();
                if (!self || !picked) return;
                if (result.attribute("status") != "ok") return self->sendErrorMsg(result);
                if (self->iSServerURL.empty()) return self->sendErrorMsg(errorEnvelope("-1", "No storage server is set"));
                std::vector<std::pair<std::string, std::string>> fields = {
                    {"path", path + "/" + picked->name()},
                    {"auth_ticket", self->iAuth->get_ticket()},
                    {"auth_ticket_nonce", self->iAuth->get_nonce()}};
                for (const auto& [name, value] : metadata)
                    if (name != "path" && name != "auth_ticket" && name != "auth_ticket_nonce" && name != "Filedata")
                        fields.emplace_back(name, value);
                const std::uint64_t generation = ++self->iGeneration;
                self->iFileRef = picked;
                self->listenToFile(generation, "Download error");
                picked->addEventListener(aeris::DataEvent::UPLOAD_COMPLETE_DATA, [weak, generation](const aeris::EventPtr& e) {
                    auto self = weak.lock();
                    auto data = std::dynamic_pointer_cast<aeris::DataEvent>(e);
                    if (!self || !data || self->iGeneration != generation) return;
                    self->detach();
                    aeris::XML reply;
                    try {
                        reply = aeris::XML::parse(withoutPrefix(data->data()));
                    } catch (...) {
                    }
                    if (reply && reply.attribute("status") == "created") self->sendCompleteMsg(reply);
                    else self->sendErrorMsg(reply && reply.localName() == "result"
                                                ? reply
                                                : errorEnvelope("\"-1\"", "\"Could not parse result XML from server!\""));
                });
                try {
                    self->startTimeoutTimer();
                    picked->upload(*self->transferRequest(cCreateFile, std::move(fields), true), "Filedata", true);
                } catch (const std::exception&) {
                    self->detach();
                    self->sendErrorMsg(errorEnvelope("-1", "Download error"));
                }
            },
            nullptr,
            [weak](const aeris::XML& result) {
                if (auto self = weak.lock()) self->sendErrorMsg(result);
            });
    });
    iFileRef->browse();
}

void NEBBorealisCore::sendProgressMsg(double loaded, double total) {
    if (!iStateMsg) return;
    iStateMsg->set_state(iStateProgress);
    iStateMsg->get_data().set("bytesloaded", aeris::Value(loaded));
    iStateMsg->get_data().set("bytestotal", aeris::Value(total));
    iStateMsg->send();
}

}  // namespace neb
