// Big documents of a few 4096-wide layers opened one after another in one process, as a
// user opens one project, closes it and opens the next: for each open, its peak resident
// memory over the document's raw pixel bytes (the goal is at most 0.6, as for the 20-layer
// open), and the memory the process still holds once the document is released, in MiB
// over what it held before the open (what a closed document leaves behind should be next
// to nothing). The second document is of another size (4096 x 3072).
//
//   "first_peak_over_raw", "second_peak_over_raw"   each open's peak / its raw pixels
//   "first_left_MiB", "second_left_MiB"             resident memory left after each close
//
// BM_OpenCloseOpenMemoryAsTheAppCloses: the same with the application, its project screen
// and the editor's views in a window of the screen's size: each document opened as a project
// the screen hands over, shown, and closed as the user closes it (back, Don't Save), its
// views let go of after it. The second document there is of 2048 x 2048, the largest below
// the big size (its layers wholly in memory).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "../tests/editor/app/ProjectFixture.h"
#include "BenchSupport.h"
#include "ModelRuntime.h"
#include "StateReceiver.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Heap.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "app/QKApplication.h"
#include "app/QKClasses.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelImpex.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "gallery/QKGallery.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBContainer.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/view/NEBViewClasses.h"
#include "projectfile/QKProjectFile.h"
#include "utils/QKOrientationLock.h"
#include "utils/QKRuntime.h"
#include "utils/QKTempFileBag.h"

