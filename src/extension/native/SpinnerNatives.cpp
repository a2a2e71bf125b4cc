// The "activityui" context: busy spinners by activity id. Only the first live spinner of
// the list shows; later ones wait hidden behind it; a hidden one stays in the list as a
// zombie, blocking its id, until a larger id is shown.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "aeris/core/MainLoop.h"
#include "aeris/ext/NativeContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/SpinnerWindow.h"

namespace extension::native {

using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using SpinnerArgs = std::span<const NativeValue>;

namespace {

constexpr double kReportDelayMs = 20;
// One step is 187.5 ms; eight steps take the moving square round its four places twice.
constexpr double kStepMs = 1500.0 / 8;

std::function<std::optional<SpinnerHost>()>& hostSlot() {
    static std::function<std::optional<SpinnerHost>()> host;
    return host;
}

struct SpinnerView {
    int id = 0;
    bool zombie = false;
    bool hidden = false;
    int centreX = 0, centreY = 0;
    SpinnerGeometry geometry;
    std::unique_ptr<SpinnerWindow> window;
};

// The context's list; every read or change holds its lock (the serial queue of a phone).
struct SpinnerList {
    std::mutex mutex;
    std::vector<std::shared_ptr<SpinnerView>> views;
};

// Weak, so looking at the last list does not keep it alive after its context has let go.
std::weak_ptr<SpinnerList>& lastList() {
    static std::weak_ptr<SpinnerList> list;
    return list;
}

// Turns a view's points into window pixels, centred on its centre. With backSize 117, centre 100
// and scale 2, side is 234 and left is 200 - 117 = 83.
SpinnerWindow::Placement placementFor(const SpinnerView& view, int startDelayMs, bool drawBack,
                                      const SpinnerHost& host) {
    SpinnerWindow::Placement p;
    p.geometry = view.geometry;
    p.startDelayMs = startDelayMs;
    p.drawBack = drawBack;
    p.scale = host.contentScale > 0 ? host.contentScale : 1;
    p.side = int(std::lround(view.geometry.backSize * p.scale));
    p.left = int(std::lround(view.centreX * p.scale)) - p.side / 2;
    p.top = int(std::lround(view.centreY * p.scale)) - p.side / 2;
    // Starts as transparent zeros. Pixels beyond the stage's edge stay that way, and so does the
    // whole square when the picture holds fewer words than width times height.
    p.background.assign(std::size_t(p.side) * std::size_t(p.side), 0);
    for (int y = 0; y < p.side; ++y)
        for (int x = 0; x < p.side; ++x) {
            const int sx = p.left + x, sy = p.top + y;
            if (sx >= 0 && sy >= 0 && sx < host.width && sy < host.height &&
                host.picture.size() >= std::size_t(host.width) * std::size_t(host.height))
                p.background[std::size_t(y) * std::size_t(p.side) + std::size_t(x)] =
                    host.picture[std::size_t(sy) * std::size_t(host.width) + std::size_t(sx)];
        }
    return p;
}

std::optional<SpinnerHost> currentHost() { return stageHost(); }

// Step 1 of showing: the centre in points.
void centreOf(const NativeValue& where, const std::optional<SpinnerHost>& host, int& x, int& y) {
    const double scale = host && host->contentScale > 0 ? host->contentScale : 1;
    NativeValue vx, vy;
    double dx = 0, dy = 0;
    // Both coordinates must be readable, else the spinner goes to the middle of the stage, or to
    // 0, 0 without a host. The values are divided by the scale and truncated: x 301 at scale 2
    // gives 150.
    if (where.getProperty("x", vx) == NativeStatus::Ok && where.getProperty("y", vy) == NativeStatus::Ok &&
        vx.toDouble(dx) == NativeStatus::Ok && vy.toDouble(dy) == NativeStatus::Ok) {
        x = int(dx / scale);
        y = int(dy / scale);
        return;
    }
    x = host ? int(host->width / scale / 2) : 0;
    y = host ? int(host->height / scale / 2) : 0;
}

NativeValue showActivityUI(NativeContext& context, SpinnerArgs args) {
    std::int32_t id = 0, blockSize = 30, startDelay = 0;
    bool drawBack = false;
    double delay = 0;
    if (!readInt32(argument(args, 0), id)) return NativeValue();
    readInt32(argument(args, 1), blockSize);
    readBool(argument(args, 2), drawBack);
    // A negative, infinite or NaN delay leaves 0, and the cap keeps the conversion within the
    // range of int.
    if (argument(args, 3).toDouble(delay) == NativeStatus::Ok && std::isfinite(delay) && delay > 0)
        startDelay = int(std::min(delay, 1e9));
    blockSize = std::clamp(blockSize, 1, 512);
    auto list = context.nativeDataAs<SpinnerList>();
    if (!list) {
        std::fprintf(stderr, "ActivityUI_show no ctx_native_data activityId:%d\n", id);
        context.dispatchStatusEvent(std::to_string(id), "activityUIView");
        return NativeValue();
    }
    // Asked for before the list is locked, so the shell's callback does not run under that lock.
    const auto host = currentHost();
    int cx = 0, cy = 0;
    centreOf(argument(args, 4), host, cx, cy);
    std::lock_guard lock(list->mutex);
    auto& views = list->views;
    // Showing id 6 clears a zombie 5, but showing 5 again does not: the search below finds that
    // zombie and returns without an event.
    views.erase(std::remove_if(views.begin(), views.end(), [&](const auto& v) { return v->zombie && v->id < id; }),
                views.end());
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        auto& view = **it;
        if (view.id != id) continue;
        if (view.zombie) return NativeValue();
        // A live spinner with this id is changed in place. It keeps its position in the list and
        // its hidden state, restarts without a start delay and sends no second event.
        view.geometry = spinnerGeometry(blockSize);
        view.centreX = cx;
        view.centreY = cy;
        if (view.window && host) view.window->place(placementFor(view, 0, drawBack, *host));
        return NativeValue();
    }
    auto view = std::make_shared<SpinnerView>();
    view->id = id;
    view->geometry = spinnerGeometry(blockSize);
    view->centreX = cx;
    view->centreY = cy;
    views.push_back(view);
    // Only the front of the list is uncovered; anything pushed behind it starts hidden.
    view->hidden = views.front() != view;
    // Without a window to sit on, the entry still joins the list and reports its event, so each
    // later use of window tests for null.
    if (host && host->x11Window)
        view->window = SpinnerWindow::open(host->x11Display, host->x11Window,
                                           placementFor(*view, startDelay, drawBack, *host), view->hidden);
    // The delayed report holds the context weakly: if the context is gone after 20 ms, nothing is
    // sent.
    std::weak_ptr<NativeContext> target = context.shared_from_this();
    if (auto loop = aeris::MainLoop::instance())
        loop->schedule(kReportDelayMs, [target, id] {
            if (auto c = target.lock()) c->dispatchStatusEvent(std::to_string(id), "activityUIView");
        });
    return NativeValue();
}

NativeValue hideActivityUI(NativeContext& context, SpinnerArgs args) {
    std::int32_t id = 0;
    if (!readInt32(argument(args, 0), id)) return NativeValue();
    auto list = context.nativeDataAs<SpinnerList>();
    if (!list) {
        std::fprintf(stderr, "ActivityUI_hide no ctx_native_data activityId:%d\n", id);
        return NativeValue();
    }
    std::lock_guard lock(list->mutex);
    auto& views = list->views;
    auto found = std::find_if(views.rbegin(), views.rend(), [&](const auto& v) { return v->id == id; });
    if (found != views.rend()) {
        auto view = *found;
        // base() of a reverse iterator points one past its element, so the iterator is advanced
        // first to erase the element found. The local shared pointer keeps the view alive while it
        // moves to the back, which lets the next spinner become the front.
        views.erase(std::next(found).base());
        views.push_back(view);
        view->zombie = true;
        // Destroying the window waits for its drawing thread to end, so this call returns with the
        // drawing stopped.
        view->window.reset();  // off the screen
    }
    // Runs even when the id was not found. With 1 showing and 2 waiting, hiding 1 leaves the order
    // 2, 1, and 2 is uncovered here.
    if (!views.empty() && views.front()->hidden) {
        views.front()->hidden = false;
        if (views.front()->window) views.front()->window->setHidden(false);
    }
    return NativeValue();
}

}  // namespace

