#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace aeris {

class Clock;
class EventDispatcher;

// The one loop of the script thread: timers by clock time, tasks for the next turn, work
// posted from other threads, and the frame tick that sends ENTER_FRAME and then renders.
//
// Threading: post() and quit() may be called from any thread; everything else, here and
// in every runtime object, belongs to the main thread (the thread that made the loop or
// last entered run/advance/runUntilIdle). Workers never touch runtime objects: they post
// a task that does so on the main thread.
//
// Order: items run one at a time, by due time, ties in the order they were scheduled.
// Posted tasks join as items due at the moment the loop picks them up, in the order each
// thread posted them. A task scheduled while another runs never runs inside it.
//
// Errors: an exception thrown by an item goes to the error handler when one is set (the
// application logs it and carries on, as the runtime does with uncaught errors) and
// otherwise out of run/advance/runUntilIdle, leaving the loop usable.
//
// There is one loop per process: instance() makes a real-clock loop on first use; tests
// install their own virtual-clock loop with MainLoop::Scope.
class MainLoop : public std::enable_shared_from_this<MainLoop> {
public:
    using Task = std::function<void()>;
    using TaskId = std::uint64_t;  // 0 names nothing
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    static constexpr double DEFAULT_FRAME_RATE = 24;

    explicit MainLoop(std::shared_ptr<Clock> clock);
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // A loop on a fresh VirtualClock starting at `start` ms.
    static std::shared_ptr<MainLoop> createVirtual(double start = 0);

    static std::shared_ptr<MainLoop> instance();
    static void setInstance(std::shared_ptr<MainLoop> loop);

    // Installs a loop as the instance for its lifetime and puts the previous one back.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<MainLoop> loop);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        const std::shared_ptr<MainLoop>& loop() const { return loop_; }
        MainLoop* operator->() const { return loop_.get(); }

    private:
        std::shared_ptr<MainLoop> loop_;
        std::shared_ptr<MainLoop> previous_;
    };

    Clock& clock() const;
    double now() const;
    // Whole milliseconds since the loop was made, wrapping like a 32-bit int.
    int getTimer() const;

    // Runs the task once, `delayMs` from now (negative counts as 0).
    TaskId schedule(double delayMs, Task task);
    // Runs the task on a later turn, after everything already due.
    TaskId callLater(Task task);
    // Drops a scheduled task, releasing what it holds; false when it already ran.
    bool cancel(TaskId id);
    bool isScheduled(TaskId id) const;

    // Any thread: runs the task on the main thread, after the tasks posted before it.
    // Wakes a sleeping run().
    void post(Task task);

    // Frames per second of the frame tick, 24 by default, kept within 0.01 to 1000.
    double frameRate() const;
    void setFrameRate(double fps);
    // Objects that receive a fresh ENTER_FRAME event on every frame, in the order they
    // were added; held weakly. Adding one twice keeps its first place.
    void addEnterFrameTarget(const std::shared_ptr<EventDispatcher>& target);
    void removeEnterFrameTarget(const EventDispatcher* target);
    bool hasEnterFrameTarget(const EventDispatcher* target) const;
    // Runs after the ENTER_FRAME events of every frame, and after the current item when
    // requestRender() was called during it (an event's updateAfterEvent).
    void setFrameRenderer(Task renderer);
    void requestRender();
    // When the frame tick now running began, and how long the last tick's render took (ms
    // on the loop's clock): a frame's work sizes what it does so the render still fits.
    double frameBegan() const;
    double lastFrameRenderMs() const;
    // What the next tick's frame interval is reckoned to render: the last tick's render with
    // the renders of the items since the tick before it (input events), or the longer such
    // sums before it fading by a tenth a tick (each counted at most a frame interval). A tick
    // that drew little renders little; the one after it may draw much again. The items'
    // renders since the last tick count at once, with that tick's render.
    double frameRenderEstimateMs() const;

    void setErrorHandler(ErrorHandler handler);

    // Runs until quit(): sleeps until the next due item or a post. On a virtual clock it
    // moves the clock straight to the next due item instead of sleeping.
    void run();
    void quit();

    // Virtual clock only: moves time forward by ms, running every item that falls due on
    // the way at its own time (the clock reads that time while it runs).
    void advance(double ms);
    // Runs everything due now, including what those items schedule for now, without
    // moving the clock.
    void runUntilIdle();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace aeris
