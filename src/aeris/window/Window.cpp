#include "aeris/window/Window.h"

#include <SDL.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/InteractiveObject.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/DisplayLoss.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/io/Warnings.h"
#include "aeris/text/TextInput.h"
#include "aeris/window/ContextMenuPopup.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/KeyMap.h"
#include "aeris/window/Mouse.h"
#include "aeris/window/Multitouch.h"
#include "aeris/window/NativeDragManager.h"
#include "aeris/window/NativeScreenX11.h"
#include "aeris/window/NativeWindow.h"
#include "aeris/window/Screen.h"
#include "aeris/window/StageOverlay.h"
#include "aeris/window/SystemClipboardText.h"
#include "aeris/window/X11Clipboard.h"

namespace aeris {

namespace {

// Input within this long keeps the window's rounds every pollIntervalMs: a burst's events
// are taken at the pace they always were.
constexpr double kQuietAfterMs = 1000;

}  // namespace

// Sleeps in poll() on the window system's sockets while the window is quiet, and tells once
// a socket has something to read; then it waits to be armed again.
struct Window::InputWake {
    std::vector<int> fds;
    std::function<void()> readable;
    int stopFd = -1;
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, stopping = false;
    std::thread thread;

    InputWake(std::vector<int> sockets, std::function<void()> onReadable)
        : fds(std::move(sockets)), readable(std::move(onReadable)) {
        stopFd = eventfd(0, EFD_CLOEXEC);
        if (stopFd < 0) throw Error(std::string("cannot watch the window's input: ") + std::strerror(errno));
        thread = std::thread([this] { watch(); });
    }

    ~InputWake() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        const uint64_t one = 1;
        while (::write(stopFd, &one, sizeof one) < 0 && errno == EINTR) {}
        thread.join();
        ::close(stopFd);
    }

    void arm() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            armed = true;
        }
        changed.notify_all();
    }

    void watch() {
        std::vector<pollfd> watched;
        for (int fd : fds) watched.push_back({fd, POLLIN, 0});
        watched.push_back({stopFd, POLLIN, 0});
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return armed || stopping; });
                if (stopping) return;
            }
            for (auto& p : watched) p.revents = 0;
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched.back().revents) return;
            {
                std::lock_guard<std::mutex> lock(mutex);
                armed = false;
            }
            readable();
        }
    }
};

struct Window::Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureW = 0;
    int textureH = 0;
    std::shared_ptr<ClipboardTextBackend> clipboard;
    std::shared_ptr<X11Clipboard> x11Clipboard;
    std::unique_ptr<PenInput> pen;
    std::shared_ptr<NativeWindow> nativeWindow;

    ~Native() {
        if (nativeWindow) nativeWindow->detach();
        // Taking a window down waits for the server's word that it went, which never comes
        // from a server gone: the window stays among SDL's own.
        if (displayLost()) return;
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
};

namespace {

// How long a refused display connection is tried again; and how long a display that no
// server holds is looked at again, for one taking over from the last as a session starts.
constexpr std::chrono::seconds kDisplayPatience{15};
constexpr std::chrono::seconds kNoServerPatience{2};

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The number of the X display DISPLAY names on this machine (":0", ":0.1", "unix:0"); none
// for a display elsewhere, or for another window system's driver.
std::optional<int> localDisplayNumber() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver && std::strcmp(driver, "x11") != 0) return std::nullopt;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt;
    const std::string name = display;
    const auto colon = name.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string host = name.substr(0, colon);
    if (!host.empty() && host != "unix") return std::nullopt;
    int number = 0;
    std::size_t at = colon + 1;
    if (at >= name.size() || !std::isdigit(static_cast<unsigned char>(name[at]))) return std::nullopt;
    for (; at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])); ++at) {
        number = number * 10 + (name[at] - '0');
        if (number > 65535) return std::nullopt;
    }
    if (at < name.size() && name[at] != '.') return std::nullopt;
    return number;
}

// Whether the socket takes a connection, or would once its queue has room.
bool socketAnswers(const std::string& path, bool abstract) {
    sockaddr_un addr{};
    if (path.size() + 1 > sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;  // nothing learnt: taken as there
    const bool answers =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), size) == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answers;
}

