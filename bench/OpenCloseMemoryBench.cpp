// Big documents of a few 4096-wide layers opened one after another in one process, as a
// user opens one project, closes it and opens the next: for each open, its peak resident
// memory over the document's raw pixel bytes (the goal is at most 0.6, as for the 20-layer
// open), and the memory the process still holds once the document is released, in MiB
// over what it held before the open (what a closed document leaves behind should be next
// to nothing). The second document is of another size (4096 x 3072).
//
//   "first_peak_over_raw", "second_peak_over_raw"   each open's peak / its raw pixels
//   "first_left_MiB", "second_left_MiB"             resident memory left after each close

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../tests/editor/app/ProjectFixture.h"
#include "BenchSupport.h"
#include "StateReceiver.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelImpex.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "projectfile/QKProjectFile.h"
#include "utils/QKTempFileBag.h"

namespace {

using editor::app::QKModel;
using editor::app::QKModelImpex;
using lumora::bench::OpenReceiver;
using projectfile::QKProjectData;
using projectfile::QKProjectFile;

long statusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

// Writes a project of `layers` full layers of width x height, opens it as the program does,
// then releases it; out[0] the open's peak over the raw pixels (-1 when the open failed),
// out[1] the MiB left resident after the release.
void openAndClose(const std::function<void()>& step, const std::string& folder, int width, int height, int layers,
                  double out[2]) {
    QKProjectData project = editor::app::test::fullLayersProject(width, height, layers);
    const std::string path = folder + "/open-close.kldx";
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

void BM_OpenCloseOpenMemory(benchmark::State& state) {
    const int layers = int(state.range(0));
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
            {
                aeris::BitmapData::registerNativeClass();
                extension::native::registerLumoraExtension();
                extension::QKNEUtils::resetForTesting();
                aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
                char pattern[] = "/var/tmp/lumora-bench-XXXXXX";
                const std::string folder = mkdtemp(pattern) ? pattern : "/var/tmp";
                utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(folder)};
                extension::QKExtensionWrapper::InstanceScope facade{nullptr};
                auto device = extension::QKDeviceExtensionWrapper::create();
                auto locale = neb::NEBObject::create<neb::NEBLocale>();
                const std::function<void()> step = [&] { loop->advance(QKModelImpex::STEP_MS); };
                openAndClose(step, folder, 4096, 4096, layers, out);
                openAndClose(step, folder, 4096, 3072, layers, out + 2);
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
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
BENCHMARK(BM_OpenCloseOpenMemory)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1);

}  // namespace
