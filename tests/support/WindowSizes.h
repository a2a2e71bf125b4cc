#pragma once

// The window sizes a user has, and what a screen test needs to judge a running program at
// each of them in one start: its window placed at a size at the start and resized between
// them (xdotool, as a user or a rotation would), and the program's walk channel (LUMORA_WALK,
// src/app/QKWalkChannel.h) to ask what it shows and what a press at a point reaches.
// Header-only, like ProgramWindow.h.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/JSON.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"

namespace lumora::test {

struct WindowSize {
    int width, height;
};
inline const std::vector<WindowSize> kWindowSizes{{1280, 800}, {1024, 768}, {768, 1024}, {800, 1280}};
// A screen that holds each of them: the window is resized on it, never past its edge.
inline const WindowSize kScreenForAllSizes{1280, 1280};

// Whether the benches asked for every size (bench/walk_all_sizes.sh sets it); CI runs the
// sizes a test names for it.
inline bool allSizesAsked() {
    const char* all = std::getenv("LUMORA_WALK_ALL_SIZES");
    return all && std::string(all) == "1";
}
// The sizes of a test that starts the program anew at each: `ci` in CI, all four with the
// benches.
inline std::vector<WindowSize> sizesFor(const std::vector<WindowSize>& ci) {
    return allSizesAsked() ? kWindowSizes : ci;
}

// The window's place and size as the program keeps them between runs, stored under `home`
// before it starts: its window opens there at that size.
inline void storeWindowBounds(const std::filesystem::path& home, WindowSize size) {
    aeris::File::setApplicationStoragePath(home / ".local" / "share" / "lumora");
    auto store = aeris::SharedObject::getLocal("NEBAerisWindowSettings");
    store->data().set("aerisWindowState", aeris::Value("normal"));
    store->data().set("aerisWindowStateX", aeris::Value(0));
    store->data().set("aerisWindowStateY", aeris::Value(0));
    store->data().set("aerisWindowStateWidth", aeris::Value(size.width));
    store->data().set("aerisWindowStateHeight", aeris::Value(size.height));
    store->flush(0);
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath({});
}

// xdotool's words that resize the window titled "Lumora" (no window manager: at once).
inline std::string resizeWords(WindowSize size) {
    return "search --sync --name '^Lumora$' windowsize --sync %@ " + std::to_string(size.width) + " " +
           std::to_string(size.height);
}

// Whether the tree lists an object that does not show where it stands: clipped out by a
// mask or scroll rectangle, or in a container the program parks until it slides in.
inline bool parked(const aeris::Value& o) { return o["clippedOut"].asBool() || o["parked"].asBool(); }

// What the walk channel's tree shows, found by name: a view, a text by what it reads.
// Null while nothing of that name is shown outside the modal view and the panel on top.
inline std::optional<aeris::Value> shownView(const aeris::Value& tree, const std::string& name) {
    const aeris::Value& objects = tree["objects"];
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const aeris::Value& o = objects.at(i);
        if (o["kind"].asString() == "view" && o["name"].asString() == name && !o["outsideModal"].asBool() &&
            !o["outsidePanel"].asBool() && !parked(o))
            return o;
    }
    return std::nullopt;
}
inline std::optional<aeris::Value> shownText(const aeris::Value& tree, const std::string& text) {
    const aeris::Value& objects = tree["objects"];
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const aeris::Value& o = objects.at(i);
        if (o["kind"].asString() == "text" && o["text"].asString().find(text) != std::string::npos &&
            !o["outsideModal"].asBool() && !o["outsidePanel"].asBool() && !o["beneath"].asBool())
            return o;
    }
    return std::nullopt;
}
// An object's box in window pixels.
struct ShownBox {
    int x = 0, y = 0, w = 0, h = 0;
    int midX() const { return x + w / 2; }
    int midY() const { return y + h / 2; }
};
inline ShownBox windowBoxOf(const aeris::Value& o) {
    return {int(o["winx"].asNumber()), int(o["winy"].asNumber()), int(o["winw"].asNumber()), int(o["winh"].asNumber())};
}

// One request line to the program's walk channel, its one JSON line back; nothing while the
// channel is not up (yet).
class WalkChannel {
public:
    explicit WalkChannel(std::string path) : path_(std::move(path)) {}
    ~WalkChannel() { reset(); }
    WalkChannel(const WalkChannel&) = delete;
    WalkChannel& operator=(const WalkChannel&) = delete;

