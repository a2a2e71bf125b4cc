#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/XML.h"

namespace aeris {

class Object;

// The running application as the system sees it. Events:
//  - InvokeEvent::INVOKE for each invoke(): the start with the command line, and later
//    hand-overs. Invocations wait until some listener for them exists, so one made at
//    start-up reaches a framework that registers its listener later; delivery is always
//    on a later loop turn.
//  - BrowserInvokeEvent::BROWSER_INVOKE for browserInvoke().
//  - Event::ACTIVATE / DEACTIVATE when setActive() changes the state (the window layer
//    reports its window hidden or minimised, and back; not a mere loss of focus).
//  - Event::EXITING (cancelable) when the system or the user asks the application to
//    quit (requestExit()); unless a listener prevents it, exit(0) follows. Not
//    cancelable when the system ends the application (terminate(): a termination
//    signal): exit(0) follows whatever the listeners do.
//  - Event::NETWORK_CHANGE when network interfaces or addresses change, or NetworkManager
//    marks the link metered or unmetered or its connectivity changes: watched (on the
//    kernel's routing notifications and NetworkManager's notices on the system bus) while
//    anyone listens for it.
//
// exit() writes every open shared store, then ends the run on a later turn through the
// exit handler (by default: quit the main loop; the shell returns exitCode()). Work that
// must end before the run does (a save under way) keeps an ExitHold: the end waits, the
// loop running on, until the last hold is let go, a second termination signal comes, or
// exitWaitLimitMs() passes on the runtime's clock; what the holds still kept leave undone
// is said on stderr. The shared stores are written again before the end when a hold was waited for.
//
// Main thread only.
class NativeApplication : public EventDispatcher {
public:
    static std::shared_ptr<NativeApplication> nativeApplication();

    // From the descriptor's <id>, else the application's own id.
    std::string applicationID() const;
    std::string publisherID() const { return ""; }
    // The descriptor set by the shell, or read from META-INF/AERIS/application.xml in the
    // application folder; null XML when there is none.
    XML applicationDescriptor() const;
    void setApplicationDescriptor(const XML& descriptor);
    std::string runtimeVersion() const;
    std::string runtimePatchLevel() const { return "0"; }

    // The application's icon images (bitmaps from the display layer), as the window
    // layer loads them.
    struct Icon {
        std::vector<std::shared_ptr<Object>> bitmaps;
    };
    Icon& icon() { return icon_; }

    // --- what the shell and the window layer report ------------------------------------
    void invoke(std::vector<std::string> arguments, const std::string& currentDirectory,
                const std::string& reason = "standard");
    void browserInvoke(std::vector<std::string> arguments);
    void setActive(bool active);
    bool isActive() const { return active_; }
    // The system asks to quit. True when the application goes on to exit.
    bool requestExit();
    // The system ends the application (a termination signal): nothing may keep it running.
    void terminate();
    // From now on SIGTERM, SIGINT and SIGHUP (unless ignored) end the run through
    // terminate(), seen on the main loop within `checkMs`. For the shell: it replaces the
    // window layer's own handling of them, which only asks to quit.
    void watchTerminationSignals(double checkMs = 100);
    // The signals watchTerminationSignals turns into terminate().
    static const std::vector<int>& terminationSignals();
    void notifyNetworkChange();
    // True once NetworkManager's notices can arrive: someone listens for NETWORK_CHANGE
    // and a system bus took the subscription. Before that a change goes unseen.
    bool isWatchingNetworkManager() const;

    // A piece of work the end of the run waits for; the end goes on once it is let go
    // (release() or destruction). An empty hold (default-made) holds nothing.
    class ExitHold {
    public:
        ExitHold() = default;
        ExitHold(ExitHold&& other) noexcept { *this = std::move(other); }
        ExitHold& operator=(ExitHold&& other) noexcept;
        ExitHold(const ExitHold&) = delete;
        ExitHold& operator=(const ExitHold&) = delete;
        ~ExitHold() { release(); }
        void release();
        explicit operator bool() const { return id_ != 0; }

    private:
        friend class NativeApplication;
        std::weak_ptr<NativeApplication> app_;
        std::uint64_t id_ = 0;
    };
    // `unfinished` says what is lost when the run ends before the hold is let go.
    ExitHold holdExit(std::string unfinished);
    static constexpr double DEFAULT_EXIT_WAIT_LIMIT_MS = 30000;
    double exitWaitLimitMs() const { return exitWaitLimitMs_; }
    void setExitWaitLimitMs(double ms) { exitWaitLimitMs_ = ms; }

    void exit(int errorCode = 0);
    int exitCode() const { return exitCode_; }
    bool exitRequested() const { return exiting_; }
    // True once the end has come (its holds let go, or its limit passed): work begun after it
    // outlives the run.
    bool runEnded() const { return ended_; }
    // What ends the run once exit() was called; null restores the default.
    void setExitHandler(std::function<void(int)> handler);

    // --- starting the program again ---------------------------------------------------
    // The program and its arguments as started; the shell sets them.
    void setCommandLine(std::vector<std::string> commandLine) { commandLine_ = std::move(commandLine); }
    const std::vector<std::string>& commandLine() const { return commandLine_; }
    // Asks that the program start again, with its arguments, once this run has ended;
    // withdrawn by cancelRelaunch (a quit that was cancelled).
    void relaunchAfterExit() { relaunch_ = true; }
    void cancelRelaunch() { relaunch_ = false; }
    bool relaunchRequested() const { return relaunch_; }
    // Called by the shell once the run has ended: starts the program again when that was
    // asked for and an exit happened. The default launcher replaces this process, so this
    // returns only when it failed (logged).
    void relaunchIfRequested();
    // What starts the program again (given the command line); null restores the default.
    void setLauncher(std::function<void(const std::vector<std::string>&)> launcher) { launcher_ = std::move(launcher); }

    std::string className() const override { return "NativeApplication"; }

    // A fresh application object, for tests; the previous one stops its watches.
    static void resetForTesting();

    NativeApplication();
    ~NativeApplication() override;

protected:
    void listenersChanged(const std::string& type) override;

private:
    struct Invocation;
    class NetworkWatch;

    void deliverInvocations();
    void releaseHold(std::uint64_t id);
    // exit()'s later turn: the end now, or once the holds are let go or overdue.
    void endWhenHoldsLet();
    void endRun();

    XML descriptor_;
    bool descriptorLoaded_ = false;
    Icon icon_;
    std::vector<Invocation> queued_;
    bool deliveryScheduled_ = false;
    bool active_ = false;
    bool exiting_ = false;
    bool ended_ = false;
    bool waitedForHolds_ = false;
    int exitCode_ = 0;
    std::map<std::uint64_t, std::string> holds_;
    std::uint64_t nextHold_ = 1;
    double exitWaitLimitMs_ = DEFAULT_EXIT_WAIT_LIMIT_MS;
    std::uint64_t exitDeadline_ = 0;
    std::function<void(int)> exitHandler_;
    std::vector<std::string> commandLine_;
    bool relaunch_ = false;
    std::function<void(const std::vector<std::string>&)> launcher_;
    std::unique_ptr<NetworkWatch> networkWatch_;
    std::shared_ptr<std::function<void()>> terminationCheck_;
};

}  // namespace aeris