// A local display that no server holds: no living process owns its lock and no socket of
// it answers. A server that is starting holds the lock before it listens; one that is busy
// or resetting still answers on its socket. Either is worth waiting for, a missing one not.
bool noServerAt(int number) {
    const std::string n = std::to_string(number);
    std::ifstream lock("/tmp/.X" + n + "-lock");
    long holder = 0;
    if (lock >> holder && holder > 0 && (::kill(pid_t(holder), 0) == 0 || errno == EPERM)) return false;
    const std::string socket = "/tmp/.X11-unix/X" + n;
    return !socketAnswers(socket, true) && !socketAnswers(socket, false);
}

}  // namespace

bool Window::headlessRequested(const WindowOptions& options) {
    if (options.headless) return true;
    const char* v = std::getenv("LUMORA_HEADLESS");
    return v && std::strcmp(v, "1") == 0;
}

std::string Window::displayProblem() {
    if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY")) return "";
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver && std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0) return "";
    return "no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

std::shared_ptr<Window> Window::open(std::shared_ptr<Stage> stage, WindowOptions options) {
    if (!stage) throw ArgumentError("a window needs a stage", errorIds::NULL_PARAMETER);
    bool headless = headlessRequested(options);
    if (!headless) {
        std::string problem = displayProblem();
        if (!problem.empty()) throw Error("cannot open the window: " + problem);
    }
    auto w = std::make_shared<Window>(std::move(stage), std::move(options), headless);
    if (headless) {
        w->scale_ = w->options_.headlessScale > 0 ? w->options_.headlessScale : 1;
        w->pointWidth_ = static_cast<int>(std::lround(w->stage_->stageWidth() / w->scale_));
        w->pointHeight_ = static_cast<int>(std::lround(w->stage_->stageHeight() / w->scale_));
        w->stage_->installFrameRenderer();
    } else {
        w->openNative();
        std::weak_ptr<Window> weak = w;
        w->stage_->installFrameRenderer([weak] {
            if (auto self = weak.lock()) self->present();
        });
        w->schedulePoll();
    }
    w->installMenuPresenter();
    w->open_ = true;
    return w;
}

Window::Window(std::shared_ptr<Stage> stage, WindowOptions options, bool headless)
    : stage_(std::move(stage)), options_(std::move(options)), headless_(headless) {}

Window::~Window() {
    try {
        close();
    } catch (...) {
        // Closing only lets go of resources; nothing to report from a destructor.
    }
}

void Window::openNative() {
    // The video subsystem stays up once started: shutting it down unloads the X client
    // libraries along with memory they never free, and a process shows one window anyway.
    // The renderer's GL context goes through EGL like every other context in the process:
    // a window-system GL context left current on this thread makes the GL dispatch refuse
    // the effect engine's EGL contexts here (EGL_BAD_ACCESS).
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        // A window server busy at a session's start, or resetting as its last client went,
        // refuses or drops a connection it takes a moment later: tried again for a while,
        // as a desktop's programs do, before the start gives up, saying that it waits. A
        // display that no server holds is given up almost at once.
        const auto giveUp = std::chrono::steady_clock::now() + kDisplayPatience;
        // A flag beside the time, not an optional: g++ -O3 takes the optional's time for
        // unset at the subtraction.
        bool missing = false;
        std::chrono::steady_clock::time_point missingSince{};
        auto pause = std::chrono::milliseconds(50);
        bool said = false;
        while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            const std::string why = SDL_GetError();
            const char* display = std::getenv("DISPLAY");
            const std::string at = display && *display ? std::string(" at ") + display : std::string();
            const auto now = std::chrono::steady_clock::now();
            if (const auto number = localDisplayNumber(); number && noServerAt(*number)) {
                if (!std::exchange(missing, true)) missingSince = now;
                if (now - missingSince >= kNoServerPatience)
                    throw Error("cannot open the window: no window server runs" + at + " (" + why + ")");
                pause = std::chrono::milliseconds(50);
            } else {
                missing = false;
            }
            if (now + pause > giveUp)
                throw Error("cannot open the window: the window server" + at + " took no connection in " +
                            std::to_string(kDisplayPatience.count()) + " s (" + why + ")");
            if (!missing && !std::exchange(said, true))
                logWarning("the window server" + at + " refused the connection; trying again for up to " +
                           std::to_string(kDisplayPatience.count()) + " s");
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(500));
        }
        // Loaded once for the process, like the subsystem: unloading the GL library with
        // the last window would leave what its driver allocated behind. Without GL the
        // renderer falls back to software, as before.
        SDL_GL_LoadLibrary(nullptr);
    }
    native_ = std::make_unique<Native>();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // A close request is the window's CLOSING event; only an uncancelled one quits.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A tap that brings the window forward is still a tap.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (options_.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options_.highDpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    int w = options_.width > 0 ? options_.width : stage_->stageWidth();
    int h = options_.height > 0 ? options_.height : stage_->stageHeight();
    native_->window =
        SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
    if (!native_->window) {
        std::string why = SDL_GetError();
        native_.reset();
        throw Error("cannot open the window: " + why);
    }
    if (!options_.softwareRenderer)
        native_->renderer = SDL_CreateRenderer(native_->window, -1, SDL_RENDERER_ACCELERATED);
    if (!native_->renderer) native_->renderer = SDL_CreateRenderer(native_->window, -1, SDL_RENDERER_SOFTWARE);
    if (!native_->renderer) {
        std::string why = SDL_GetError();
        native_.reset();
        throw Error("cannot draw into the window: " + why);
    }
    native_->nativeWindow = NativeWindow::attach(native_->window, stage_);
    // After the renderer: making it may have made the window anew.
    stage_->setNativeScreen(nativeScreenOf(native_->window));
    noteDisplayLossOf(native_->window);
    SDL_GetWindowSize(native_->window, &w, &h);
    resized(w, h);
    updateScreenCapabilities();

    // On X11 the window layer owns the selection itself, for pictures and file lists too.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) {
        native_->x11Clipboard = X11Clipboard::connect();
        native_->pen = PenInput::attach();
    }
    if (native_->x11Clipboard)
        native_->clipboard = native_->x11Clipboard;
    else
        native_->clipboard = std::make_shared<SystemClipboardText>();
    Clipboard::setSystemTextBackend(native_->clipboard);
    Multitouch::setTouchScreenPresent(SDL_GetNumTouchDevices() > 0);
    Mouse::attach();
    SDL_StartTextInput();
    present();
}

