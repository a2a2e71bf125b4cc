// The lumora executable: opens the runtime's window and starts the application in it.
//
//   lumora [--headless] [--screenshot <file.png>] [--version] [FILE...]
//
// --headless (or LUMORA_HEADLESS=1) runs with no window; --screenshot writes the stage as
// a PNG once start-up has finished (or failed) and each FILE is handled (opened, or refused
// with its alert shown), and ends.

#include <sys/resource.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "LumoraBuildVersion.h"
#include "aeris/core/Errors.h"
#include "aeris/core/FrameObserver.h"
#include "aeris/core/Heap.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/core/XML.h"
#include "aeris/display/Stage.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/net/URLOpener.h"
#include "aeris/window/WebEngineModule.h"
#include "aeris/window/Window.h"
#include "app/Lumora.h"
#include "app/QKApplication.h"
#include "app/QKHandOverChannel.h"
#include "app/QKPressureManager.h"
#include "app/QKWalkChannel.h"
#include "extension/QKCamera.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "ui/QKInterfaceMotion.h"
#include "utils/QKContext3D.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to, "usage: lumora [--headless] [--screenshot <file.png>] [--help] [--version] [FILE...]\n");
}

// Start-up has ended once the application runs or the framework gave up.
bool startupEnded() {
    auto framework = neb::NEBFramework::get_instance();
    if (framework && !framework->get_startupError().empty()) return true;
    auto application = neb::NEBApplication::get_instance();
    return application && application->get_state() == neb::NEBApplication::STATE_RUN;
}

// The files given have been handled: each opened, or refused with its alert on screen.
bool filesHandled() {
    auto framework = neb::NEBFramework::get_instance();
    if (framework && !framework->get_startupError().empty()) return true;
    auto application = app::QKApplication::get_instance();
    if (!application) return false;
    // A start-up dialog keeps the files waiting: the dialog is what the stage shows.
    if (!application->get_startupDialogsPassed()) return true;
    return app::QKApplication::get_invokeArgumentsHandled() && !application->get_busy();
}

// The frame times of this run, when LUMORA_FRAME_LOG names a file: a line a frame tick
// ("tick") and one for each other item that drew after it ran ("event": an input event's,
// as a rule), each with when it began, the interval since the one before of its kind (0 for
// the first), its work (the tick's enter-frame handlers, the event's handling, and the render)
// in milliseconds on the main loop's clock, and the frame rate asked then, appended as they
// come (a tool reads the file while the program runs).
void logFramesFromEnvironment() {
    const char* path = std::getenv("LUMORA_FRAME_LOG");
    if (!path || !*path) return;
    FILE* file = std::fopen(path, "a");
    if (!file) {
        std::fprintf(stderr, "lumora: the frame log %s cannot be opened: %s\n", path, std::strerror(errno));
        return;
    }
    std::setvbuf(file, nullptr, _IOLBF, 0);
    std::fprintf(file, "# kind start_ms interval_ms work_ms fps\n");
    aeris::setFrameObserver(
        [file, previous = std::array<double, 2>{-1, -1}](bool tick, double start, double work, double rate) mutable {
            double& last = previous[tick ? 0 : 1];
            std::fprintf(file, "%s %.3f %.3f %.3f %g\n", tick ? "tick" : "event", start, last < 0 ? 0.0 : start - last,
                         work, rate);
            last = start;
        });
}

