#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aeris/window/StageWebView.h"

namespace aeris {

class Stage;
class StageOverlay;

// What a web engine built as a module of its own reaches of the program. The module links
// none of the program's libraries (their state, the main loop's among it, is the program's
// alone): each use of them comes through here. Main thread.
struct WebEngineHost {
    std::size_t size = sizeof(WebEngineHost);
    // The program's build (version and id): a module of another build refuses it.
    const char* build = nullptr;
    std::string (*certificateAuthorityFile)() = nullptr;
    void (*addOverlay)(const Stage* stage, const std::shared_ptr<StageOverlay>& overlay) = nullptr;
    void (*removeOverlay)(const Stage* stage, const StageOverlay* overlay) = nullptr;
    // The window system's window the stage is drawn in (0 for none).
    unsigned long (*stageWindow)(const Stage* stage) = nullptr;
    // The whole stage drawn again at the next frame.
    void (*redrawStage)(Stage* stage) = nullptr;
    // The main loop of the thread (null without one), to tell a loop that has gone.
    std::shared_ptr<void> (*loop)() = nullptr;
    // On that loop; 0 without one.
    std::uint64_t (*schedule)(double delayMs, std::function<void()> task) = nullptr;
    bool (*isScheduled)(std::uint64_t task) = nullptr;
    void (*requestRender)() = nullptr;
};

// The program's side of WebEngineHost.
const WebEngineHost& programWebEngineHost();

// The module's one entry: fills `maker` with its engine for `host`'s program; false when
// it cannot (another build's host). Its name carries the build's id, so a program finds
// only its own build's entry and calls no other; the module's build, as a string, is the
// symbol kWebEngineModuleBuild, to say which build a refused module is of.
using WebEngineModuleEntry = bool (*)(const WebEngineHost* host, StageWebView::EngineMaker* maker);
inline constexpr const char* kWebEngineModuleBuild = "lumora_web_engine_build";

// Makes the engine of the module at `path` StageWebView's: the module is opened when a view
// first asks whether pages can be shown, so a run that shows none never loads it or the
// libraries it needs. A module that cannot be opened, or is of another build, is told once
// on stderr, and views then do without an engine.
void installWebEngineModule(const std::string& path);

// The module file `name` of this program: beside it (a build folder), or in lib/lumora
// beside its bin/ (installed). The first of those when neither holds it.
std::string webEngineModulePath(const std::string& name);

}  // namespace aeris
