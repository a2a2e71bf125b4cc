/*
 * Runs the application's life as one shared object: invocations, network changes, activation, and
 * the end of the run. Work that begins elsewhere, on watcher threads or in a signal handler, is
 * reduced to a flag or a queued call and handled on the main loop. Invocations wait in a queue
 * until a listener of their kind exists. An exit passes through exit(), then endWhenHoldsLet(),
 * then endRun(), with holds able to delay the last step up to a time limit; relaunchIfRequested()
 * acts after exit() has begun.
 */
#include "aeris/io/NativeApplication.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "aeris/core/ClassState.h"
#include "aeris/core/Eintr.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XMLList.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/BrowserInvokeEvent.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/Delivery.h"
#include "aeris/io/File.h"
#include "aeris/io/InvokeEvent.h"
#include "aeris/io/NetworkManagerWatch.h"
#include "aeris/io/SharedObject.h"
#include "aeris/io/Warnings.h"

namespace aeris {

namespace {

constexpr const char* kDefaultID = "com.orvane.lumora";
constexpr const char* kDescriptorPath = "META-INF/AERIS/application.xml";

std::shared_ptr<NativeApplication>& current() {
    static std::shared_ptr<NativeApplication> app;
    return app;
}

}  // namespace

// One queued start or hand-over. The queue fills it by position, so the order of the fields
// matters; for a browser invocation the folder and the reason stay empty and are not read.
struct NativeApplication::Invocation {
    bool browser = false;
    std::vector<std::string> arguments;
    std::string currentDirectory;
    std::string reason;
};

// Listens to the kernel's routing notifications (links and addresses coming and going)
// and to NetworkManager (the same link turning metered or unmetered, connectivity lost or
// back), each on a thread of its own, and tells the application on the main loop: once
// per burst, and once for bursts of both that meet before the main loop takes the first.
class NativeApplication::NetworkWatch {
public:
    // The two watches are independent: if the routing socket cannot be set up, the constructor
    // returns without starting thread_, and the NetworkManager watch goes on reporting.
    explicit NetworkWatch(const std::weak_ptr<NativeApplication>& app) : app_(app) {
        networkManager_ = std::make_unique<NetworkManagerWatch>([this] { report(); },
                                                                [this] {
                                                                    managerReady_ = true;
                                                                    deliver_([] {});  // wakes a waiting loop
                                                                });
        // Close-on-exec here and on the pipe below keeps these descriptors out of the program that
        // relaunchIfRequested() starts with execv.
        socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (socket_ < 0) {
            logWarning("network changes cannot be watched: no routing socket");
            return;
        }
        sockaddr_nl addr{};
        // nl_pid stays 0, which lets the kernel choose the socket's address.
        addr.nl_family = AF_NETLINK;
        addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
            logWarning("network changes cannot be watched: the routing socket refused");
            ::close(socket_);
            socket_ = -1;
            return;
        }
        thread_ = std::thread([this] { run(); });
    }

    ~NetworkWatch() {
        // The order matters: the manager watch goes first, while the members its callbacks use
        // still exist. Then a byte in the pipe ends run()'s poll, the thread is joined, and the
        // descriptors are closed last so that the thread never polls a closed one.
        networkManager_.reset();
        if (thread_.joinable()) {
            char b = 0;
            (void)!::write(wake_[1], &b, 1);
            thread_.join();
        }
        if (socket_ >= 0) ::close(socket_);
        if (wake_[0] >= 0) ::close(wake_[0]);
        if (wake_[1] >= 0) ::close(wake_[1]);
    }

    bool managerReady() const { return managerReady_; }

private:
    // Waits without a timeout for a notification or for the destructor's byte. The stop is looked
    // at first, so nothing is reported once it has been seen. The messages are not parsed: that
    // something arrived is enough, so one cut off by the buffer does no harm.
    void run() {
        char buf[8192];
        for (;;) {
            pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (retryOnEintr([&] { return ::poll(fds, 2, -1); }) < 0) return;
            if (fds[1].revents) return;
            bool changed = false;
            // Drain the burst, then report it once.
            while (::recv(socket_, buf, sizeof buf, MSG_DONTWAIT) > 0) changed = true;
            if (changed) report();
        }
    }

    // Either watch's thread.
    void report() {
        // Whichever thread turns the flag from false to true queues the call; the other returns,
        // as its change is covered by the one already waiting.
        if (queued_->exchange(true)) return;
        deliver_([app = app_, queued = queued_] {
            // Cleared before the listeners run, so a change that comes in while they work queues a
            // new event instead of being lost.
            queued->store(false);
            if (auto a = app.lock()) a->notifyNetworkChange();
        });
    }

