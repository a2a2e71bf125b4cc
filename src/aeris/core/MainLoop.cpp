#include "aeris/core/MainLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/EventDispatcher.h"
#include "aeris/core/FrameObserver.h"
#include "aeris/core/RealClock.h"
#include "aeris/core/VirtualClock.h"

namespace aeris {

namespace {

constexpr double kMinFrameRate = 0.01;
constexpr double kMaxFrameRate = 1000;
// How much of the longest recent render the estimate keeps from one tick to the next.
constexpr double kRenderEstimateFade = 0.9;

// Never destroyed: objects dying late in process exit may still ask for the instance,
// and must not find a loop in the middle of its destructor or a destroyed mutex.
struct InstanceState {
    std::mutex mutex;
    std::shared_ptr<MainLoop> slot;
};

InstanceState& instanceState() {
    alignas(InstanceState) static unsigned char storage[sizeof(InstanceState)];
    static InstanceState* state = ::new (static_cast<void*>(storage)) InstanceState();
    return *state;
}

// Left alive at exit, as the instance is: a loop may tick while the process ends.
FrameObserver& frameObserver() {
    static FrameObserver* observer = new FrameObserver;
    return *observer;
}

}  // namespace

void setFrameObserver(FrameObserver observer) { frameObserver() = std::move(observer); }

struct MainLoop::Impl {
    struct Key {
        double due;
        std::uint64_t seq;
        bool operator<(const Key& o) const { return due < o.due || (due == o.due && seq < o.seq); }
    };
    struct Subscriber {
        std::weak_ptr<EventDispatcher> target;
        const EventDispatcher* raw = nullptr;
        bool removed = false;
    };

    std::shared_ptr<Clock> clock;
    VirtualClock* virtualClock = nullptr;
    double origin = 0;
    std::thread::id owner = std::this_thread::get_id();

    std::map<Key, Task> items;
    std::unordered_map<TaskId, double> dueOf;
    std::uint64_t nextSeq = 0;
    int depth = 0;

    std::mutex postMutex;
    std::condition_variable wake;
    std::deque<Task> posts;
    std::atomic<bool> hasPosts{false};
    std::atomic<bool> quitRequested{false};

    double fps = DEFAULT_FRAME_RATE;
    double frameOrigin = 0;
    std::uint64_t frameIndex = 0;
    double lastFrame = 0;
    TaskId frameTask = 0;
    // The frame being ticked, for the frame observer: when it began and at what rate.
    bool frameOpen = false;
    double frameBegan = 0, frameBeganRate = 0;
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    Task renderer;
    bool renderRequested = false;
    // The tick being run (its render is timed), when it began, its last render's time, and
    // what the next render is reckoned to take.
    bool ticking = false;
    double tickBegan = 0, tickRenderMs = 0, renderEstimateMs = 0;
    // The renders since the last tick's, input events' among them: a drag's moves render
    // between the ticks (5-7 ms of 20 layers) while the tick's own render finds little left.
    double rendersSinceTickMs = 0;

    ErrorHandler errorHandler;

    void checkThread() const {
        if (std::this_thread::get_id() != owner)
            throw IllegalOperationError("the main loop was used off the main thread; post() instead");
    }

    TaskId insert(double due, Task task) {
        const TaskId id = ++nextSeq;
        items.emplace(Key{due, id}, std::move(task));
        dueOf.emplace(id, due);
        return id;
    }

    void drainPosts() {
        if (!hasPosts.load(std::memory_order_acquire)) return;
        std::deque<Task> taken;
        {
            std::lock_guard<std::mutex> lock(postMutex);
            taken.swap(posts);
            hasPosts.store(false, std::memory_order_release);
        }
        const double now = clock->now();
        for (auto& task : taken) insert(now, std::move(task));
    }

    bool hasDue(double limit) const { return !items.empty() && items.begin()->first.due <= limit; }

    // Takes the first item off the queue before running it, so whatever it schedules or
    // cancels (itself included) sees a consistent queue.
    void runFirst() {
        auto node = items.extract(items.begin());
        dueOf.erase(node.key().seq);
        Task task = std::move(node.mapped());
        struct Depth {
            int& d;
            explicit Depth(int& v) : d(v) { ++d; }
            ~Depth() { --d; }
        } guard(depth);
        const bool observed = bool(frameObserver());
        const double began = observed ? clock->now() : 0;
        try {
            task();
        } catch (...) {
            if (!errorHandler) throw;
            errorHandler(std::current_exception());
        }
        const bool rendering = renderRequested && renderer;
        const bool tick = std::exchange(ticking, false);
        const double renderBegan = clock->now();
        renderIfRequested();
        if (rendering) {
            const double took = clock->now() - renderBegan;
            rendersSinceTickMs += took;
            if (tick) {
                tickRenderMs = took;
                renderEstimateMs = std::max(rendersSinceTickMs, kRenderEstimateFade * renderEstimateMs);
                renderEstimateMs = std::min(renderEstimateMs, 1000.0 / fps);
                rendersSinceTickMs = 0;
            }
        }
        if (!observed) return;
        if (frameOpen) {
            frameOpen = false;
            if (auto& observer = frameObserver()) observer(true, frameBegan, clock->now() - frameBegan, frameBeganRate);
        } else if (rendering) {
            if (auto& observer = frameObserver()) observer(false, began, clock->now() - began, fps);
        }
    }