namespace {

using editor::app::QKModel;
using editor::app::QKModelImpex;
using lumora::bench::OpenReceiver;
using lumora::bench::statusKilobytes;
using projectfile::QKProjectData;
using projectfile::QKProjectFile;

// Writes a project of `layers` full layers of width x height at `path`.
void writeProject(const std::string& path, int width, int height, int layers) {
    QKProjectData project = editor::app::test::fullLayersProject(width, height, layers);
    {
        std::ofstream file(path, std::ios::binary);
        std::string error;
        QKProjectFile::write(
            project,
            [&](std::size_t i) { return editor::app::test::photoPixels(width, height, static_cast<std::uint32_t>(i)); },
            [&](std::span<const std::uint8_t> block) {
                file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
                return bool(file);
            },
            error, 4);
    }
}

// Writes a project of `layers` full layers of width x height, opens it as the program does,
// then releases it; out[0] the open's peak over the raw pixels (-1 when the open failed),
// out[1] the MiB left resident after the release.
void openAndClose(const std::function<void()>& step, const std::string& folder, int width, int height, int layers,
                  double out[2]) {
    const std::string path = folder + "/open-close.kldx";
    writeProject(path, width, height, layers);
    const double rawBytes = double(width) * height * 4 * layers;
    out[0] = -1;
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long base = statusKilobytes("VmRSS");
    {
        auto model = QKModel::create();
        auto receiver = neb::NEBObject::create<OpenReceiver>();
        auto impex = QKModelImpex::create(model, std::make_shared<neb::NEBStateMessage>("open", receiver));
        impex->openModelWithPath(path);
        for (int i = 0; i < 1000000 && receiver->state.empty(); ++i) {
            auto seen = aeris::PostSignal::count();
            const bool busy = impex->workerBusy();
            step();
            if (receiver->state.empty() && busy) aeris::PostSignal::waitBeyond(seen, 60000);
        }
        const long peak = statusKilobytes("VmHWM");
        if (receiver->state == QKModelImpex::STATE_OPEN_COMPLETE && model->isBigMode())
            out[0] = double(peak - base) * 1024 / rawBytes;
        model->releaseModel();
    }
    for (int i = 0; i < 20; ++i) step();
    out[1] = double(statusKilobytes("VmRSS") - base) / 1024;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Each round in a process of its own, so that its peak and what it leaves are its own; the
// child's figures of its two documents come back through a pipe.
void measureInChild(benchmark::State& state, const std::function<void(double out[4])>& run) {
    double in[4] = {-1, 0, -1, 0};
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            double out[4] = {-1, 0, -1, 0};
            run(out);
            if (write(fds[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(1);
            _exit(0);
        }
        close(fds[1]);
        if (read(fds[0], in, sizeof in) != static_cast<ssize_t>(sizeof in)) in[0] = in[2] = -1;
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        state.SetIterationTime(1e-3);
    }
    state.counters["first_peak_over_raw"] = in[0];
    state.counters["first_left_MiB"] = in[1];
    state.counters["second_peak_over_raw"] = in[2];
    state.counters["second_left_MiB"] = in[3];
}

void BM_OpenCloseOpenMemory(benchmark::State& state) {
    const int layers = int(state.range(0));
    measureInChild(state, [&](double out[4]) {
        {
            const lumora::bench::ModelRuntime runtime;
            const std::function<void()> step = [&] { runtime.loop()->advance(QKModelImpex::STEP_MS); };
            openAndClose(step, runtime.folder(), 4096, 4096, layers, out);
            openAndClose(step, runtime.folder(), 4096, 3072, layers, out + 2);
        }
    });
}
BENCHMARK(BM_OpenCloseOpenMemory)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1);

// The application with its project screen (the store's screen without its controls) and
// the real "model" resource, in a window of the screen's size the program reports without a
// display, on the virtual clock.
class AppScreens {
public:
    explicit AppScreens(const std::string& folder) : loop_(aeris::MainLoop::createVirtual()) {
        const std::filesystem::path source = LUMORA_SOURCE_DIR;
        const int width = aeris::Capabilities::screenResolutionX(), height = aeris::Capabilities::screenResolutionY();
        const std::string size = "width='" + std::to_string(width) + "' height='" + std::to_string(height) + "'";
        stage_ = aeris::Stage::create(width, height);
        utils::QKRuntime::hooks().stage = [stage = stage_] { return stage; };
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        extension::QKNEUtils::resetForTesting();
        neb::NEBFramework::defineClasses();
        neb::NEBViewClasses::define();
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBLocale>();
        neb::NEBObject::create<neb::NEBDefaultButtonTheme>();
        aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(source / "resource" / "artwork"));
        for (const char* clip :
             {"pushButton", "toolButton", "checkBox", "panelBackground", "viewBarBackground", "viewBarTopBackground"})
            neb::NEBResource::loadResource(aeris::XML::parse(std::string("<resource><imageResource id='") + clip +
                                                             "' className='" + clip + "'/></resource>"));
        aeris::File::setApplicationStoragePath(folder + "/storage");
        if (!app::QKApplication::getLocalFilesystem())
            neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(
                aeris::XML::parse("<localFileSystem id='localFS'/>"));
        app::QKClasses::registerQKClasses();
        neb::NEBClasses::consolidateClasses();
        neb::NEBResource::loadResource(aeris::XML::parse(fileText(source / "resource/ui/model.xml")));
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><moduleResource id='gallery'><qkgallery id='gallery' mainObject='gc'><objects>"
                              "<qkbasecontainerview id='gc' " +
                              size + "/></objects></qkgallery></moduleResource></resource>"));
        neb::NEBApplication::set_isEditor(true);
        app_ = std::dynamic_pointer_cast<app::QKApplication>(neb::NEBContainer::createFromXML(aeris::XML::parse(
            "<qkapplication id='app' contentView='contentView'><windows><workspace id='ws'/></windows>"
            "<objects><view id='contentView' " +
            size + "/></objects></qkapplication>")));
        neb::NEBApplication::set_isEditor(false);
        neb::NEBApplicationInterface::set_instance(app_);
        gallery_ = std::dynamic_pointer_cast<gallery::QKGallery>(neb::NEBModule::createFromResource("gallery"));
        galleryMessage_ = std::make_shared<neb::NEBStateMessage>("gallery", app_, "None");
        gallery_->setupGallery(app_->get_contentView(), galleryMessage_);
        gallery_->show();
        app_->set_gallery(gallery_);
        app_->set_startupDialogsPassed(true);
    }
    ~AppScreens() {
        app_->deleteModel();
        gallery_->cancelModel();
        aeris::ArtworkLibrary::setInstance(nullptr);
        neb::NEBApplicationInterface::set_instance(nullptr);
        utils::QKOrientationLock::resetForTesting();
        utils::QKRuntime::resetForTesting();
        app::QKApplication::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }
    bool ready() const { return app_ && gallery_; }

    // The clock in writer steps until nothing is busy and no slide runs.
    void runUntilIdle() {
        for (int i = 0; i < 1000000; ++i) {
            for (int s = 0; s < 20 && slideRunning(); ++s) {
                app_->slideShowMode();
                loop_->advance(100);
            }
            const bool reading = gallery_->isReading();
            if (app_->get_busyCount() == 0 && !reading && !slideRunning()) return;
            auto seen = aeris::PostSignal::count();
            loop_->advance(QKModelImpex::STEP_MS);
            if (app_->get_busyCount() > 0 || reading) aeris::PostSignal::waitBeyond(seen, 200);
        }
    }

    // Opens the project at `path`, shows it a while and closes it as the user does; out[0]
    // the open's peak over its raw pixels (-1 when it did not open), out[1] the MiB left.
    void openAndClose(const std::string& path, double rawBytes, double out[2]) {
        out[0] = -1;
        runUntilIdle();
        for (int i = 0; i < 20; ++i) loop_->advance(QKModelImpex::STEP_MS);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        const long base = statusKilobytes("VmRSS");
        app_->openModelWithPath(path);
        runUntilIdle();
        if (auto model = app_->get_model(); model && app_->get_showMode() == app::QKApplication::SHOW_MODE_EDITOR) {
            stage_->renderFrame();
            loop_->advance(500);
            stage_->renderFrame();
            out[0] = double(statusKilobytes("VmHWM") - base) * 1024 / rawBytes;
        }
        app_->controlMessage(std::make_shared<neb::NEBControlMessage>("dontSaveModel", app_, false));
        runUntilIdle();
        if (app_->get_model()) out[0] = -1;
        stage_->renderFrame();
        for (int i = 0; i < 20; ++i) loop_->advance(QKModelImpex::STEP_MS);
        out[1] = double(statusKilobytes("VmRSS") - base) / 1024;
    }

