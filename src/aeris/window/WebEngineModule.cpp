/*
 * Connects StageWebView to a web engine kept in a shared library that is opened on first need.
 * installWebEngineModule registers two callbacks that hold just the path; both go through
 * moduleEngine, which tries the library on the first call for a path and answers later ones from a
 * cache. The library's entry receives the table from programWebEngineHost, through which it
 * reaches the main loop, the stage and its overlays.
 */
#include "aeris/window/WebEngineModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "LumoraWebEngineBuild.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Stage.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/window/StageOverlay.h"

namespace aeris {

const WebEngineHost& programWebEngineHost() {
    // Static because the module is handed its address and may call through it long after its entry
    // returns. The lambdas capture nothing, which lets them convert to the table's plain function
    // pointers.
    static const WebEngineHost host = [] {
        WebEngineHost h;
        h.build = LUMORA_WEB_ENGINE_BUILD;
        h.certificateAuthorityFile = [] { return NetworkSettings::certificateAuthorityFile(); };
        h.addOverlay = [](const Stage* stage, const std::shared_ptr<StageOverlay>& overlay) {
            StageOverlay::add(stage, overlay);
        };
        h.removeOverlay = [](const Stage* stage, const StageOverlay* overlay) { StageOverlay::remove(stage, overlay); };
        h.stageWindow = [](const Stage* stage) -> unsigned long { return stage->nativeScreen().x11Window; };
        h.redrawStage = [](Stage* stage) { stage->redrawAll(); };
        h.loop = []() -> std::shared_ptr<void> { return MainLoop::instance(); };
        h.schedule = [](double delayMs, std::function<void()> task) -> std::uint64_t {
            auto loop = MainLoop::instance();
            return loop ? loop->schedule(delayMs, std::move(task)) : 0;
        };
        h.isScheduled = [](std::uint64_t task) {
            auto loop = MainLoop::instance();
            return loop && loop->isScheduled(task);
        };
        h.requestRender = [] {
            if (auto loop = MainLoop::instance()) loop->requestRender();
        };
        return h;
    }();
    return host;
}

namespace {

// The engine of the module at `path`, opened once for the process; an empty maker when it
// could not be had.
const StageWebView::EngineMaker& moduleEngine(const std::string& path) {
    static std::map<std::string, StageWebView::EngineMaker> opened;
    if (auto known = opened.find(path); known != opened.end()) return known->second;
    // The empty entry is stored before the module is tried, so a failure is remembered too: later
    // calls return the empty maker with no second attempt or message. References into the map stay
    // valid as other paths are added.
    StageWebView::EngineMaker& made = opened[path];
    // Kept open for the process: its engines and their callbacks live in it.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "lumora: web pages cannot be shown in the window: %s\n", why ? why : path.c_str());
        return made;
    }
    auto entry = reinterpret_cast<WebEngineModuleEntry>(::dlsym(module, LUMORA_WEB_ENGINE_ENTRY_NAME));
    if (!entry) {
        // A module of another build is never called: only its build string is read.
        const auto* theirs = static_cast<const char*>(::dlsym(module, kWebEngineModuleBuild));
        // At most 200 bytes are scanned for the string's end; one that is longer falls through to
        // the general message below.
        if (theirs && ::strnlen(theirs, 200) < 200) {
            std::fprintf(stderr,
                         "lumora: web pages cannot be shown in the window: %s is the web engine of build %s, and "
                         "this program is of build %s (start Lumora again after an update)\n",
                         path.c_str(), theirs, LUMORA_WEB_ENGINE_BUILD);
            return made;
        }
    }
    if (!entry || !entry(&programWebEngineHost(), &made) || !made.make) {
        // The entry may have filled part of the maker before it returned false.
        made = StageWebView::EngineMaker();
        std::fprintf(stderr, "lumora: web pages cannot be shown in the window: %s is not this build's web engine\n",
                     path.c_str());
    }
    return made;
}

}  // namespace

void installWebEngineModule(const std::string& path) {
    StageWebView::EngineMaker maker;
    maker.available = [path] {
        const auto& engine = moduleEngine(path);
        // A maker without an available function counts as able to show pages.
        return engine.make && (!engine.available || engine.available());
    };
    maker.make = [path](WebEngine::Client& client) -> std::unique_ptr<WebEngine> {
        const auto& engine = moduleEngine(path);
        return engine.make ? engine.make(client) : nullptr;
    };
    StageWebView::setEngine(std::move(maker));
}

std::string webEngineModulePath(const std::string& name) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A bare name has no slash, so dlopen looks for it on the library search path.
    if (ec) return name;
    const auto beside = exe.parent_path() / name;
    const auto installed = exe.parent_path().parent_path() / "lib" / "lumora" / name;
    // For an executable /opt/app/bin/run, beside is /opt/app/bin/name and installed is
    // /opt/app/lib/lumora/name.
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) return installed.string();
    return beside.string();
}

}  // namespace aeris