    void renderIfRequested() {
        if (!renderRequested) return;
        renderRequested = false;
        if (renderer) {
            Task r = renderer;
            r();
        }
    }

    void scheduleFrame() {
        const double due = frameOrigin + (static_cast<double>(frameIndex + 1) * 1000.0) / fps;
        frameTask = insert(due, [this, due] { frame(due); });
    }

    void frame(double due) {
        frameTask = 0;
        lastFrame = due;
        ticking = true;
        tickBegan = clock->now();
        if (frameObserver()) frameOpen = true, frameBegan = clock->now(), frameBeganRate = fps;
        ++frameIndex;
        // A real clock that fell behind starts a new cadence instead of catching up.
        const double next = frameOrigin + (static_cast<double>(frameIndex + 1) * 1000.0) / fps;
        if (next <= clock->now()) {
            frameOrigin = clock->now();
            frameIndex = 0;
        }
        scheduleFrame();

        auto targets = subscribers;
        for (const auto& sub : targets) {
            if (sub->removed) continue;
            auto target = sub->target.lock();
            if (!target) {
                sub->removed = true;
                continue;
            }
            target->dispatchEvent(std::make_shared<Event>(Event::ENTER_FRAME));
        }
        subscribers.erase(
            std::remove_if(subscribers.begin(), subscribers.end(), [](const auto& s) { return s->removed; }),
            subscribers.end());
        renderRequested = true;
    }
};

MainLoop::MainLoop(std::shared_ptr<Clock> clock) : impl_(std::make_unique<Impl>()) {
    if (!clock) throw ArgumentError("a main loop needs a clock");
    impl_->clock = std::move(clock);
    impl_->virtualClock = dynamic_cast<VirtualClock*>(impl_->clock.get());
    impl_->origin = impl_->clock->now();
    impl_->frameOrigin = impl_->origin;
    impl_->lastFrame = impl_->origin;
    impl_->scheduleFrame();
}

MainLoop::~MainLoop() {
    // Items may hold the last reference to objects whose destructors look for a loop;
    // let them go while this one is still whole.
    auto items = std::move(impl_->items);
    impl_->items.clear();
    impl_->dueOf.clear();
    items.clear();
    std::deque<Task> posts;
    {
        std::lock_guard<std::mutex> lock(impl_->postMutex);
        posts.swap(impl_->posts);
    }
}

std::shared_ptr<MainLoop> MainLoop::createVirtual(double start) {
    return std::make_shared<MainLoop>(std::make_shared<VirtualClock>(start));
}

std::shared_ptr<MainLoop> MainLoop::instance() {
    auto& state = instanceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.slot) state.slot = std::make_shared<MainLoop>(std::make_shared<RealClock>());
    return state.slot;
}

void MainLoop::setInstance(std::shared_ptr<MainLoop> loop) {
    std::shared_ptr<MainLoop> old;
    {
        auto& state = instanceState();
        std::lock_guard<std::mutex> lock(state.mutex);
        old = std::exchange(state.slot, std::move(loop));
    }
    // `old` is released here, outside the lock: its items may ask for the instance.
}

MainLoop::Scope::Scope(std::shared_ptr<MainLoop> loop) : loop_(std::move(loop)) {
    {
        auto& state = instanceState();
        std::lock_guard<std::mutex> lock(state.mutex);
        previous_ = state.slot;
    }
    setInstance(loop_);
}

MainLoop::Scope::~Scope() { setInstance(std::move(previous_)); }

Clock& MainLoop::clock() const { return *impl_->clock; }

double MainLoop::now() const { return impl_->clock->now(); }

int MainLoop::getTimer() const {
    const double elapsed = std::floor(now() - impl_->origin);
    const auto wide = static_cast<std::int64_t>(elapsed);
    return static_cast<int>(static_cast<std::uint32_t>(wide));
}

MainLoop::TaskId MainLoop::schedule(double delayMs, Task task) {
    impl_->checkThread();
    if (!task) throw ArgumentError("no task to schedule");
    if (!(delayMs > 0)) delayMs = 0;  // also NaN
    return impl_->insert(now() + delayMs, std::move(task));
}

MainLoop::TaskId MainLoop::callLater(Task task) { return schedule(0, std::move(task)); }

bool MainLoop::cancel(TaskId id) {
    impl_->checkThread();
    auto it = impl_->dueOf.find(id);
    if (it == impl_->dueOf.end()) return false;
    auto node = impl_->items.extract(Impl::Key{it->second, id});
    impl_->dueOf.erase(it);
    // The task (and what it holds) is destroyed here, after the queue is consistent.
    return !node.empty();
}

bool MainLoop::isScheduled(TaskId id) const { return impl_->dueOf.count(id) != 0; }