void Window::updateScreenCapabilities() {
    if (!native_) return;
    int index = SDL_GetWindowDisplayIndex(native_->window);
    if (index < 0) return;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(index, &mode) == 0)
        Capabilities::setScreenResolution(static_cast<int>(std::lround(mode.w * scale_)),
                                          static_cast<int>(std::lround(mode.h * scale_)));
    SDL_Rect all, usable;
    if (SDL_GetDisplayBounds(index, &all) == 0) {
        if (SDL_GetDisplayUsableBounds(index, &usable) != 0) usable = all;
        auto pixels = [&](const SDL_Rect& r) {
            return Rectangle(r.x * scale_, r.y * scale_, r.w * scale_, r.h * scale_);
        };
        Screen::setMainScreen(pixels(all), pixels(usable));
    }
    float ddpi = 0, hdpi = 0, vdpi = 0;
    if (SDL_GetDisplayDPI(index, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 0)
        Capabilities::setScreenDPI(hdpi * scale_);
    else
        Capabilities::setScreenDPI(96 * scale_);
}

void Window::schedulePoll() {
    std::weak_ptr<Window> weak = weak_from_this();
    auto loop = MainLoop::instance();
    if (!inputWake_ && native_) {
        const int sdlFd = x11ConnectionFdOf(native_->window);
        if (sdlFd >= 0) {
            std::vector<int> fds{sdlFd};
            if (native_->x11Clipboard) fds.push_back(native_->x11Clipboard->connectionFd());
            if (native_->pen) fds.push_back(native_->pen->connectionFd());
            std::weak_ptr<MainLoop> weakLoop = loop;
            inputWake_ = std::make_unique<InputWake>(std::move(fds), [weakLoop, weak] {
                if (auto l = weakLoop.lock())
                    l->post([weak] {
                        if (auto self = weak.lock()) self->quietPump(true);
                    });
            });
            // What Xlib or SDL read into their queues beside the sockets (a reply awaited
            // while presenting) waits at most a frame.
            frameBeat_ = std::make_shared<EventDispatcher>();
            frameBeat_->addEventListener(Event::ENTER_FRAME, [weak](const EventPtr&) {
                auto self = weak.lock();
                if (!self || !self->quiet_ || std::exchange(self->quietPumpQueued_, true)) return;
                MainLoop::instance()->callLater([weak] {
                    if (auto s = weak.lock()) s->quietPumpQueued_ = false, s->quietPump(false);
                });
            });
            loop->addEnterFrameTarget(frameBeat_);
            lastInputAt_ = loop->now();
        }
    }
    if (inputWake_ && penHeld_.empty() && loop->now() - lastInputAt_ >= kQuietAfterMs) {
        pollTask_ = 0;
        quiet_ = true;
        inputWake_->arm();
        return;
    }
    quiet_ = false;
    pollTask_ = loop->schedule(options_.pollIntervalMs, [weak] {
        auto self = weak.lock();
        if (!self || !self->native_) return;
        // Schedule the next round first so that a throwing listener cannot stop input.
        self->schedulePoll();
        // Gone quiet with this round still to take: what it brings makes the rounds busy again.
        if (self->quiet_)
            self->quietPump(false);
        else
            self->pumpEvents();
    });
}