    std::optional<aeris::Value> ask(const std::string& request) {
        if (fd_ < 0 && !connect()) return std::nullopt;
        const std::string line = request + "\n";
        // A program gone (a new start) fails the write instead of ending the test.
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return reset();
        std::string reply;
        char buffer[65536];
        while (reply.empty() || reply.back() != '\n') {
            // The answer waits for the program's loop; a loop held for minutes is a frozen
            // program, which ends the wait with a word instead of the test's whole time.
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, kAnswerMs) != 1) {
                std::fprintf(stderr, "the program's loop gave no answer to \"%s\" in %d s\n", request.c_str(),
                             kAnswerMs / 1000);
                return reset();
            }
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return reset();
            reply.append(buffer, std::size_t(n));
        }
        return aeris::JSON::parse(reply);
    }

    // The box of what `find` picks from the tree once it shows it with no transition or
    // animation running (asked every 50 ms, `tries` times); null when it does not. `request`
    // "tree views" leaves the texts out, for a find that looks at views and tiles alone.
    template <typename Find>
    std::optional<ShownBox> waitForShown(Find&& find, int tries = 200, const char* request = "tree") {
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < tries; ++i) {
            auto idle = ask("idle");
            if (!idle && starting(began, tries)) {
                --i;
                ::usleep(50000);
                continue;
            }
            auto tree = idle && idle->get("idle").asBool() ? ask(request) : std::nullopt;
            if (tree)
                if (std::optional<aeris::Value> o = find(*tree)) return windowBoxOf(*o);
            ::usleep(50000);
        }
        return std::nullopt;
    }
    // True once the interface does not move and the program is not busy (asked every 50 ms,
    // `tries` times).
    bool waitForIdle(int tries = 200) {
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < tries; ++i) {
            auto idle = ask("idle");
            if (idle && idle->get("idle").asBool()) return true;
            if (!idle && starting(began, tries)) --i;
            ::usleep(50000);
        }
        return false;
    }
    // True once a slide stands at the hold "slide hold" set (asked every 100 ms, `tries`
    // times).
    bool waitForHeldSlide(int tries = 600) {
        for (int i = 0; i < tries; ++i) {
            auto answer = ask("slide");
            if (answer && answer->get("held").asBool()) return true;
            ::usleep(100000);
        }
        return false;
    }
    // How many releases the program has handled (the walk channel's "last"); null while it
    // does not answer.
    std::optional<double> releases() {
        auto last = ask("last");
        if (!last || !last->get("releases").isNumber()) return std::nullopt;
        return last->get("releases").asNumber();
    }
    // True once the program has handled more releases than `before` (asked every 50 ms,
    // `tries` times; an answer waits for the program's loop, however long it is held).
    bool waitForRelease(double before, int tries = 40) {
        for (int i = 0; i < tries; ++i) {
            auto now = releases();
            if (now && *now > before) return true;
            ::usleep(50000);
        }
        return false;
    }
    // Whether a release past `before` was handled and the latest press and release were
    // both a view's of class `kind`; `why` says what took them when not.
    bool handledBy(const std::string& kind, double before, std::string& why) {
        if (!waitForRelease(before)) {
            why = "no release was handled";
            return false;
        }
        const auto last = ask("last");
        if (last && (*last)["down"]["class"].asString() == kind && (*last)["click"]["class"].asString() == kind)
            return true;
        why = last ? aeris::JSON::stringify(*last) : "no answer";
        return false;
    }
    // The named view's box once it shows at rest.
    std::optional<ShownBox> waitForView(const std::string& name, int tries = 200) {
        return waitForShown([&](const aeris::Value& tree) { return shownView(tree, name); }, tries, "tree views");
    }
    // The box of the tile titled `title` (an item a view draws itself) once it shows at rest.
    std::optional<ShownBox> waitForItem(const std::string& title, int tries = 200) {
        return waitForShown(
            [&](const aeris::Value& tree) -> std::optional<aeris::Value> {
                const aeris::Value& objects = tree["objects"];
                for (std::size_t i = 0; i < objects.size(); ++i)
                    if (objects.at(i)["kind"].asString() == "item" && objects.at(i)["name"].asString() == title)
                        return objects.at(i);
                return std::nullopt;
            },
            tries, "tree views");
    }

private:
    // A long wait (of 20 tries or more) does not count its tries while the channel is not up:
    // a start under ASan on a loaded machine outlasted the tries of a view's wait, which are
    // for the interface, not the launch. Up to kStartMs from the wait's beginning; a look of a
    // few tries stays that many looks.
    bool starting(std::chrono::steady_clock::time_point began, int tries) const {
        return fd_ < 0 && tries >= 20 && std::chrono::steady_clock::now() - began < std::chrono::milliseconds(kStartMs);
    }
    bool connect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
        reset();
        return false;
    }
    std::nullopt_t reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return std::nullopt;
    }
    std::string path_;
    static constexpr int kAnswerMs = 120000;
    static constexpr int kStartMs = 120000;
    int fd_ = -1;
};

}  // namespace lumora::test
