#include "neb/filesystem/NEBFtpConnection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Date.h"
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

namespace {

NEBFtpConnection::Result succeeded(int code, std::string text, std::string data, double size) {
    NEBFtpConnection::Result result;
    result.ok = true;
    result.code = code;
    result.text = std::move(text);
    result.data = std::move(data);
    result.size = size;
    return result;
}

}  // namespace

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

NEBFtpConnection::~NEBFtpConnection() {
    dropSockets();
    Result dropped;
    settleFile(dropped);
}

void NEBFtpConnection::dropSockets() {
    if (iTimer) aeris::MainLoop::instance()->cancel(iTimer);
    iTimer = 0;
    cancelIdleTimer();
    for (auto* socket : {&iControl, &iData}) {
        if (!*socket) continue;
        auto held = std::move(*socket);
        try {
            // Connecting too: its worker ends here, before anything it writes to is settled.
            if (held->connected() || held->connecting()) held->close();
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

void NEBFtpConnection::armIdleTimer() {
    cancelIdleTimer();
    if (!iLoggedIn || !iControl || !iControl->connected()) return;
    std::weak_ptr<NEBFtpConnection> weak = shared_from_this();
    iIdleTimer = aeris::MainLoop::instance()->schedule(iSettings.idleTime, [weak] {
        if (auto self = weak.lock()) {
            self->iIdleTimer = 0;
            self->onIdle();
        }
    });
}

void NEBFtpConnection::cancelIdleTimer() {
    if (iIdleTimer) aeris::MainLoop::instance()->cancel(iIdleTimer);
    iIdleTimer = 0;
}

void NEBFtpConnection::onIdle() {
    if (iDone || !iControl || !iControl->connected()) return;
    // A session that has said goodbye is not used again, whether or not the server has
    // closed it yet: the next operation logs in anew.
    iLoggedIn = false;
    try {
        iControl->writeUTFBytes("quit\r\n");
        iControl->flush();
    } catch (const std::exception&) {
        dropSockets();
    }
}

void NEBFtpConnection::finish(Result result) {
    if (iTimer) aeris::MainLoop::instance()->cancel(iTimer);
    iTimer = 0;
    // The data connection's worker writes the file: it ends before the file is settled.
    if (iFileFd >= 0) dropData();
    settleFile(result);
    iOnReply = nullptr;
    iOnPreliminary = nullptr;
    iTransfer = Transfer::NONE;
    iTransferEnd = nullptr;
    iUpload.reset();
    iDownload.reset();
    iTransferText.clear();
    iProgress = nullptr;
    iProgressTotal = 0;
    auto done = std::move(iDone);
    iDone = nullptr;
    armIdleTimer();
    if (!done) return;
    // Answers go out on a later turn, never inside the call that started the operation.
    aeris::MainLoop::instance()->callLater([done = std::move(done), result = std::move(result)] { done(result); });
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
    cancelIdleTimer();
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
    start(std::move(done), [this] { finish(succeeded(230, "Logged in.", {}, 0)); });
}

void NEBFtpConnection::simple(const std::string& word, const std::string& argument, Done done) {
    start(std::move(done), [this, word, argument] {
        send(word, argument, [this](const NEBFtpReply& reply) {
            expect(
                200, 299, [this](const NEBFtpReply& r) { finish(succeeded(r.code, r.lastLine(), {}, 0)); }, reply);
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
                    finish(succeeded(r.code, r.lastLine(), {}, value));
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
                    213, 213, [this](const NEBFtpReply& r) { finish(succeeded(r.code, r.lastLine(), {}, 0)); }, reply);
            });
            return;
        }
        send("MLST", path, [this](const NEBFtpReply& reply) {
            expect(
                250, 250,
                [this](const NEBFtpReply& r) {
                    // "250-", the facts line, "250 End": a shorter answer carries no facts.
                    if (r.lines.size() < 3) return fail(-1, "The server's answer holds no facts.");
                    finish(succeeded(r.code, r.lastLine(), r.lines[1], 0));
                },
                reply);
        });
    });
}

void NEBFtpConnection::list(const std::string& path, Done done) {
    start(std::move(done), [this, path] {
        auto end = [this](Result r) {
            r.machineReadable = iHasMLST;
            finish(std::move(r));
        };
        if (iHasMLST) return runTransfer("MLSD", path, Transfer::LISTING, end);
        if (iPlainList) return runTransfer("LIST", path, Transfer::LISTING, end);
        // "-a" lists the hidden entries too; a server that takes it for a name is asked
        // plainly, now and from then on.
        runTransfer("LIST", "-a " + path, Transfer::LISTING, [this, path, end](Result r) {
            if (r.ok || r.code < 500 || !iControl) return end(std::move(r));
            runTransfer("LIST", path, Transfer::LISTING, [this, end](Result plain) {
                // A missing folder refuses both; only a plain success tells about "-a".
                if (plain.ok) iPlainList = true;
                end(std::move(plain));
            });
        });
    });
}

namespace {

// "213 YYYYMMDDhhmmss[.fff]" as ms since 1970 UTC, NaN for anything else.
double modificationTime(const std::string& line) {
    if (line.size() < 18 || line.compare(0, 4, "213 ") != 0) return std::nan("");
    int v[6];
    char tail = 0;
    auto text = line.substr(4, 14);
    for (char c : text)
        if (c < '0' || c > '9') return std::nan("");
    if (std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return std::nan("");
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60) return std::nan("");
    return aeris::Date::UTC(v[0], v[1] - 1, v[2], v[3], v[4], v[5]);
}

// Room for the size the server announced (only its word: address space within reason,
// pages come as bytes arrive), in large pages where the system gives them: first touches
// of 4 KiB pages would cost a large download more than its copying.
void prepareDownloadBuffer(aeris::ByteArray& buffer, double announced) {
    const auto size = static_cast<std::size_t>(std::min(announced, static_cast<double>(std::size_t{1} << 30)));
    try {
        buffer.reserve(size);
    } catch (const std::exception&) {
        return;
    }
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t last = (begin + size) & ~(kLarge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// A hidden name beside the target, unique enough that two uploads do not meet.
std::string temporaryUploadPath(const std::string& path) {
    static unsigned counter = 0;
    auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char tag[32];
    std::snprintf(tag, sizeof tag, ".%x-%x.part", static_cast<unsigned>(::getpid()), ++counter);
    return folder + "." + name + tag;
}

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// A new file (mode 0666 less the umask, like any other new file) under a hidden name
// beside `destination`; -1 and errno when none can be made.
int createTemporaryBeside(const std::string& destination, std::string& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = temporaryUploadPath(destination);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

void NEBFtpConnection::retrieve(const std::string& path, Done done, Progress progress) {
    start(std::move(done), [this, path, progress = std::move(progress)]() mutable { retrieveNow(path, progress); });
}

void NEBFtpConnection::retrieveToFile(const std::string& path, const std::string& destination, Done done,
                                      Progress progress) {
    if (iDone) return start(std::move(done), {});  // answers that the connection is busy
    auto refuse = [&done](const std::string& text) {
        Result result;
        result.text = text;
        aeris::MainLoop::instance()->callLater([done = std::move(done), result] { done(result); });
    };
    struct stat existing {};
    const bool replaces = ::stat(destination.c_str(), &existing) == 0;
    if (replaces && S_ISDIR(existing.st_mode)) return refuse("The download cannot replace a folder: " + destination);
    std::string temporary;
    const int fd = createTemporaryBeside(destination, temporary);
    if (fd < 0) return refuse("The downloaded file cannot be written: " + errnoText(errno));
    // A file replaced keeps its mode (the temporary's owner is the one that counts).
    if (replaces && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);
    iFileFd = fd;
    iFileTemporary = std::move(temporary);
    iFileDestination = destination;
    start(std::move(done), [this, path, progress = std::move(progress)]() mutable { retrieveNow(path, progress); });
}

void NEBFtpConnection::settleFile(Result& result) {
    if (iFileFd < 0) return;
    const int fd = std::exchange(iFileFd, -1);
    const std::string temporary = std::exchange(iFileTemporary, {});
    const std::string destination = std::exchange(iFileDestination, {});
    auto failed = [&result](const std::string& text) {
        result.ok = false;
        result.code = -1;
        result.text = text;
    };
    if (result.ok && !std::isnan(result.modified)) {
        const double seconds = std::floor(result.modified / 1000);
        const timespec times[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(seconds), static_cast<long>((result.modified - seconds * 1000) * 1000000)}};
        ::futimens(fd, times);
    }
    // On the disk before it takes the name: a crash then leaves the old file or the whole new one.
    if (result.ok && ::fsync(fd) != 0) failed("The downloaded file could not be written: " + errnoText(errno));
    if (::close(fd) != 0 && result.ok) failed("The downloaded file could not be written: " + errnoText(errno));
    if (result.ok && ::rename(temporary.c_str(), destination.c_str()) != 0)
        failed("The downloaded file could not be put in place: " + errnoText(errno));
    if (!result.ok) ::unlink(temporary.c_str());
}

void NEBFtpConnection::retrieveNow(const std::string& path, Progress progress) {
    iProgress = std::move(progress);
    iProgressReported = 0;
    send("SIZE", path, [this, path](const NEBFtpReply& sizeReply) {
        // Only the progress total: a server without SIZE still gives the file.
        iProgressTotal = 0;
        if (sizeReply.code == 213) {
            auto text = sizeReply.lastLine().substr(4);
            if (!text.empty() && text.size() <= 15 && text.find_first_not_of("0123456789") == std::string::npos)
                iProgressTotal = std::stod(text);
        }
        runTransfer("RETR", path, Transfer::DOWNLOAD, [this, path](Result r) {
            if (!r.ok) return finish(std::move(r));
            send("MDTM", path, [this, r = std::move(r)](const NEBFtpReply& dateReply) mutable {
                r.modified = modificationTime(dateReply.lastLine());
                finish(std::move(r));
            });
        });
    });
}

std::size_t NEBFtpConnection::uploadQueued() const {
    return iData && iTransfer == Transfer::UPLOAD ? iData->bytesUnsent() : 0;
}

void NEBFtpConnection::store(const std::string& path, std::shared_ptr<const aeris::ByteArray> bytes, Done done,
                             Progress progress) {
    if (!bytes) bytes = std::make_shared<aeris::ByteArray>();
    start(std::move(done), [this, path, bytes = std::move(bytes), progress = std::move(progress)]() mutable {
        iUpload = std::move(bytes);
        iProgress = std::move(progress);
        // A second upload of the same call (a server that refuses renames) never moves the
        // progress back.
        iProgressReported = 0;
        iProgressTotal = static_cast<double>(iUpload->length());
        if (iNoRename) return storeDirectly(path);
        const std::string temporary = temporaryUploadPath(path);
        runTransfer("STOR", temporary, Transfer::UPLOAD, [this, path, temporary](Result r) {
            if (!iControl) return finish(std::move(r));
            if (!r.ok) {
                if (!iUploadStarted && r.code >= 500) {
                    // The server will not take that name: the target directly, from now on.
                    iNoRename = true;
                    return storeDirectly(path);
                }
                // Whatever arrived is of no use; the old file was never touched.
                return send("DELE", temporary, [this, r = std::move(r)](const NEBFtpReply&) { finish(r); });
            }
            // Only a server that refuses renames is sent the file again under its own name: a
            // rename lost to a time-out or a passing error fails the upload and leaves the
            // old file, which a direct store could not promise.
            auto direct = [this, path, temporary, r](const NEBFtpReply& reply) {
                if (reply.code < 500 || reply.code > 599) {
                    Result failed = r;
                    failed.ok = false;
                    failed.code = reply.code;
                    failed.text = "The uploaded file could not be put in place: " +
                                  (reply.lines.empty() ? std::string("the server did not answer") : reply.lastLine());
                    return send("DELE", temporary, [this, failed](const NEBFtpReply&) { finish(failed); });
                }
                iNoRename = true;
                send("DELE", temporary, [this, path](const NEBFtpReply&) { storeDirectly(path); });
            };
            send("RNFR", temporary, [this, path, r = std::move(r), direct](const NEBFtpReply& from) {
                if (from.code != 350) return direct(from);
                send("RNTO", path, [this, r, direct](const NEBFtpReply& to) {
                    if (to.code < 200 || to.code > 299) return direct(to);
                    finish(r);
                });
            });
        });
    });
}

void NEBFtpConnection::storeDirectly(const std::string& path) {
    runTransfer("STOR", path, Transfer::UPLOAD, [this](Result r) { finish(std::move(r)); });
}

void NEBFtpConnection::reportProgress(double loaded) {
    if (!iProgress) return;
    // Progress per megabyte is plenty for a bar and keeps messages few.
    if (loaded - iProgressReported < static_cast<double>(1 << 20)) return;
    iProgressReported = loaded;
    iProgress(loaded, iProgressTotal);
}

void NEBFtpConnection::pumpUpload() {
    if (!iData || !iUpload || iUploadEnded) return;
    const std::size_t total = iUpload->length();
    try {
        std::size_t queued = iData->bytesUnsent();
        while (iUploadAt < total && queued < kUploadWindow) {
            const std::size_t n = std::min(kUploadPiece, total - iUploadAt);
            iData->writeBytes(*iUpload, iUploadAt, n);
            iUploadAt += n;
            queued += n;
        }
        if (iUploadAt < total) {
            iData->flush();
            return;
        }
        // The server learns the end of the file when every byte is out; its closing the
        // connection then ends the transfer here.
        iUploadEnded = true;
        iData->endOutput();
    } catch (const std::exception&) {
        fail(-1, "The data connection failed.");
    }
}

void NEBFtpConnection::runTransfer(const std::string& word, const std::string& argument, Transfer kind,
                                   TransferEnd end) {
    // Each transfer starts with a clean join: nothing of the last one counts.
    iTransfer = kind;
    iTransferText.clear();
    iDownload = kind == Transfer::DOWNLOAD && iFileFd < 0 ? std::make_shared<aeris::ByteArray>() : nullptr;
    if (iDownload && iProgressTotal > 0) prepareDownloadBuffer(*iDownload, iProgressTotal);
    iUploadAt = 0;
    iUploadStarted = false;
    iUploadEnded = false;
    iDataEnded = false;
    iFinalReply.reset();
    iTransferEnd = std::move(end);
    send("PASV", "", [this, word, argument](const NEBFtpReply& reply) {
        expect(
            227, 227,
            [this, word, argument](const NEBFtpReply& r) {
                auto port = ftpPassivePort(r.lastLine());
                if (!port) return fail(-1, "The server's passive address could not be read.");
                iData = std::make_shared<aeris::Socket>();
                iData->setTimeout(iSettings.timeout);
                // A download goes straight from the connection's worker to its place.
                if (iTransfer == Transfer::DOWNLOAD && iFileFd >= 0) iData->setReceiveFile(iFileFd);
                if (iTransfer == Transfer::DOWNLOAD && iDownload) iData->setReceiveArray(iDownload);
                std::weak_ptr<NEBFtpConnection> weak = shared_from_this();
                aeris::Socket* data = iData.get();
                iData->addEventListener(aeris::ProgressEvent::SOCKET_DATA, [weak, data](const aeris::EventPtr&) {
                    if (auto self = weak.lock(); self && self->iData.get() == data) self->onDataBytes();
                });
                iData->addEventListener(aeris::ProgressEvent::OUTPUT_PROGRESS, [weak, data](const aeris::EventPtr&) {
                    auto self = weak.lock();
                    if (!self || self->iData.get() != data || self->iTransfer != Transfer::UPLOAD) return;
                    // The server takes the file: the time-out counts from here.
                    self->armTimer();
                    self->reportProgress(static_cast<double>(self->iUploadAt - self->iData->bytesUnsent()));
                    self->pumpUpload();
                });
                iData->addEventListener(aeris::Event::CLOSE, [weak, data](const aeris::EventPtr&) {
                    if (auto self = weak.lock(); self && self->iData.get() == data) {
                        self->onDataBytes();
                        if (!self->iDone || self->iData.get() != data) return;
                        self->iDataEnded = true;
                        self->maybeCompleteTransfer();
                    }
                });
                iData->addEventListener(aeris::IOErrorEvent::IO_ERROR, [weak, data](const aeris::EventPtr&) {
                    auto self = weak.lock();
                    if (!self || self->iData.get() != data) return;
                    if (self->failOnReceiveError(*data)) return;
                    self->fail(-1, "The data connection failed.");
                });
                iData->addEventListener(aeris::Event::CONNECT, [weak, data, word, argument](const aeris::EventPtr&) {
                    auto self = weak.lock();
                    if (!self || self->iData.get() != data) return;
                    self->iOnPreliminary = [weak](const NEBFtpReply&) {
                        auto me = weak.lock();
                        // 150 or 125: the server is ready; an upload starts now.
                        if (!me || me->iTransfer != Transfer::UPLOAD || me->iUploadStarted || !me->iData) return;
                        me->iUploadStarted = true;
                        me->armTimer();
                        me->pumpUpload();
                    };
                    self->send(word, argument, [weak](const NEBFtpReply& final) {
                        auto me = weak.lock();
                        if (!me) return;
                        if (final.code >= 300) {
                            me->iOnPreliminary = nullptr;
                            // The server's abort answers our own failed write: that is the cause.
                            if (me->iData && me->failOnReceiveError(*me->iData)) return;
                            if (final.code == 421) return me->fail(final.code, final.lastLine());
                            // Only this transfer is refused; the session goes on.
                            me->dropData();
                            me->iTransfer = Transfer::NONE;
                            auto end = std::move(me->iTransferEnd);
                            me->iTransferEnd = nullptr;
                            if (end) end(refusal(final));
                            return;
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

bool NEBFtpConnection::failOnReceiveError(const aeris::Socket& data) {
    const int error = data.receiveErrorNow();
    if (!error) return false;
    if (iFileFd < 0) fail(-1, "The download does not fit in memory.");
    else fail(-1, "The downloaded file could not be written: " + errnoText(error));
    return true;
}

void NEBFtpConnection::onDataBytes() {
    if (!iData || (iTransfer != Transfer::DOWNLOAD && iTransfer != Transfer::LISTING)) return;
    if (iTransfer == Transfer::DOWNLOAD) {
        // The data connection fills the file or array itself; only the count comes here.
        reportProgress(static_cast<double>(iData->receivedDirectly()));
        armTimer();
        return;
    }
    try {
        const std::size_t available = iData->bytesAvailable();
        if (available == 0) return;
        if (iTransferText.size() + available > iSettings.listingLimit) {
            return fail(-1, "The folder listing is larger than " + std::to_string(iSettings.listingLimit >> 20) +
                                " MB; it was not read to its end.");
        }
        // Raw bytes: a character may be split between two arrivals.
        aeris::ByteArray bytes;
        iData->readBytes(bytes, 0, available);
        iTransferText.append(reinterpret_cast<const char*>(bytes.data()), bytes.length());
    } catch (const std::exception&) {
        return fail(-1, "The data connection failed.");
    }
    armTimer();
}

void NEBFtpConnection::dropData() {
    if (!iData) return;
    auto held = std::move(iData);
    try {
        // Connecting too: its worker ends here, before anything it writes to is settled.
        if (held->connected() || held->connecting()) held->close();
    } catch (const std::exception&) {}
    // Released on a later turn: this may run inside one of the socket's own events.
    aeris::MainLoop::instance()->callLater([held] {});
}

void NEBFtpConnection::maybeCompleteTransfer() {
    if (!iDataEnded || !iFinalReply || !iDone) {
        // The server confirmed while the data connection still runs: wait for its end
        // (a reply without a data connection's end is no complete transfer).
        if (iFinalReply && !iDataEnded) armTimer();
        return;
    }
    if (iTransfer == Transfer::UPLOAD && !iUploadEnded) {
        // The server ended the file before it had all of it.
        return fail(-1, "The server ended the upload before it had the whole file.");
    }
    Result result;
    result.ok = true;
    result.code = iFinalReply->code;
    result.text = iFinalReply->lastLine();
    result.data = std::move(iTransferText);
    result.bytes = std::move(iDownload);
    if (result.bytes) result.bytes->setPosition(0);
    if (iTransfer == Transfer::DOWNLOAD) result.size = static_cast<double>(iData->receivedDirectly());
    dropData();
    iTransfer = Transfer::NONE;
    iFinalReply.reset();
    iDataEnded = false;
    auto end = std::move(iTransferEnd);
    iTransferEnd = nullptr;
    if (end) end(std::move(result));
}

}  // namespace neb