void Window::quietPump(bool woken) {
    if (!quiet_ || !native_ || pollTask_) return;
    struct Resume {
        Window& w;
        bool woken;
        double before;
        ~Resume() {
            if (!w.native_ || !w.quiet_ || w.displayLossSeen_) return;
            if (w.lastInputAt_ != before) {
                w.schedulePoll();
            } else if (woken && w.inputWake_) {
                // Nothing came: a socket that stays readable is looked at no more often than
                // the busy rounds would.
                std::weak_ptr<Window> weak = w.weak_from_this();
                w.pollTask_ = MainLoop::instance()->schedule(w.options_.pollIntervalMs, [weak] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->pollTask_ = 0;
                    if (self->native_ && self->quiet_ && self->inputWake_) self->inputWake_->arm();
                });
            }
        }
    } resume{*this, woken, lastInputAt_};
    pumpEvents();
}

void Window::close() {
    if (!open_) return;
    open_ = false;
    stage_->setContextMenuPresenter({});
    if (menuPopup_) {
        menuPopup_->close();
        menuPopup_.reset();
    }
    if (pollTask_) {
        if (auto loop = MainLoop::instance()) loop->cancel(pollTask_);
        pollTask_ = 0;
    }
    inputWake_.reset();
    frameBeat_.reset();
    quiet_ = false;
    if (native_) {
        if (Clipboard::systemTextBackend() == native_->clipboard) Clipboard::setSystemTextBackend(nullptr);
        SDL_StopTextInput();
        Mouse::detach();
        Screen::forget();
        // What draws into the window lets go of it before it goes.
        for (const auto& layer : stage_->underlays()) layer->leaveScreen();
        for (const auto& overlay : StageOverlay::over(stage_.get())) overlay->leaveScreen();
        stage_->setNativeScreen({});
        stage_->setUnderlaysApart(false);
        native_.reset();
        // The stage goes on as it would headless.
        stage_->installFrameRenderer();
    }
}

void Window::installMenuPresenter() {
    std::weak_ptr<Window> weak = weak_from_this();
    stage_->setContextMenuPresenter([weak](const std::shared_ptr<ContextMenu>& menu,
                                           const std::shared_ptr<InteractiveObject>& owner,
                                           const std::shared_ptr<InteractiveObject>& target, double x, double y) {
        auto self = weak.lock();
        if (!self || !self->open_) return;
        if (self->menuPopup_) self->menuPopup_->close();
        self->menuPopup_ = ContextMenuPopup::open(self->stage_, menu, owner, target, x, y, self->scale_);
    });
}

std::shared_ptr<ContextMenuPopup> Window::contextMenuPopup() const {
    return menuPopup_ && menuPopup_->isOpen() ? menuPopup_ : nullptr;
}

void Window::closeRequested() {
    if (native_ && native_->nativeWindow) {
        auto closing = std::make_shared<Event>(NativeWindow::CLOSING, false, true);
        native_->nativeWindow->dispatchEvent(closing);
        if (closing->isDefaultPrevented()) return;
    }
    NativeApplication::nativeApplication()->requestExit();
}

InputInjector Window::injector() { return InputInjector(shared_from_this()); }

