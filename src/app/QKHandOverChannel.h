#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace aeris {
class MainLoop;
}

namespace app {

// One running Lumora per user on Linux. A later `lumora FILE…` hands its arguments to the
// running instance over a Unix socket in $XDG_RUNTIME_DIR and ends; the running instance
// turns them into the runtime's invoke event (NativeApplication::invoke), relative paths
// made absolute against the sender's working folder. The socket is 0600 and a peer of
// another uid is refused (SO_PEERCRED) on both sides; a socket left by an instance that
// died is replaced.
//
// The listener runs on a thread of its own and posts each hand-over to the main loop
// it was started from. Construction, listen() and destruction: main thread.
class QKHandOverChannel {
public:
    // What the main class does after start().
    enum class Start {
        RUN,          // this process is the instance: carry on starting up
        HANDED_OVER,  // the arguments went to the running instance: exit 0
    };

    // Called first by the main class, with the command line's arguments (options the
    // main class consumed left out) and the working folder. Either hands them over and
    // answers HANDED_OVER, or becomes the instance: keeps listening for the rest of the
    // run and queues the arguments as the launch invocation. Without $XDG_RUNTIME_DIR
    // (or when the socket cannot be made) the process runs on its own, unreachable.
    static Start start(const std::vector<std::string>& arguments, const std::string& currentDirectory);
    // The listener start() made, or null.
    static QKHandOverChannel* instance();
    // Stops and drops that listener (at termination, and for tests).
    static void stop();

    // $XDG_RUNTIME_DIR/lumora-handover.sock; empty without a usable $XDG_RUNTIME_DIR.
    static std::string defaultSocketPath();

    // Relative paths against `currentDirectory`; URLs ("scheme://…") and options ("-…")
    // stay as they are.
    static std::vector<std::string> absoluteArguments(const std::vector<std::string>& arguments,
                                                      const std::string& currentDirectory);

    // --- the two sides, for start() and tests -------------------------------------------
    enum class Send {
        SENT,         // the instance took them
        NO_INSTANCE,  // nothing listens (no socket, or a stale one)
        FAILED,       // something listens but did not take them (another uid, a broken peer)
    };
    static Send send(const std::string& socketPath, const std::vector<std::string>& arguments,
                     const std::string& currentDirectory);

    explicit QKHandOverChannel(std::string socketPath);
    ~QKHandOverChannel();
    QKHandOverChannel(const QKHandOverChannel&) = delete;
    QKHandOverChannel& operator=(const QKHandOverChannel&) = delete;

    enum class Listen {
        LISTENING,
        IN_USE,  // a live instance holds the socket
        FAILED,  // logged
    };
    Listen listen();
    const std::string& socketPath() const { return path_; }
    // Connections refused for their uid or a malformed message.
    int refusedCount() const { return refused_.load(); }

private:
    void serve();
    void handle(int fd);

    std::string path_;
    std::shared_ptr<aeris::MainLoop> loop_;
    int listenFd_ = -1;
    // The socket file as placed (a socket's own fstat names another inode).
    unsigned long placedIno_ = 0;
    unsigned long placedDev_ = 0;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<int> refused_{0};
};

}  // namespace app