// For b = 30 the margin is 11.41, so marginSize is 11 and offsetPos 41; backMargin is 23, backSize
// 11 + 2 * 53 = 117, and the radius 7, because 117 / 16 is an integer division.
SpinnerGeometry spinnerGeometry(int b) {
    SpinnerGeometry g;
    g.blockSize = b;
    const float margin = float(b / 2.75 + 0.5);
    g.marginSize = int(margin);
    g.offsetPos = int(b + margin);
    g.backMargin = int(b * 0.25 * 3 + 0.5);
    g.backSize = g.marginSize + 2 * (b + g.backMargin);
    g.cornerRadius = float(g.backSize / 16);
    return g;
}

// Pure arithmetic on the elapsed time. At 1000 ms the step is 5, the moving square is at the top
// right (5 % 4 = 1) and only the first grey square shows.
SpinnerFrame spinnerFrame(const SpinnerGeometry& g, int startDelayMs, double elapsedMs) {
    SpinnerFrame f;
    // The delay only hides: steps count from the start regardless, so a delay of 500 ms first
    // shows step 2.
    f.visible = startDelayMs <= 0 || elapsedMs >= startDelayMs;
    f.step = int(std::floor(std::max(0.0, elapsedMs) / kStepMs)) % 8;
    // Corners of the four places, clockwise from top left.
    const int o = g.offsetPos, m = g.backMargin;
    const int cornerX[4] = {m, m + o, m + o, m}, cornerY[4] = {m, m, m + o, m + o};
    f.movingX = cornerX[f.step % 4];
    f.movingY = cornerY[f.step % 4];
    // Grey square k is missing from step k + 1 to k + 4. All four show at step 0 and none at step
    // 4, after which they return in the same order.
    for (int k = 0; k < 4; ++k) f.greyShown[k] = !(f.step >= k + 1 && f.step <= k + 4);
    return f;
}