void Window::pumpEvents() {
    if (!native_) return;
    if (displayLost()) {
        // Nothing more reaches the server: the run ends, keeping what the application holds.
        if (!std::exchange(displayLossSeen_, true)) {
            logWarning("the window's display went away: the run ends");
            NativeApplication::nativeApplication()->terminate();
        }
        return;
    }
    SDL_PumpEvents();
    bool took = false;
    // The pen's raw events leave the server before the pointer events they go with, so
    // after SDL has read its events the pen's are all in.
    if (native_->pen) {
        for (const PenSample& s : native_->pen->poll()) took = true, handlePenSample(s);
        for (const TouchSizeSample& s : native_->pen->takeTouchSizes()) took = true, handleTouchSize(s);
    }
    SDL_Event e;
    pumping_ = true;
    while (native_ && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        took = true;
        handleEvent(e);
    }
    pumping_ = false;
    if (took) lastInputAt_ = MainLoop::instance()->now();
    if (std::exchange(renderDue_, false)) {
        presentDue_ = false;
        if (native_) renderNow();
    } else if (std::exchange(presentDue_, false)) {
        present();
    }
    // A release follows its lift within one more round (the pointer events left the server
    // with the raw ones): a lift held longer has none.
    if (!penHeld_.empty()) {
        if (penLiftsAtRoundEnd_ == penLifts_) releasePenLift();
        penLiftsAtRoundEnd_ = penLifts_;
    }
    if (native_ && native_->x11Clipboard) native_->x11Clipboard->pump();
}

void Window::renderNow() {
    if (displayLost()) return;
    stage_->renderFrame();
    present();
    if (stage_->underlaysApart())
        for (const auto& layer : stage_->underlays()) layer->finishOnScreen();
}

bool Window::presentThroughUnderlay() {
    const NativeScreen& screen = stage_->nativeScreen();
    std::vector<std::shared_ptr<StageUnderlay>> layers = stage_->underlays();
    StageUnderlay* layer = layers.size() == 1 && layers[0]->canShowOnScreen(screen) ? layers[0].get() : nullptr;
    if (!layer) {
        if (stage_->underlaysApart()) {
            stage_->setUnderlaysApart(false);
            stage_->renderFrame();
        }
        return false;
    }
    if (!stage_->underlaysApart()) {
        // Refused while a blend mode reads what lies under the display list.
        stage_->setUnderlaysApart(true);
        if (!stage_->underlaysApart()) return false;
        stage_->renderFrame();
        if (!stage_->underlaysApart()) return false;
    }
    std::vector<Rectangle> damage = stage_->takeScreenDamage();
    if (std::exchange(exposed_, false))
        damage = {Rectangle(0, 0, cairo_image_surface_get_width(stage_->surface()),
                            cairo_image_surface_get_height(stage_->surface()))};
    if (layer->showOnScreen(screen, stage_->surface(), damage)) return true;
    stage_->setUnderlaysApart(false);
    stage_->renderFrame();
    return false;
}

void Window::present() {
    if (!native_ || !native_->renderer || displayLost()) return;
    if (presentThroughUnderlay()) return;
    cairo_surface_t* s = stage_->surface();
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (!native_->texture || native_->textureW != w || native_->textureH != h) {
        if (native_->texture) SDL_DestroyTexture(native_->texture);
        // Cairo's ARGB32 is a native-endian 0xAARRGGBB word, SDL's ARGB8888 likewise.
        native_->texture =
            SDL_CreateTexture(native_->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!native_->texture) return;
        SDL_SetTextureBlendMode(native_->texture, SDL_BLENDMODE_NONE);
        native_->textureW = w;
        native_->textureH = h;
    }
    // The whole picture each time: cheap next to drawing it, and right whoever rendered.
    SDL_UpdateTexture(native_->texture, nullptr, cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s));
    SDL_SetRenderDrawColor(native_->renderer, 0, 0, 0, 255);
    SDL_RenderClear(native_->renderer);
    SDL_Rect dst{0, 0, w, h};
    SDL_RenderCopy(native_->renderer, native_->texture, nullptr, &dst);
    SDL_RenderPresent(native_->renderer);
}

void Window::writePNG(const std::filesystem::path& path) {
    const bool apart = stage_->underlaysApart();
    if (apart) {
        // The surface lacks what the GPU shows: painted in for the file (read back), then
        // the window goes on as before.
        stage_->setUnderlaysApart(false);
        stage_->renderFrame();
    } else if (stage_->renderFrame()) {
        present();
    }
    writeSurface(path);
    if (apart) present();
}