    std::weak_ptr<NativeApplication> app_;
    Delivery deliver_;
    // Shared with the queued call, which may run after this watch is gone.
    std::shared_ptr<std::atomic<bool>> queued_ = std::make_shared<std::atomic<bool>>(false);
    // Set from the manager watch's callback and read through managerReady() by the application,
    // hence atomic.
    std::atomic<bool> managerReady_{false};
    std::unique_ptr<NetworkManagerWatch> networkManager_;
    int socket_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

NativeApplication::NativeApplication() = default;
NativeApplication::~NativeApplication() = default;

std::shared_ptr<NativeApplication> NativeApplication::nativeApplication() {
    auto& app = current();
    if (!app) app = std::make_shared<NativeApplication>();
    return app;
}

const ClassState::Entry kNativeApplicationState(&NativeApplication::resetForTesting);

void NativeApplication::resetForTesting() {
    auto& app = current();
    // Stopped explicitly, since others may still own the application and dropping this reference
    // alone would then leave the watch running.
    if (app) app->networkWatch_.reset();
    app.reset();
}

// Takes the first id element in the descriptor's own namespace; a missing descriptor, a missing id
// or an empty one gives kDefaultID.
std::string NativeApplication::applicationID() const {
    XML desc = applicationDescriptor();
    if (desc) {
        XMLList ids = desc.elements("id", desc.namespaceURI());
        if (ids.length() > 0) {
            std::string id = ids[0].toString();
            if (!id.empty()) return id;
        }
    }
    return kDefaultID;
}

XML NativeApplication::applicationDescriptor() const {
    if (!descriptorLoaded_) {
        auto* self = const_cast<NativeApplication*>(this);
        // Set before the attempt, so a file that is missing or does not parse is tried once and
        // not again at each call; the descriptor then stays empty.
        self->descriptorLoaded_ = true;
        auto path = File::applicationDirectoryPath() / kDescriptorPath;
        try {
            if (auto markup = atomicFile::read(path)) self->descriptor_ = XML::parse(*markup);
        } catch (const Error& e) {
            logWarning("the application descriptor cannot be read: " + std::string(e.what()));
        }
    }
    return descriptor_;
}

void NativeApplication::setApplicationDescriptor(const XML& descriptor) {
    descriptor_ = descriptor;
    // Also keeps a later applicationDescriptor() from replacing this value with the file's.
    descriptorLoaded_ = true;
}

std::string NativeApplication::runtimeVersion() const {
    std::string v = Capabilities::version();
    auto space = v.find(' ');
    std::string numbers = space == std::string::npos ? v : v.substr(space + 1);
    for (char& c : numbers)
        if (c == ',') c = '.';
    return numbers;
}

// --- invocations -------------------------------------------------------------------------

void NativeApplication::invoke(std::vector<std::string> arguments, const std::string& currentDirectory,
                               const std::string& reason) {
    queued_.push_back({false, std::move(arguments), currentDirectory, reason});
    deliverInvocations();
}

void NativeApplication::browserInvoke(std::vector<std::string> arguments) {
    queued_.push_back({true, std::move(arguments), "", ""});
    deliverInvocations();
}

// Schedules at most one pass at a time. Delivery is put off to a later turn, so invoke() returns
// before a listener hears of it.
void NativeApplication::deliverInvocations() {
    if (deliveryScheduled_ || queued_.empty()) return;
    deliveryScheduled_ = true;
    auto self = std::static_pointer_cast<NativeApplication>(shared_from_this());
    MainLoop::instance()->callLater([self] {
        // Cleared before dispatching, so an invocation made by a listener can schedule a pass of
        // its own.
        self->deliveryScheduled_ = false;
        // Each waits for a listener of its own kind; order is kept within each kind.
        std::vector<Invocation> waiting;
        // The pass works on a list of its own, because listeners may add to queued_ during the
        // loop.
        auto pending = std::move(self->queued_);
        self->queued_.clear();
        for (auto& inv : pending) {
            const char* type = inv.browser ? BrowserInvokeEvent::BROWSER_INVOKE : InvokeEvent::INVOKE;
            if (!self->hasEventListener(type)) {
                waiting.push_back(std::move(inv));
                continue;
            }
            if (inv.browser) {
                self->dispatchEvent(std::make_shared<BrowserInvokeEvent>(type, false, false, std::move(inv.arguments)));
            } else {
                std::shared_ptr<File> dir;
                try {
                    if (!inv.currentDirectory.empty()) dir = std::make_shared<File>(inv.currentDirectory);
                } catch (const Error&) {
                    // A folder that File refuses does not cost the listener its arguments: the
                    // event goes out with a null directory.
                    dir = nullptr;
                }
                self->dispatchEvent(
                    std::make_shared<InvokeEvent>(type, false, false, dir, std::move(inv.arguments), inv.reason));
            }
        }
        // What was held back goes ahead of what arrived during the pass. With A (invoke) and B
        // (browser) queued and a listener for invoke only, A is dispatched and B waits; if A's
        // listener invokes C, the queue ends as B, C.
        waiting.insert(waiting.end(), std::make_move_iterator(self->queued_.begin()),
                       std::make_move_iterator(self->queued_.end()));
        self->queued_ = std::move(waiting);
    });
}

// A new listener sets off delivery of what has waited for it. The network watch, with its threads,
// lives only as long as someone listens for the change.
void NativeApplication::listenersChanged(const std::string& type) {
    if (type == InvokeEvent::INVOKE || type == BrowserInvokeEvent::BROWSER_INVOKE) {
        if (hasEventListener(type)) deliverInvocations();
    } else if (type == Event::NETWORK_CHANGE) {
        if (hasEventListener(type) && !networkWatch_) {
            networkWatch_ =
                std::make_unique<NetworkWatch>(std::static_pointer_cast<NativeApplication>(shared_from_this()));
        } else if (!hasEventListener(type)) {
            networkWatch_.reset();
        }
    }
}

// --- activation, network, exit -----------------------------------------------------------

void NativeApplication::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    dispatchEvent(std::make_shared<Event>(active ? Event::ACTIVATE : Event::DEACTIVATE));
}

