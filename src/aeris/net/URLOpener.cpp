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

pid_t URLOpener::spawn(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

bool URLOpener::open(const std::string& url) {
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
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace aeris