void Window::writeSurface(const std::filesystem::path& path) {
    cairo_surface_t* s = stage_->surface();
    cairo_surface_flush(s);
    cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
    if (st != CAIRO_STATUS_SUCCESS)
        throw IOError("cannot write " + path.string() + ": " + cairo_status_to_string(st), errorIds::FILE_IO);
}

void Window::resized(int pointW, int pointH) {
    pointW = std::max(1, pointW);
    pointH = std::max(1, pointH);
    int pixelW = pointW, pixelH = pointH;
    if (native_ && native_->renderer) {
        SDL_GetRendererOutputSize(native_->renderer, &pixelW, &pixelH);
    } else {
        pixelW = static_cast<int>(std::lround(pointW * scale_));
        pixelH = static_cast<int>(std::lround(pointH * scale_));
    }
    pointWidth_ = pointW;
    pointHeight_ = pointH;
    if (native_) scale_ = static_cast<double>(pixelW) / pointW;
    stage_->setSize(pixelW, pixelH);
}

InputModifiers Window::modifiers() const {
    InputModifiers m;
    m.shift = (mods_ & KMOD_SHIFT) != 0;
    m.ctrl = (mods_ & KMOD_CTRL) != 0;
    m.alt = (mods_ & KMOD_ALT) != 0;
    m.command = (mods_ & KMOD_GUI) != 0;
    return m;
}

void Window::setContactExtras(int64_t touchDevice, int64_t finger, const ContactExtras& extras) {
    pendingExtras_[{touchDevice, finger}] = extras;
}

void Window::handlePenSample(const PenSample& sample) {
    if (penHeld_.empty() && sample.phase != PenSample::Phase::UP) return applyPenSample(sample);
    if (penHeld_.empty()) ++penLifts_;
    penHeld_.push_back(sample);
}

void Window::applyPenSample(const PenSample& sample) {
    pen_ = sample;
    if (!sample.pen) endPenHover();
}

std::vector<PenSample> Window::takePenLift() {
    std::vector<PenSample> held;
    held.swap(penHeld_);
    if (held.empty()) return held;
    applyPenSample(held.front());
    held.erase(held.begin());
    return held;
}

void Window::releasePenLift() {
    for (const PenSample& s : takePenLift()) handlePenSample(s);
}

void Window::handleTouchSize(const TouchSizeSample& sample) {
    const std::pair<int64_t, int64_t> key{sample.device, sample.touch};
    // An ended touch keeps its size for the finger's last event, which comes after.
    // A device that has sent no extent yet says nothing; size 0 would make a pen of it.
    if (sample.width <= 0 && sample.height <= 0) return;
    touchSizes_[key] = {sample.width, sample.height};
    if (auto it = contacts_.find(key); it != contacts_.end()) {
        it->second.extras.sizeX = toStageX(sample.width);
        it->second.extras.sizeY = toStageY(sample.height);
    }
}

int Window::takeTouchId() {
    int id = nextTouchId_++;
    if (nextTouchId_ <= 0) nextTouchId_ = 1;
    return id;
}

void Window::endPenHover() {
    if (!penHover_) return;
    int id = penHover_;
    penHover_ = 0;
    stage_->proximityEnd(id, stage_->pointerX(), stage_->pointerY(), penDetails());
}

TouchDetails Window::penDetails() const {
    ContactExtras extras;
    extras.intent = pen_.eraser ? "eraser" : "pen";
    // A pen has no contact area: size 0 is how its touches say they come from a pen.
    extras.sizeX = extras.sizeY = 0;
    extras.toolButtons = pen_.toolButtons;
    return details(pen_.pressure, extras);
}

bool Window::handlePenPointer(uint32_t sdlType, double x, double y) {
    if (sdlType != SDL_MOUSEBUTTONUP || penHeld_.empty()) return handlePenEvent(sdlType, x, y);
    // The lift is the release's; what the pen said after it belongs to the events after it.
    const std::vector<PenSample> after = takePenLift();
    const bool pen = handlePenEvent(sdlType, x, y);
    for (const PenSample& s : after) handlePenSample(s);
    return pen;
}

