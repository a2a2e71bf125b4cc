#include "aeris/gpu/GpuCore.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/gpu/GpuObjects.h"
#include "aeris/gpu/GpuScreen.h"

namespace aeris::gpu {

namespace {

EGLDisplay display = EGL_NO_DISPLAY;
ContextCore* current = nullptr;

class GpuThread {
public:
    struct Job {
        std::function<void()> work;
        std::exception_ptr error;
        bool finished = false;
        // Handed over without waiting: the thread owns and deletes it.
        bool detached = false;
    };

    GpuThread() : thread_([this] { loop(); }) {}
    bool here() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Jobs run in the order they are pushed.
    void push(Job* job) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (job->detached) ++detached_;
        jobs_.push_back(job);
        wake_.notify_all();
    }

    void wait(Job& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return job.finished; });
        if (job.error) std::rethrow_exception(job.error);
    }

    int detachedWaiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return detached_;
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            const bool detached = job->detached;
            try {
                job->work();
            } catch (...) {
                job->error = std::current_exception();
            }
            if (detached) delete job;
            lock.lock();
            if (detached) {
                --detached_;
                continue;
            }
            job->finished = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> jobs_;
    int detached_ = 0;
    std::thread thread_;
};

bool exiting = false;

// Work queued for the GPU thread. Batches of HAND_OVER go over without waiting, so the
// thread draws while this side records; past MAX_AHEAD batches in flight this side waits.
std::mutex queueMutex;
std::vector<std::function<void()>> queued;
constexpr size_t HAND_OVER = 256;
constexpr int MAX_AHEAD = 4;

void runQueued(std::vector<std::function<void()>>& batch) {
    for (auto& work : batch) {
        try {
            work();
        } catch (...) {
            // Checked before queueing; a context lost meanwhile refuses its leftovers.
        }
    }
}

// Never destroyed: objects held by other statics may still be released at exit, and by
// then GL work is skipped (their memory goes with the process).
GpuThread& gpuThread() {
    static GpuThread* thread = [] {
        auto* t = new GpuThread;
        std::atexit([] { exiting = true; });
        return t;
    }();
    return *thread;
}

void makeCurrent(ContextCore* core) {
    if (current == core) return;
    bool made =
        core ? eglMakeCurrent(EGLDisplay(core->display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGLContext(core->context))
             : eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (!made && core) throw Error("The GPU context could not be made current.");
    current = core;
}

// The surfaceless platform needs neither a window system nor a device node; the
// default display is the fallback where that platform is missing.
EGLDisplay openDisplay() {
    if (display != EGL_NO_DISPLAY) return display;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay d = EGL_NO_DISPLAY;
    if (getPlatformDisplay) d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d == EGL_NO_DISPLAY) throw Error("No GPU display is available.");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) throw Error("The GPU display could not be started.");
    display = d;
    return d;
}

// An EGL display on an X server, over a connection of its own (an xcb connection: its
// errors are reported, never fatal to the process). Shared by the contexts made on that
// server; the last one closes it. GPU thread.
struct X11Display {
    xcb_connection_t* connection = nullptr;
    EGLDisplay egl = EGL_NO_DISPLAY;
    ~X11Display() {
        if (egl != EGL_NO_DISPLAY) eglTerminate(egl);
        if (connection) xcb_disconnect(connection);
    }
};

std::map<std::string, std::weak_ptr<X11Display>> x11Displays;

std::shared_ptr<X11Display> openX11Display(const std::string& name) {
    if (auto open = x11Displays[name].lock()) return open;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) throw Error("The GPU cannot draw into windows.");
    auto d = std::make_shared<X11Display>();
    int screen = 0;
    d->connection = xcb_connect(name.c_str(), &screen);
    if (xcb_connection_has_error(d->connection)) throw Error("The GPU could not reach the window system.");
    const EGLint attributes[] = {EGL_PLATFORM_XCB_SCREEN_EXT, screen, EGL_NONE};
    d->egl = getPlatformDisplay(EGL_PLATFORM_XCB_EXT, d->connection, attributes);
    EGLint major = 0, minor = 0;
    if (d->egl == EGL_NO_DISPLAY || !eglInitialize(d->egl, &major, &minor)) {
        d->egl = EGL_NO_DISPLAY;
        throw Error("The GPU cannot draw into windows.");
    }
    x11Displays[name] = d;
    return d;
}

}  // namespace

