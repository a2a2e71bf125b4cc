/*
 * Opens a URL through an installed handler or, without one, through a child process. The handler
 * and program name sit in one process-wide object, and each access takes its mutex. open() falls
 * through to spawn(), which can also be called on its own and leaves collecting the child to its
 * caller.
 */
#include "aeris/net/URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

extern char** environ;

namespace aeris {

namespace {

struct OpenerSettings {
    std::mutex mutex;
    URLOpener::Handler handler;
    std::string program = "xdg-open";
};

OpenerSettings& openerSettings() {
    static OpenerSettings s;
    return s;
}

}  // namespace

void URLOpener::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(openerSettings().mutex);
    openerSettings().handler = std::move(handler);
}

void URLOpener::setProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(openerSettings().mutex);
    openerSettings().program = program;
}

std::string URLOpener::program() {
    std::lock_guard<std::mutex> lock(openerSettings().mutex);
    return openerSettings().program;
}

pid_t URLOpener::spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
    if (argv.empty()) return -1;
    // The pointers borrow argv's strings, which outlive the call; the extra slot is the null that
    // ends the vector.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    // Ignored signals and the blocked mask are both inherited across an exec, so each has to be
    // reset explicitly for the child.
    for (const int s : kSignalsTheProgramIgnores) sigaddset(&defaults, s);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return -1;
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

bool URLOpener::open(const std::string& url) {
    // Copied out so the lock is released before the handler runs; a handler that calls
    // setHandler() would otherwise lock the same mutex twice.
    Handler handler;
    std::string prog;
    {
        std::lock_guard<std::mutex> lock(openerSettings().mutex);
        handler = openerSettings().handler;
        prog = openerSettings().program;
    }
    if (handler) {
        handler(url);
        return true;
    }
    pid_t pid = spawn({prog, url});
    if (pid <= 0) return false;
    // Without a waitpid the ended child would stay a zombie. Its exit status is dropped, so true
    // means started, not that the URL was shown.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace aeris