bool Window::handlePenEvent(uint32_t sdlType, double x, double y) {
    if (!pen_.pen && !penContact_) return false;
    if (Multitouch::inputMode() == MultitouchInputMode::NONE) return false;
    if (sdlType == SDL_MOUSEBUTTONDOWN) {
        endPenHover();
        penContact_ = takeTouchId();
        stage_->touchBegin(penContact_, x, y, penDetails());
        return true;
    }
    if (!penContact_) {
        // Hovering: proximity events, and the motion still moves the mouse.
        if (sdlType != SDL_MOUSEMOTION) return false;
        if (!penHover_) {
            penHover_ = takeTouchId();
            stage_->proximityBegin(penHover_, x, y, penDetails());
        } else {
            stage_->proximityMove(penHover_, x, y, penDetails());
        }
        return false;
    }
    if (sdlType == SDL_MOUSEBUTTONUP) {
        int id = penContact_;
        penContact_ = 0;
        stage_->touchEnd(id, x, y, penDetails());
    } else {
        stage_->touchMove(penContact_, x, y, penDetails());
    }
    return true;
}

void Window::handleText(const char* utf8) {
    // An open menu takes the keys; typed text then goes nowhere.
    if (utf8 && *utf8 && !stage_->inputGrab()) sendTextInput(stage_, utf8);
}

TouchDetails Window::details(double pressure, const ContactExtras& extras) const {
    TouchDetails d;
    d.pressure = pressure;
    d.sizeX = extras.sizeX;
    d.sizeY = extras.sizeY;
    d.intent = extras.intent;
    d.toolButtons = extras.toolButtons;
    d.modifiers = modifiers();
    return d;
}

void Window::handleTouch(const SDL_Event& e) {
    Multitouch::setTouchScreenPresent(true);
    const auto& f = e.tfinger;
    std::pair<int64_t, int64_t> key{f.touchId, f.fingerId};
    double x = f.x * stage_->stageWidth();
    double y = f.y * stage_->stageHeight();
    bool mouseOnly = Multitouch::inputMode() == MultitouchInputMode::NONE;

    if (e.type == SDL_FINGERDOWN) {
        Contact c{takeTouchId(), {}, false};
        if (auto it = pendingExtras_.find(key); it != pendingExtras_.end()) {
            c.extras = it->second;
            pendingExtras_.erase(it);
        } else if (auto size = touchSizes_.find(key); size != touchSizes_.end()) {
            c.extras.sizeX = toStageX(size->second.first);
            c.extras.sizeY = toStageY(size->second.second);
        }
        if (mouseOnly) {
            c.asMouse = true;
            for (const auto& [k, other] : contacts_)
                if (other.asMouse) c.asMouse = false;
        }
        contacts_[key] = c;
        if (mouseOnly) {
            if (c.asMouse) stage_->mouseDown(x, y, modifiers());
            return;
        }
        stage_->touchBegin(c.id, x, y, details(f.pressure, c.extras));
        return;
    }

    auto it = contacts_.find(key);
    if (it == contacts_.end()) return;
    Contact c = it->second;
    if (e.type == SDL_FINGERUP) {
        contacts_.erase(it);
        touchSizes_.erase(key);
    }
    if (mouseOnly) {
        if (!c.asMouse) return;
        if (e.type == SDL_FINGERUP)
            stage_->mouseUp(x, y, modifiers());
        else
            stage_->mouseMove(x, y, modifiers());
        return;
    }
    if (e.type == SDL_FINGERUP)
        stage_->touchEnd(c.id, x, y, details(f.pressure, c.extras));
    else
        stage_->touchMove(c.id, x, y, details(f.pressure, c.extras));
}

bool Window::overlayCovers(double x, double y) const {
    for (const auto& overlay : StageOverlay::over(stage_.get()))
        if (overlay->covers(x, y)) return true;
    return false;
}

bool Window::forAnotherWindow(const SDL_Event& e) const {
    if (!native_ || !native_->window) return false;
    Uint32 id = 0;
    switch (e.type) {
        case SDL_WINDOWEVENT: id = e.window.windowID; break;
        case SDL_MOUSEMOTION: id = e.motion.windowID; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
        case SDL_MOUSEWHEEL: id = e.wheel.windowID; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: id = e.key.windowID; break;
        case SDL_TEXTINPUT: id = e.text.windowID; break;
        default: return false;
    }
    // Synthetic events name no window.
    return id != 0 && id != SDL_GetWindowID(native_->window);
}