void runOnGpuThread(const std::function<void()>& work) {
    GpuThread& t = gpuThread();
    if (exiting) throw Error("The GPU thread has ended.");
    if (t.here()) {
        work();
        return;
    }
    // The batch is destroyed here, after the run: what its work held goes on this side.
    std::vector<std::function<void()>> batch;
    GpuThread::Job job;
    job.work = [&] {
        runQueued(batch);
        work();
    };
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        batch.swap(queued);
        t.push(&job);
    }
    t.wait(job);
}

namespace {

// With queueMutex held.
void handOverLocked(GpuThread& t) {
    if (queued.empty()) return;
    auto* job = new GpuThread::Job;
    job->detached = true;
    job->work = [batch = std::move(queued)]() mutable { runQueued(batch); };
    queued.clear();
    t.push(job);
}

}  // namespace

void postToGpu(std::function<void()> work) {
    GpuThread& t = gpuThread();
    if (exiting) return;
    if (t.here()) {
        work();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queued.push_back(std::move(work));
        if (queued.size() < HAND_OVER) return;
        handOverLocked(t);
    }
    if (t.detachedWaiting() > MAX_AHEAD) flushGpu();
}

void handOverToGpu() {
    GpuThread& t = gpuThread();
    if (exiting || t.here()) return;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        handOverLocked(t);
    }
    if (t.detachedWaiting() > MAX_AHEAD) flushGpu();
}

void flushGpu() {
    runOnGpuThread([] {});
}

void* sharedEglDisplay() {
    try {
        return onGpu([] { return static_cast<void*>(openDisplay()); });
    } catch (const Error&) {
        return nullptr;
    }
}

std::shared_ptr<ContextCore> ContextCore::make(const std::string& x11Display) {
    return onGpu([&] {
        std::shared_ptr<X11Display> x11;
        if (!x11Display.empty()) x11 = openX11Display(x11Display);
        EGLDisplay d = x11 ? x11->egl : openDisplay();
        if (!eglBindAPI(EGL_OPENGL_ES_API)) throw Error("The GPU display has no OpenGL ES.");
        EGLConfig config = nullptr;
        const char* eglExtensions = eglQueryString(d, EGL_EXTENSIONS);
        // Without a config the context can draw into a window of any visual.
        if (!x11 || !eglExtensions || !std::strstr(eglExtensions, "EGL_KHR_no_config_context")) {
            EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
            EGLint count = 0;
            eglChooseConfig(d, want, &config, 1, &count);
            if (!count) config = nullptr;
        }
        EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, attributes);
        if (c == EGL_NO_CONTEXT) throw Error("No OpenGL ES context could be made.");
        auto core = std::make_shared<ContextCore>();
        core->context = c;
        core->display = d;
        if (x11) {
            core->x11Display = x11Display;
            core->x11Connection = x11;
            core->xcbConnection = x11->connection;
        }
        core->use();
        core->version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        core->renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        core->readsBgra = extensions && std::strstr(extensions, "GL_EXT_read_format_bgra");
        core->storesBgra = core->readsBgra && std::strstr(extensions, "GL_EXT_texture_format_BGRA8888");
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        return core;
    });
}

ContextCore::~ContextCore() {
    try {
        destroy();
    } catch (...) {
        // At exit the GPU thread no longer runs; the driver's memory goes with the process.
    }
}

void ContextCore::use() {
    if (!alive) throw IllegalOperationError(GpuObject::OBJECT_GONE);
    makeCurrent(this);
}

void ContextCore::destroy() {
    if (!alive) return;
    flushGpu();
    alive = false;
    onGpu([this] {
        if (screen.window) {
            makeCurrent(this);
            detachScreen(*this);
        }
        if (current == this) {
            eglMakeCurrent(EGLDisplay(display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            current = nullptr;
        }
        eglDestroyContext(EGLDisplay(display), context);
        context = nullptr;
        x11Connection.reset();
        xcbConnection = nullptr;
    });
}

}  // namespace aeris::gpu