void setSpinnerHost(std::function<std::optional<SpinnerHost>()> host) { hostSlot() = std::move(host); }

std::optional<SpinnerHost> stageHost() {
    auto& host = hostSlot();
    return host ? host() : std::nullopt;
}

std::vector<SpinnerState> lastSpinnerStates() {
    std::vector<SpinnerState> out;
    auto list = lastList().lock();
    if (!list) return out;
    std::lock_guard lock(list->mutex);
    for (const auto& v : list->views)
        out.push_back({v->id, v->zombie, v->hidden, v->window != nullptr, v->centreX, v->centreY, v->geometry});
    return out;
}

std::vector<aeris::ext::NativeFunctionEntry> activityUIFunctions() {
    return {{"showActivityUI", showActivityUI}, {"hideActivityUI", hideActivityUI}};
}

// The context gets the list as its native data, while lastList follows only the newest one. The
// finalizer empties the list under its lock, which closes the spinner windows even if something
// else still holds the list.
void setUpActivityUIContext(NativeContext& context, aeris::ext::ContextSetup& setup) {
    auto list = std::make_shared<SpinnerList>();
    lastList() = list;
    context.setNativeData(list);
    setup.functions = activityUIFunctions();
    setup.finalizer = [](NativeContext& c) {
        if (auto list = c.nativeDataAs<SpinnerList>()) {
            std::lock_guard lock(list->mutex);
            list->views.clear();
        }
    };
}

}  // namespace extension::native