void MainLoop::post(Task task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(impl_->postMutex);
        impl_->posts.push_back(std::move(task));
        impl_->hasPosts.store(true, std::memory_order_release);
    }
    impl_->wake.notify_all();
}

double MainLoop::frameRate() const { return impl_->fps; }

void MainLoop::setFrameRate(double fps) {
    impl_->checkThread();
    if (std::isnan(fps)) return;
    fps = std::clamp(fps, kMinFrameRate, kMaxFrameRate);
    if (fps == impl_->fps) return;
    impl_->fps = fps;
    if (impl_->frameTask) cancel(impl_->frameTask);
    // The new cadence counts from the last frame, or from now if that is already past.
    impl_->frameOrigin = impl_->lastFrame;
    impl_->frameIndex = 0;
    if (impl_->frameOrigin + 1000.0 / fps < now()) impl_->frameOrigin = now();
    impl_->scheduleFrame();
}

void MainLoop::addEnterFrameTarget(const std::shared_ptr<EventDispatcher>& target) {
    impl_->checkThread();
    if (!target) return;
    if (hasEnterFrameTarget(target.get())) return;
    auto& subs = impl_->subscribers;
    subs.erase(
        std::remove_if(subs.begin(), subs.end(), [](const auto& s) { return s->removed || s->target.expired(); }),
        subs.end());
    auto sub = std::make_shared<Impl::Subscriber>();
    sub->target = target;
    sub->raw = target.get();
    subs.push_back(std::move(sub));
}

void MainLoop::removeEnterFrameTarget(const EventDispatcher* target) {
    impl_->checkThread();
    for (const auto& sub : impl_->subscribers) {
        if (!sub->removed && sub->raw == target) sub->removed = true;
    }
}

bool MainLoop::hasEnterFrameTarget(const EventDispatcher* target) const {
    return std::any_of(impl_->subscribers.begin(), impl_->subscribers.end(),
                       [target](const auto& s) { return !s->removed && s->raw == target && !s->target.expired(); });
}

void MainLoop::setFrameRenderer(Task renderer) { impl_->renderer = std::move(renderer); }

double MainLoop::frameBegan() const { return impl_->tickBegan; }

double MainLoop::lastFrameRenderMs() const { return impl_->tickRenderMs; }

double MainLoop::frameRenderEstimateMs() const {
    // The renders already seen since the last tick count before the next tick folds them in:
    // the first tick of a drag that has stamps to draw reckoned with the idle ticks' fading
    // 6 ms while its press and moves had rendered 46 ms, and took 16-22 ms of its frame.
    const Impl& i = *impl_;
    return std::max(i.renderEstimateMs, std::min(i.rendersSinceTickMs + i.tickRenderMs, 1000.0 / i.fps));
}

void MainLoop::requestRender() { impl_->renderRequested = true; }

void MainLoop::setErrorHandler(ErrorHandler handler) { impl_->errorHandler = std::move(handler); }

void MainLoop::run() {
    if (impl_->depth > 0) throw IllegalOperationError("the main loop is already running");
    impl_->owner = std::this_thread::get_id();
    impl_->quitRequested = false;
    auto& d = *impl_;
    while (!d.quitRequested) {
        d.drainPosts();
        if (d.hasDue(now())) {
            d.runFirst();
            continue;
        }
        std::unique_lock<std::mutex> lock(d.postMutex);
        auto woken = [&d] { return !d.posts.empty() || d.quitRequested.load(); };
        if (woken()) continue;
        if (d.items.empty()) {
            d.wake.wait(lock, woken);
        } else if (d.virtualClock) {
            d.virtualClock->advanceTo(d.items.begin()->first.due);
        } else {
            const double wait = d.items.begin()->first.due - now();
            if (wait > 0) d.wake.wait_for(lock, std::chrono::duration<double, std::milli>(wait), woken);
        }
    }
    d.quitRequested = false;
}

void MainLoop::quit() {
    {
        std::lock_guard<std::mutex> lock(impl_->postMutex);
        impl_->quitRequested = true;
    }
    impl_->wake.notify_all();
}

void MainLoop::advance(double ms) {
    if (!impl_->virtualClock) throw IllegalOperationError("advance() needs a virtual clock");
    if (impl_->depth > 0) throw IllegalOperationError("advance() inside a running item");
    if (!std::isfinite(ms) || ms < 0) throw ArgumentError("advance() takes a time of 0 or more");
    impl_->owner = std::this_thread::get_id();
    auto& d = *impl_;
    const double target = d.virtualClock->now() + ms;
    for (;;) {
        d.drainPosts();
        if (!d.hasDue(target)) break;
        d.virtualClock->advanceTo(d.items.begin()->first.due);
        d.runFirst();
    }
    d.virtualClock->advanceTo(target);
}

void MainLoop::runUntilIdle() {
    if (impl_->depth > 0) throw IllegalOperationError("runUntilIdle() inside a running item");
    impl_->owner = std::this_thread::get_id();
    auto& d = *impl_;
    for (;;) {
        d.drainPosts();
        if (!d.hasDue(now())) break;
        d.runFirst();
    }
}

}  // namespace aeris