bool NativeApplication::isWatchingNetworkManager() const {
    return networkWatch_ && networkWatch_->managerReady();
}

void NativeApplication::notifyNetworkChange() { dispatchEvent(std::make_shared<Event>(Event::NETWORK_CHANGE)); }

// The exit a listener can refuse: the event is cancelable, and a cancelled one gives false and
// leaves the run going. Once an exit has begun it answers true without asking again.
bool NativeApplication::requestExit() {
    if (exiting_) return true;
    if (!dispatchEvent(std::make_shared<Event>(Event::EXITING, false, true))) return false;
    exit(0);
    return true;
}

namespace {

// The handler does nothing but store this number, as little else may be done inside a signal
// handler; the timed check on the main loop acts on it. Two signals between two checks therefore
// count as one.
volatile std::sig_atomic_t gTerminationSignal = 0;

void onTerminationSignal(int signal) { gTerminationSignal = signal; }

}  // namespace

const std::vector<int>& NativeApplication::terminationSignals() {
    static const std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
    return signals;
}

void NativeApplication::watchTerminationSignals(double checkMs) {
    // One left from an earlier watch is not this run's.
    gTerminationSignal = 0;
    for (int signal : terminationSignals()) {
        struct sigaction previous {};
        // A signal that was ignored when the program started, as nohup does with SIGHUP, stays
        // ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        // sa_flags stays 0, so without SA_RESTART a blocking call may return with EINTR when a
        // signal comes.
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    std::weak_ptr<NativeApplication> weak = std::static_pointer_cast<NativeApplication>(shared_from_this());
    // The function schedules itself again and refers to itself weakly, as a strong reference would
    // be a cycle that never frees it. terminationCheck_ holds it between rounds.
    auto check = std::make_shared<std::function<void()>>();
    *check = [weak, checkMs, check = std::weak_ptr<std::function<void()>>(check)] {
        auto self = weak.lock();
        if (!self || self->ended_) return;
        if (gTerminationSignal != 0) {
            gTerminationSignal = 0;
            // A second signal while the end waits for its holds is the user insisting.
            if (self->exiting_) {
                self->endRun();
                return;
            }
            self->terminate();
        }
        // Also reached after terminate(), so that a second signal is seen while holds delay the
        // end.
        if (auto next = check.lock()) MainLoop::instance()->schedule(checkMs, *next);
    };
    terminationCheck_ = check;
    MainLoop::instance()->schedule(checkMs, *check);
}

void NativeApplication::terminate() {
    if (exiting_) return;
    // The system ends the run: a listener that fails (a write refused by a full disk) must not
    // keep it going, and with it the signal check that would see the next one.
    try {
        dispatchEvent(std::make_shared<Event>(Event::EXITING, false, false));
    } catch (const std::exception& e) {
        logWarning(std::string("while the run ends: ") + e.what());
    }
    exit(0);
}

void NativeApplication::exit(int errorCode) {
    // Stored even when an exit is under way: after exit(1), an exit(3) made while holds are
    // pending ends the run with 3.
    exitCode_ = errorCode;
    if (exiting_) return;
    exiting_ = true;
    SharedObject::flushAll();
    // The run ends once the code that called exit() has returned.
    auto self = std::static_pointer_cast<NativeApplication>(shared_from_this());
    MainLoop::instance()->callLater([self] { self->endWhenHoldsLet(); });
}

// Delays the end of the run for as long as the returned object keeps its hold. The text is what
// endRun() logs if the work is still open by then.
NativeApplication::ExitHold NativeApplication::holdExit(std::string unfinished) {
    ExitHold hold;
    hold.app_ = std::static_pointer_cast<NativeApplication>(shared_from_this());
    hold.id_ = nextHold_++;
    holds_.emplace(hold.id_, std::move(unfinished));
    return hold;
}

NativeApplication::ExitHold& NativeApplication::ExitHold::operator=(ExitHold&& other) noexcept {
    if (this == &other) return *this;
    // The hold already owned is let go before the other is taken over; the source is left with id
    // 0, which stands for no hold.
    release();
    app_ = std::move(other.app_);
    id_ = std::exchange(other.id_, 0);
    return *this;
}

void NativeApplication::ExitHold::release() {
    // Zeroing the id first makes a second release() do nothing.
    const std::uint64_t id = std::exchange(id_, 0);
    if (auto app = app_.lock(); app && id != 0) app->releaseHold(id);
    app_.reset();
}

void NativeApplication::releaseHold(std::uint64_t id) {
    // Only the last hold, and only once endWhenHoldsLet() has begun to wait, brings the end. Holds
    // released earlier need nothing here, as that method finds the list empty.
    if (holds_.erase(id) == 0 || !holds_.empty() || !waitedForHolds_ || ended_) return;
    // The one letting go may be deep in its own reply: the end comes on a later turn.
    std::weak_ptr<NativeApplication> weak = std::static_pointer_cast<NativeApplication>(shared_from_this());
    MainLoop::instance()->callLater([weak] {
        if (auto self = weak.lock()) self->endRun();
    });
}

void NativeApplication::endWhenHoldsLet() {
    if (holds_.empty()) {
        endRun();
        return;
    }
    waitedForHolds_ = true;
    std::weak_ptr<NativeApplication> weak = std::static_pointer_cast<NativeApplication>(shared_from_this());
    // The limit on waiting: work that never releases its hold cannot keep the run open beyond
    // exitWaitLimitMs_.
    exitDeadline_ = MainLoop::instance()->schedule(exitWaitLimitMs_, [weak] {
        if (auto self = weak.lock()) self->endRun();
    });
}

// Several paths lead here: no holds, the last one released, the deadline, or a second signal.
// ended_ lets the first through and turns the rest away. Open holds are logged, not waited for.
void NativeApplication::endRun() {
    if (ended_) return;
    ended_ = true;
    if (exitDeadline_ != 0) MainLoop::instance()->cancel(std::exchange(exitDeadline_, 0));
    for (const auto& [id, unfinished] : holds_) logWarning("the run ended with work unfinished: " + unfinished);
    // exit() flushed before the wait, and the work that was waited for may have changed shared
    // objects since.
    if (waitedForHolds_) SharedObject::flushAll();
    networkWatch_.reset();
    // A handler takes the place of quitting the main loop, so stopping the loop is then up to it.
    if (exitHandler_) {
        exitHandler_(exitCode_);
    } else {
        MainLoop::instance()->quit();
    }
}

void NativeApplication::setExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }

void NativeApplication::relaunchIfRequested() {
    if (!relaunch_ || !exiting_) return;
    // Cleared first, so one request leads to one attempt, even if that fails.
    relaunch_ = false;
    if (commandLine_.empty()) {
        logWarning("the application cannot start again: its command line is unknown");
        return;
    }
    if (launcher_) {
        launcher_(commandLine_);
        return;
    }
    // execv replaces the process without flushing stdio, so buffered output would be lost.
    std::fflush(nullptr);
    std::vector<char*> argv;
    // These pointers reach into commandLine_, which must stay unchanged until execv. The list has
    // to end with a null pointer.
    for (auto& argument : commandLine_) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The running program's own file: the name it was started by may be relative or gone.
    ::execv("/proc/self/exe", argv.data());
    // Reached only if execv failed, since on success it does not return.
    std::string reason = "the application could not start again: ";
    reason += std::strerror(errno);
    logWarning(reason);
}

}  // namespace aeris