// The folder of the user's projects and settings can be written: it is made where it is
// missing, and a file made in it and removed again. On failure `why` says what failed.
bool storageWritable(const std::filesystem::path& folder, std::string& why) {
    try {
        aeris::atomicFile::makePrivateDirectories(folder);
    } catch (const aeris::Error& e) {
        // The reason without the runtime's error number.
        why = e.what();
        if (why.rfind("Error #", 0) == 0 && why.find(": ") != std::string::npos) why = why.substr(why.find(": ") + 2);
        if (!why.empty() && why.back() == '.') why.pop_back();
        return false;
    }
    std::string probe = (folder / ".write-check-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    aeris::useProgramHeap();
    // From the program's first moment: the sync engine's start ignored SIGPIPE only later.
    for (const int s : aeris::kSignalsTheProgramIgnores) std::signal(s, SIG_IGN);
    // The desktop's soft limit of 1,024 open files: a share downloaded by a thousand
    // clients needs two for each. The hard limit is ours to take.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    aeris::WindowOptions options;
    options.title = "Lumora";
    std::string screenshot;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
            options.headless = true;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Lumora %s\n", LUMORA_BUILD_VERSION);
            return 0;
        } else if (std::strcmp(argv[i], "--") == 0) {
            arguments.insert(arguments.end(), argv + i + 1, argv + argc);
            break;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            // A misspelt option would otherwise be taken for a file that does not exist.
            std::fprintf(stderr, "lumora: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        } else {
            arguments.push_back(argv[i]);
        }
    }

    auto loop = aeris::MainLoop::instance();
    loop->setErrorHandler([](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lumora: %s\n", e.what());
        }
    });
    auto nativeApp = aeris::NativeApplication::nativeApplication();
    nativeApp->setCommandLine(std::vector<std::string>(argv, argv + argc));
    // No descriptor is installed beside the program: its name and version come from the
    // build, so that About shows them. Its id stays the runtime's own.
    if (nativeApp->applicationDescriptor().isNull())
        nativeApp->setApplicationDescriptor(aeris::XML::parse(
            std::string("<application xmlns=\"http://ns.orvane.com/aeris/application/1.0\"><name>Lumora</name>"
                        "<versionNumber>") +
            LUMORA_BUILD_VERSION + "</versionNumber><versionLabel>" + LUMORA_BUILD_VERSION +
            "</versionLabel></application>"));

    // A windowed run is the user's instance: a later `lumora FILE` hands its files to it
    // and ends. Headless runs stay on their own.
    const std::string cwd = std::filesystem::current_path().string();
    const bool handOver = !aeris::Window::headlessRequested(options);
    if (handOver && app::QKHandOverChannel::start(arguments, cwd) == app::QKHandOverChannel::Start::HANDED_OVER)
        return 0;

    // Without its data folder the start fails later with a bare error id and no window: the
    // terminal gets the folder and the way to choose another.
    const std::filesystem::path storage = aeris::File::applicationStoragePath();
    if (std::string why; !storageWritable(storage, why)) {
        std::fprintf(stderr,
                     "Lumora: its data folder %s cannot be written (%s).\n"
                     "Make it writable, or choose another folder for Lumora's data with XDG_DATA_HOME, "
                     "e.g. XDG_DATA_HOME=/path/to/a/writable/folder lumora\n",
                     storage.c_str(), why.c_str());
        return 1;
    }

    // The project screen asks for the cameras at its set-up: their framework starts now,
    // beside the window's and the screens' own set-up.
    extension::QKCamera::prepareInBackground();

    auto stage = aeris::Stage::create(780, 440);
    std::shared_ptr<aeris::Window> window;
    try {
        window = aeris::Window::open(stage, options);
    } catch (const aeris::Error& e) {
        std::fprintf(stderr,
                     "Lumora: %s.\n"
                     "Run it on a desktop session, or without a window: LUMORA_HEADLESS=1 or "
                     "--headless (--screenshot <file.png> saves what the stage shows).\n",
                     e.what());
        return 1;
    }
    // Web pages show in the window; a run without one hands them to the system browser.
    // The engine's module is opened when the first view is made, not at every launch.
    if (!window->isHeadless()) aeris::installWebEngineModule(aeris::webEngineModulePath("lumora-webkit.so"));
    try {
        app::Lumora::start(stage);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumora: start-up failed: %s\n", e.what());
        return 1;
    }
    // The screen walk's debug channel, when LUMORA_WALK names its socket.
    app::QKWalkChannel::startFromEnvironment(stage, window);
    logFramesFromEnvironment();
    // The channel queued the launch's own arguments; a run without it takes them here.
    if (!handOver) nativeApp->invoke(arguments, cwd);

    if (!screenshot.empty()) {
        // Poll until start-up has ended and the files given are handled, then draw one more
        // frame and write it.
        auto poll = std::make_shared<aeris::Timer>(20);
        int exitCode = 0;
        int settling = 0;
        poll->addEventListener(aeris::TimerEvent::TIMER, [&](const aeris::EventPtr&) {
            if (!startupEnded()) return;
            // The screen's GPU canvases (its grid, its bars' buttons) draw a frame after they
            // are shown: the picture waits for it (a second at the most).
            if (!utils::QKContext3D::get_instance()->everyTargetFramed() && ++settling < 50) return;
            if (!arguments.empty()) {
                if (!filesHandled()) return;
                // The panel that shows the outcome fades in: the screen's transitions and
                // animations end first (one that loops is not waited for past a second).
                if (ui::interfaceMoving() && ++settling < 50) return;
            }
            poll->stop();
            try {
                window->writePNG(screenshot);
                std::printf("The stage was written to %s.\n", screenshot.c_str());
            } catch (const aeris::Error& e) {
                std::fprintf(stderr, "lumora: %s\n", e.what());
                exitCode = 1;
            }
            loop->quit();
        });
        poll->start();
        loop->run();
        if (auto framework = neb::NEBFramework::get_instance(); framework && !framework->get_startupError().empty())
            exitCode = 1;
        return exitCode;
    }
    // The system's termination is never refused (a quit request during a dialog is).
    nativeApp->watchTerminationSignals();
    if (window->isHeadless()) std::printf("Running headless (no window); end it with Ctrl+C.\n");
    std::fflush(stdout);
    loop->run();
    app::QKHandOverChannel::stop();
    app::QKWalkChannel::stop();
    app::QKPressureManager::instance().shutdown();
    window->close();
    nativeApp->relaunchIfRequested();
    return nativeApp->exitCode();
}
