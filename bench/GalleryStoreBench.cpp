// The gallery's store with 500 projects (1024 x 768, their 266 x 200 thumbnails at the
// file's start) beside a plain directory scan of the same thumbnails as PNG files, in the
// same run:
// - the first screen: the level listed and sorted, the thumbnails of the nine cells the
//   grid shows first read, against a scan of the PNG folder (names sorted) and nine PNGs
//   decoded; goal at most 1.5 x;
// - every thumbnail: all 500 read through the thumbnail cache, against all 500 PNGs
//   decoded; goal at most 1.0 x;
// - memory: the peak resident growth of a process that lists and reads every thumbnail
//   (the cache keeping them), against one that decodes and keeps every PNG (counter
//   peak_over_decoded), and the bytes the cache holds against the decoded pictures' bytes
//   (memory_over_decoded); goal at most 1.2 x.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/ImageDecoder.h"
#include "gallery/QKGallery.h"
#include "gallery/QKProjectStore.h"
#include "gallery/QKSyncResourceHandler.h"
#include "projectfile/QKProjectFile.h"
#include "utils/QKPNGEncoder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProjects = 500;
constexpr int kThumbWidth = 266, kThumbHeight = 200;
constexpr std::size_t kFirstScreen = 9;  // three rows of three cells in 640 x 430

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Store {
    fs::path dir = fs::temp_directory_path() / ("lumora-gallerybench-" + std::to_string(getpid()));
    fs::path projects = dir / "store";
    fs::path pngs = dir / "png";

    Store() {
        fs::create_directories(projects);
        fs::create_directories(pngs);
        for (int i = 0; i < kProjects; ++i) {
            // A photo-like picture: gradients with noise (a flat one would decode too fast).
            std::vector<std::uint8_t> argb(std::size_t(kThumbWidth) * kThumbHeight * 4);
            std::uint32_t seed = 2654435761u * std::uint32_t(i + 1);
            for (int y = 0; y < kThumbHeight; ++y)
                for (int x = 0; x < kThumbWidth; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const std::size_t at = (std::size_t(y) * kThumbWidth + x) * 4;
                    const int noise = int(seed >> 28);
                    argb[at] = 0xFF;
                    argb[at + 1] = std::uint8_t((x + i) % 256);
                    argb[at + 2] = std::uint8_t(std::min(255, y + noise));
                    argb[at + 3] = std::uint8_t((x * y / 64 + noise) % 256);
                }
            projectfile::QKProjectData data;
            data.width = 1024;
            data.height = 768;
            data.selectedLayerIndex = 0;
            projectfile::QKProjectLayer layer;
            layer.name = "Ground";
            layer.width = 64;
            layer.height = 64;
            layer.pixels.assign(64 * 64 * 4, 0xFF);
            data.layers.push_back(layer);
            data.thumbnailWidth = kThumbWidth;
            data.thumbnailHeight = kThumbHeight;
            data.thumbnail = argb;
            std::string error;
            const auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
            const std::string name = "Project " + std::to_string(i);
            std::ofstream(projects / (name + ".kldx"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            auto pixels = std::make_shared<aeris::ByteArray>(std::span<const std::uint8_t>(argb.data(), argb.size()));
            auto png = utils::QKPNGEncoder().encodeByteArray(pixels, kThumbWidth, kThumbHeight, true);
            std::ofstream(pngs / (name + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->length()));
        }
    }
    ~Store() { fs::remove_all(dir); }
};

Store& store() {
    static Store s;
    return s;
}

// The plain scan: the folder's names sorted, then the first `count` pictures decoded.
std::size_t scanAndDecode(std::size_t count) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(store().pngs)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < files.size() && i < count; ++i) {
        const auto data = readAll(files[i]);
        auto bitmap = aeris::ImageDecoder::decode(std::span<const std::uint8_t>(data));
        bytes += std::size_t(bitmap->width()) * bitmap->height() * 4;
        benchmark::DoNotOptimize(bitmap);
    }
    return bytes;
}

// The gallery's way: the level listed and sorted, then the first `count` thumbnails read
// through the cache. Answers the bytes the cache holds.
std::size_t listAndRead(std::size_t count) {
    gallery::QKSyncResourceHandler handler(std::make_shared<gallery::QKLocalProjectStore>(store().projects.string()),
                                           &gallery::QKGallery::readThumbnail);
    handler.loadHistory();
    std::size_t bytes = 0;
    const auto& items = handler.getFilesForNode();
    for (std::size_t i = 0; i < items.size() && i < count; ++i) {
        auto thumbnail = handler.thumbnailForItem(*items[i]);
        if (thumbnail) bytes += std::size_t(thumbnail->width()) * thumbnail->height() * 4;
    }
    return bytes;
}

// kB of the process's "VmRSS:" or "VmHWM:" line.
long statusKB(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// The peak resident growth (kB) of a child process doing `work`, its peak reset at its start.
template <class Work>
long peakGrowth(Work&& work) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long base = statusKB("VmRSS:");
        auto kept = work();
        const long growth = statusKB("VmHWM:") - base;
        benchmark::DoNotOptimize(kept);
        [[maybe_unused]] const auto written = write(fds[1], &growth, sizeof growth);
        _exit(0);
    }
    close(fds[1]);
    long growth = 0;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = 0;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return growth;
}

void BM_GalleryPeakMemory(benchmark::State& state) {
    store();
    long ours = 0, decoded = 0;
    for (auto _ : state) {
        ours = peakGrowth([] {
            auto handler = std::make_shared<gallery::QKSyncResourceHandler>(
                std::make_shared<gallery::QKLocalProjectStore>(store().projects.string()),
                &gallery::QKGallery::readThumbnail);
            handler->loadHistory();
            for (const auto& item : handler->getFilesForNode()) handler->thumbnailForItem(*item);
            return handler;
        });
        decoded = peakGrowth([] {
            std::vector<std::shared_ptr<aeris::BitmapData>> kept;
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(store().pngs)) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                const auto data = readAll(file);
                kept.push_back(aeris::ImageDecoder::decode(std::span<const std::uint8_t>(data)));
            }
            return kept;
        });
    }
    state.counters["ours_kB"] = double(ours);
    state.counters["decoded_kB"] = double(decoded);
    if (decoded > 0) state.counters["peak_over_decoded"] = double(ours) / double(decoded);
}

void run(benchmark::State& state, std::size_t count) {
    store();
    lumora::bench::Ratio ratio(state);
    std::size_t ours = 0, decoded = 0;
    for (auto _ : state) ratio.measure([&] { ours = listAndRead(count); }, [&] { decoded = scanAndDecode(count); });
    ratio.report("ours_over_scan");
    if (decoded > 0) state.counters["memory_over_decoded"] = double(ours) / double(decoded);
}

void BM_GalleryFirstScreen(benchmark::State& state) { run(state, kFirstScreen); }
void BM_GalleryEveryThumbnail(benchmark::State& state) { run(state, kProjects); }

BENCHMARK(BM_GalleryFirstScreen)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryEveryThumbnail)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