void Window::handleEvent(const SDL_Event& e) {
    // What a window closed before this one left in the queue (its last size, focus and
    // leave) is not this window's.
    if (forAnotherWindow(e)) return;
    switch (e.type) {
        case SDL_MOUSEMOTION:
            // Touches arrive as touches; the stage makes their mouse events itself.
            if (e.motion.which == SDL_TOUCH_MOUSEID) return;
            if (handlePenPointer(e.type, toStageX(e.motion.x), toStageY(e.motion.y))) return;
            stage_->mouseMove(toStageX(e.motion.x), toStageY(e.motion.y), modifiers());
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) return;
            MouseButton button;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT: button = MouseButton::LEFT; break;
                case SDL_BUTTON_MIDDLE: button = MouseButton::MIDDLE; break;
                case SDL_BUTTON_RIGHT: button = MouseButton::RIGHT; break;
                default: return;
            }
            double x = toStageX(e.button.x), y = toStageY(e.button.y);
            // A press the window system gave this window at a point a page's window covers
            // comes with the last place the window heard of, before the pointer went over
            // the page: its move back out was not reported. The pointer's place now is
            // where the press is.
            if (e.button.windowID != 0 && overlayCovers(x, y)) {
                int px = 0, py = 0;
                if (native_ && pointerInWindow(native_->window, px, py) && !overlayCovers(toStageX(px), toStageY(py))) {
                    x = toStageX(px), y = toStageY(py);
                    stage_->mouseMove(x, y, modifiers());
                }
            }
            if (button == MouseButton::LEFT && handlePenPointer(e.type, x, y)) return;
            if (e.type == SDL_MOUSEBUTTONDOWN)
                stage_->buttonDown(button, x, y, modifiers());
            else
                stage_->buttonUp(button, x, y, modifiers());
            return;
        }
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
            int delta = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
            if (delta != 0) stage_->mouseWheel(stage_->pointerX(), stage_->pointerY(), delta, modifiers());
            return;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            mods_ = e.key.keysym.mod;
            RuntimeKey k = KeyMap::fromSDL(e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod);
            if (k.keyCode == 0) return;
            if (e.type == SDL_KEYDOWN)
                stage_->keyDown(k.keyCode, k.charCode, modifiers(), k.keyLocation);
            else
                stage_->keyUp(k.keyCode, k.charCode, modifiers(), k.keyLocation);
            return;
        }
        case SDL_TEXTINPUT: handleText(e.text.text); return;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: handleTouch(e); return;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    hidden_ = false;
                    NativeApplication::nativeApplication()->setActive(true);
                    return;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // An open menu goes away with the window's focus, as the desktop's own do.
                    if (menuPopup_) menuPopup_->close();
                    return;
                case SDL_WINDOWEVENT_HIDDEN:
                case SDL_WINDOWEVENT_MINIMIZED:
                    if (menuPopup_) menuPopup_->close();
                    hidden_ = true;
                    NativeApplication::nativeApplication()->setActive(false);
                    return;
                // The first showing is no return: activation still waits for the focus.
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    if (!hidden_) return;
                    hidden_ = false;
                    NativeApplication::nativeApplication()->setActive(true);
                    return;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    if (menuPopup_) menuPopup_->close();
                    resized(e.window.data1, e.window.data2);
                    if (pumping_)
                        renderDue_ = true;
                    else if (native_)
                        renderNow();
                    return;
                case SDL_WINDOWEVENT_EXPOSED:
                    exposed_ = true;
                    if (pumping_)
                        presentDue_ = true;
                    else
                        present();
                    return;
                case SDL_WINDOWEVENT_LEAVE:
                    endPenHover();
                    stage_->dispatchEvent(std::make_shared<Event>(Event::MOUSE_LEAVE));
                    return;
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: updateScreenCapabilities(); return;
                case SDL_WINDOWEVENT_CLOSE: closeRequested(); return;
                default: return;
            }
        case SDL_QUIT: NativeApplication::nativeApplication()->requestExit(); return;
        case SDL_DROPBEGIN: NativeDragManager::dropBegin(stage_); return;
        case SDL_DROPFILE:
        case SDL_DROPTEXT: {
            // The window system hands over the text; it is ours to free.
            std::unique_ptr<char, decltype(&SDL_free)> data(e.drop.file, &SDL_free);
            if (!data) return;
            if (e.type == SDL_DROPFILE)
                NativeDragManager::dropFile(stage_, data.get());
            else
                NativeDragManager::dropText(stage_, data.get());
            return;
        }
        case SDL_DROPCOMPLETE: NativeDragManager::dropComplete(stage_); return;
        default: return;
    }
}

}  // namespace aeris