private:
    static std::string fileText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool slideRunning() const { return app_->get_data().get("slideShowModeRunning").asBool(); }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classes_;
    std::shared_ptr<aeris::Stage> stage_;
    std::shared_ptr<app::QKApplication> app_;
    std::shared_ptr<gallery::QKGallery> gallery_;
    std::shared_ptr<neb::NEBStateMessage> galleryMessage_;
};

void BM_OpenCloseOpenMemoryAsTheAppCloses(benchmark::State& state) {
    const int layers = int(state.range(0));
    measureInChild(state, [&](double out[4]) {
        // As the program's start sets the heap.
        aeris::useProgramHeap();
        {
            char pattern[] = "/var/tmp/lumora-bench-XXXXXX";
            const std::string folder = mkdtemp(pattern) ? pattern : "/var/tmp";
            std::filesystem::create_directories(folder + "/storage");
            utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(folder)};
            extension::QKExtensionWrapper::InstanceScope facade{nullptr};
            {
                AppScreens screens(folder);
                auto device = extension::QKDeviceExtensionWrapper::create();
                if (screens.ready()) {
                    // The editor shown once before (its resources and fonts loaded, as
                    // after the user's first project), with a small document.
                    double warm[2];
                    const std::string small = folder + "/open-close-small.kldx";
                    writeProject(small, 640, 480, 1);
                    screens.openAndClose(small, 640.0 * 480 * 4, warm);
                    const struct {
                        int width, height;
                    } sizes[] = {{4096, 4096}, {QKModel::BIG_MODE_DIMENSION, QKModel::BIG_MODE_DIMENSION}};
                    for (int d = 0; d < 2; ++d) {
                        const std::string path = folder + "/open-close-" + std::to_string(d) + ".kldx";
                        writeProject(path, sizes[d].width, sizes[d].height, layers);
                        screens.openAndClose(path, double(sizes[d].width) * sizes[d].height * 4 * layers, out + 2 * d);
                    }
                }
            }
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    });
}
BENCHMARK(BM_OpenCloseOpenMemoryAsTheAppCloses)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1);

}  // namespace
