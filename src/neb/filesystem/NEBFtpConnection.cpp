#include "neb/filesystem/NEBFtpConnection.h"

#include <cstdio>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/net/Socket.h"

namespace neb {

std::optional<int> ftpPassivePort(const std::string& replyLine) {
    auto open = replyLine.find('(');
    auto close = replyLine.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    int v[6];
    char tail = 0;
    auto inner = replyLine.substr(open + 1, close - open - 1);
    if (std::sscanf(inner.c_str(), "%d,%d,%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return std::nullopt;
    for (int x : v)
        if (x < 0 || x > 255) return std::nullopt;
    int port = v[4] * 256 + v[5];
    if (port < 1) return std::nullopt;
    return port;
}

NEBFtpConnection::Result NEBFtpConnection::refusal(const NEBFtpReply& reply) {
    Result result;
    result.code = reply.code;
    result.text = reply.lastLine();
    if (reply.code < 400) {
        // A positive reply of another kind: the exchange is out of step.
        result.code = -1;
        result.text = "The server gave an unexpected answer: ";
        result.text += reply.lastLine();
    }
    return result;
}

NEBFtpConnection::NEBFtpConnection(NEBFtpSettings settings) : iSettings(std::move(settings)) {}

NEBFtpConnection::~NEBFtpConnection() { dropSockets(); }

void NEBFtpConnection::dropSockets() {
    if (iTimer) aeris::MainLoop::instance()->cancel(iTimer);
    iTimer = 0;
    for (auto* socket : {&iControl, &iData}) {
        if (!*socket) continue;
        auto held = std::move(*socket);
        try {
            if (held->connected()) held->close();
        } catch (const std::exception&) {}
        // Released on a later turn: this may run inside one of the socket's own events.
        aeris::MainLoop::instance()->callLater([held] {});
    }
    iLoggedIn = false;
    iReader.reset();
}

void NEBFtpConnection::close() {
    if (iDone) fail(-1, "The connection was closed.");
    dropSockets();
}

void NEBFtpConnection::armTimer() {
    auto loop = aeris::MainLoop::instance();
    if (iTimer) loop->cancel(iTimer);
    std::weak_ptr<NEBFtpConnection> weak = shared_from_this();
    iTimer = loop->schedule(iSettings.timeout, [weak] {
        if (auto self = weak.lock()) {
            self->iTimer = 0;
            self->fail(-1, "The server did not answer in time.");
        }
    });
}

void NEBFtpConnection::finish(Result result) {
    if (iTimer) aeris::MainLoop::instance()->cancel(iTimer);
    iTimer = 0;
    iOnReply = nullptr;
    iOnPreliminary = nullptr;
    iTransfer = Transfer::NONE;
    auto done = std::move(iDone);
    iDone = nullptr;
    if (!done) return;
    // Answers go out on a later turn, never inside the call that started the operation.
    aeris::MainLoop::instance()->callLater([done, result] { done(result); });
}

void NEBFtpConnection::fail(int code, const std::string& text) {
    Result result;
    result.code = code;
    result.text = text;
    // After a failure the session's state is unknown: start afresh next time.
    auto keepDone = std::move(iDone);
    iDone = nullptr;
    dropSockets();
    iDone = std::move(keepDone);
    finish(result);
}

void NEBFtpConnection::start(Done done, std::function<void()> work) {
    if (iDone) {
        Result busyResult;
        busyResult.text = "The connection is busy.";
        aeris::MainLoop::instance()->callLater([done, busyResult] { done(busyResult); });
        return;
    }
    iDone = std::move(done);
    ensureLogin(std::move(work));
}

void NEBFtpConnection::send(const std::string& word, const std::string& argument, ReplyHandler onReply) {
    auto line = ftpCommandLine(word, argument);
    if (!line) return fail(-1, "The name cannot be sent to the server.");
    iOnReply = std::move(onReply);
    armTimer();
    try {
        iControl->writeUTFBytes(*line);
        iControl->flush();
    } catch (const std::exception&) {
        fail(-1, "The connection to the server was lost.");
    }
}

void NEBFtpConnection::expect(int low, int high, const std::function<void(const NEBFtpReply&)>& then,
                              const NEBFtpReply& reply) {
    if (reply.code >= low && reply.code <= high) return then(reply);
    Result result = refusal(reply);
    if (reply.code < 400) dropSockets();
    if (reply.code == 421) dropSockets();
    finish(result);
}

void NEBFtpConnection::onControlData() {
    if (!iControl) return;
    aeris::ByteArray bytes;
    try {
        iControl->readBytes(bytes, 0, 0);
    } catch (const std::exception&) {
        return;
    }
    auto replies = iReader.feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.length()));
    if (iReader.malformed()) return fail(-1, "The server's answer could not be read.");
    for (auto& reply : replies) {
        if (reply.code < 200 && iOnPreliminary) {
            iOnPreliminary(reply);
            continue;
        }
        if (reply.code < 200) continue;
        auto handler = std::move(iOnReply);
        iOnReply = nullptr;
        if (!handler) {
            // An answer nobody asked for: "421" closing, or a server out of step.
            if (iDone)
                fail(reply.code, reply.lastLine());
            else
                dropSockets();
            return;
        }
        handler(reply);
    }
}

void NEBFtpConnection::ensureLogin(std::function<void()> then) {
    if (iLoggedIn && iControl && iControl->connected()) return then();
    dropSockets();
    iControl = std::make_shared<aeris::Socket>();
    iControl->setTimeout(iSettings.timeout);
    std::weak_ptr<NEBFtpConnection> weak = shared_from_this();
    aeris::Socket* control = iControl.get();
    iControl->addEventListener(aeris::ProgressEvent::SOCKET_DATA, [weak, control](const aeris::EventPtr&) {
        if (auto self = weak.lock(); self && self->iControl.get() == control) self->onControlData();
    });
    auto lost = [weak, control](const aeris::EventPtr&) {
        if (auto self = weak.lock(); self && self->iControl.get() == control) {
            if (self->iDone)
                self->fail(-1, "The connection to the server was lost.");
            else
                self->dropSockets();
        }
    };
    iControl->addEventListener(aeris::Event::CLOSE, lost);
    iControl->addEventListener(aeris::IOErrorEvent::IO_ERROR, lost);
    auto afterFeatures = [this, then](const NEBFtpReply&) {
        send("TYPE", "I", [this, then](const NEBFtpReply& reply) {
            expect(
                200, 299,
                [this, then](const NEBFtpReply&) {
                    iLoggedIn = true;
                    then();
                },
                reply);
        });
    };
    auto features = [this, afterFeatures]() {
        send("FEAT", "", [this, afterFeatures](const NEBFtpReply& reply) {
            iHasMLST = false;
            if (reply.code == 211) {
                for (auto& line : reply.lines) {
                    auto at = line.find_first_not_of(' ');
                    if (at != std::string::npos && line.size() >= at + 4) {
                        auto word = line.substr(at, 4);
                        for (auto& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                        if (word == "MLST" && line.compare(0, 3, "211") != 0) iHasMLST = true;
                    }
                }
            }
            afterFeatures(reply);
        });
    };
    // The greeting, then the account: PASS only when the server asks for it.
    iOnReply = [this, features](const NEBFtpReply& greeting) {
        expect(
            220, 220,
            [this, features](const NEBFtpReply&) {
                send("USER", iSettings.login, [this, features](const NEBFtpReply& reply) {
                    if (reply.code == 230) return features();
                    expect(
                        331, 332,
                        [this, features](const NEBFtpReply&) {
                            send("PASS", iSettings.password, [this, features](const NEBFtpReply& passReply) {
                                expect(
                                    230, 230, [features](const NEBFtpReply&) { features(); }, passReply);
                            });
                        },
                        reply);
                });
            },
            greeting);
    };
    armTimer();
    try {
        iControl->connect(iSettings.host, iSettings.port);
    } catch (const std::exception& e) {
        fail(-1, e.what());
    }
}

void NEBFtpConnection::login(Done done) {
    start(std::move(done), [this] { finish({true, 230, "Logged in.", {}, 0}); });
}

void NEBFtpConnection::simple(const std::string& word, const std::string& argument, Done done) {
    start(std::move(done), [this, word, argument] {
        send(word, argument, [this](const NEBFtpReply& reply) {
            expect(
                200, 299,
                [this](const NEBFtpReply& r) {
                    finish({true, r.code, r.lastLine(), {}, 0});
                },
                reply);
        });
    });
}

void NEBFtpConnection::size(const std::string& path, Done done) {
    start(std::move(done), [this, path] {
        send("SIZE", path, [this](const NEBFtpReply& reply) {
            expect(
                213, 213,
                [this](const NEBFtpReply& r) {
                    auto text = r.lastLine().substr(4);
                    double value = 0;
                    for (char c : text) {
                        if (c < '0' || c > '9') return fail(-1, "The server gave an unreadable size.");
                        value = value * 10 + (c - '0');
                    }
                    finish({true, r.code, r.lastLine(), {}, value});
                },
                reply);
        });
    });
}

void NEBFtpConnection::stat(const std::string& path, Done done) {
    start(std::move(done), [this, path] {
        if (!iHasMLST) {
            send("SIZE", path, [this](const NEBFtpReply& reply) {
                expect(
                    213, 213,
                    [this](const NEBFtpReply& r) {
                        finish({true, r.code, r.lastLine(), {}, 0});
                    },
                    reply);
            });
            return;
        }
        send("MLST", path, [this](const NEBFtpReply& reply) {
            expect(
                250, 250,
                [this](const NEBFtpReply& r) {
                    // "250-", the facts line, "250 End": a shorter answer carries no facts.
                    if (r.lines.size() < 3) return fail(-1, "The server's answer holds no facts.");
                    finish({true, r.code, r.lastLine(), r.lines[1], 0});
                },
                reply);
        });
    });
}

void NEBFtpConnection::list(const std::string& path, Done done) {
    start(std::move(done),
          [this, path] { runTransfer(iHasMLST ? "MLSD" : "LIST", path, Transfer::DOWNLOAD, {}, [](Result&) {}); });
}

void NEBFtpConnection::retrieve(const std::string& path, Done done) {
    start(std::move(done), [this, path] {
        runTransfer("RETR", path, Transfer::DOWNLOAD, {},
                    [](Result& r) { r.size = static_cast<double>(r.data.size()); });
    });
}

void NEBFtpConnection::store(const std::string& path, std::string bytes, Done done) {
    start(std::move(done), [this, path, bytes = std::move(bytes)]() mutable {
        runTransfer("STOR", path, Transfer::UPLOAD, std::move(bytes), [](Result&) {});
    });
}

void NEBFtpConnection::runTransfer(const std::string& word, const std::string& path, Transfer kind, std::string upload,
                                   std::function<void(Result&)> complete) {
    // Each transfer starts with a clean join: nothing of the last one counts.
    iTransfer = kind;
    iTransferBytes.clear();
    iUpload = std::move(upload);
    iDataEnded = false;
    iFinalReply.reset();
    iTransferComplete = std::move(complete);
    send("PASV", "", [this, word, path](const NEBFtpReply& reply) {
        expect(
            227, 227,
            [this, word, path](const NEBFtpReply& r) {
                auto port = ftpPassivePort(r.lastLine());
                if (!port) return fail(-1, "The server's passive address could not be read.");
                iData = std::make_shared<aeris::Socket>();
                iData->setTimeout(iSettings.timeout);
                std::weak_ptr<NEBFtpConnection> weak = shared_from_this();
                aeris::Socket* data = iData.get();
                iData->addEventListener(aeris::ProgressEvent::SOCKET_DATA, [weak, data](const aeris::EventPtr&) {
                    if (auto self = weak.lock(); self && self->iData.get() == data) self->onDataBytes();
                });
                iData->addEventListener(aeris::Event::CLOSE, [weak, data](const aeris::EventPtr&) {
                    if (auto self = weak.lock(); self && self->iData.get() == data) {
                        self->onDataBytes();
                        self->iDataEnded = true;
                        self->maybeCompleteTransfer();
                    }
                });
                iData->addEventListener(aeris::IOErrorEvent::IO_ERROR, [weak, data](const aeris::EventPtr&) {
                    if (auto self = weak.lock(); self && self->iData.get() == data)
                        self->fail(-1, "The data connection failed.");
                });
                iData->addEventListener(aeris::Event::CONNECT, [weak, data, word, path](const aeris::EventPtr&) {
                    auto self = weak.lock();
                    if (!self || self->iData.get() != data) return;
                    self->iOnPreliminary = [weak](const NEBFtpReply& pre) {
                        auto me = weak.lock();
                        // 150 or 125: the server is ready; an upload starts now.
                        if (!me || me->iTransfer != Transfer::UPLOAD || pre.code < 100 || !me->iData) return;
                        try {
                            aeris::ByteArray bytes{std::string_view(me->iUpload)};
                            if (bytes.length()) me->iData->writeBytes(bytes, 0, 0);
                            // The server learns the end of the file when every byte is out;
                            // its closing the connection then ends the transfer here.
                            me->iData->endOutput();
                        } catch (const std::exception&) {
                            return me->fail(-1, "The data connection failed.");
                        }
                        me->iUpload.clear();
                        me->armTimer();
                    };
                    self->send(word, path, [weak](const NEBFtpReply& final) {
                        auto me = weak.lock();
                        if (!me) return;
                        if (final.code >= 300) {
                            me->iOnPreliminary = nullptr;
                            me->dropSockets();
                            return me->finish(refusal(final));
                        }
                        me->iFinalReply = final;
                        me->maybeCompleteTransfer();
                    });
                });
                armTimer();
                try {
                    // The data connection goes to the server the control connection reaches.
                    iData->connect(iSettings.host, *port);
                } catch (const std::exception&) {
                    fail(-1, "The data connection failed.");
                }
            },
            reply);
    });
}

void NEBFtpConnection::onDataBytes() {
    if (!iData || iTransfer != Transfer::DOWNLOAD) return;
    aeris::ByteArray bytes;
    try {
        if (iData->bytesAvailable() == 0) return;
        iData->readBytes(bytes, 0, 0);
    } catch (const std::exception&) {
        return;
    }
    iTransferBytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.length());
    armTimer();
}

void NEBFtpConnection::maybeCompleteTransfer() {
    if (!iDataEnded || !iFinalReply || !iDone) {
        // The server confirmed while the data connection still runs: wait for its end
        // (a reply without a data connection's end is no complete transfer).
        if (iFinalReply && !iDataEnded) armTimer();
        return;
    }
    Result result;
    result.ok = true;
    result.code = iFinalReply->code;
    result.text = iFinalReply->lastLine();
    result.data = std::move(iTransferBytes);
    if (iTransferComplete) iTransferComplete(result);
    if (iData) {
        auto held = std::move(iData);
        aeris::MainLoop::instance()->callLater([held] {});
    }
    finish(std::move(result));
}

}  // namespace neb
