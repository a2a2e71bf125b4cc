// Thumbnails of the photo library: 200 photos of 4000 x 3000 pixels tagged 6 made into upright
// thumbnails of 240 pixels, beside Pillow's draft-mode thumbnail of the same files, in the
// same run. Ours goes two ways: straight from the photo, and through an empty shared
// thumbnail cache (the cache's 256-pixel PNG written on the way, as a first browse does).
// Goal: at most 1.0 x Pillow.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "extension/native/PhotoReader.h"
#include "extension/native/PictureFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace extension::native;

// Times the reading of a folder of identical photos, one file after another, and sets the sum
// beside the time Pillow measures for itself in a separate process. Photos builds the pictures and
// both Python scripts once, and the two benchmarks share it. In each iteration run() empties the
// cache, times our reads, and starts the reference after our clock has stopped. The reported time
// is ours alone; the ratio of the two sums goes into a counter.
constexpr int kPhotos = 200;

struct Photos {
    fs::path dir;
    std::vector<fs::path> files;
    Photos() {
        dir = fs::temp_directory_path() / ("lumora-thumbbench-" + std::to_string(getpid()));
        fs::create_directories(dir / "photos");
        // One photo is encoded and then copied to p001 through p199, which saves 199 slow encodes.
        // The names have to match those built in the loop below.
        const std::string script =
            "import sys, shutil\nfrom PIL import Image, ImageFilter\n"
            "g = Image.linear_gradient('L').resize((4000, 3000))\n"
            "n = Image.effect_noise((4000, 3000), 40).filter(ImageFilter.GaussianBlur(2))\n"
            "img = Image.merge('RGB', (g, n, g.transpose(Image.FLIP_LEFT_RIGHT)))\n"
            "ex = Image.Exif(); ex[0x0112] = 6\n"
            "img.save(sys.argv[1] + '/p000.jpg', quality=90, exif=ex.tobytes())\n"
            "for i in range(1, " + std::to_string(kPhotos) + "): shutil.copy(sys.argv[1] + '/p000.jpg', sys.argv[1] + '/p%03d.jpg' % i)\n";
        FILE* f = std::fopen((dir / "make.py").c_str(), "w");
        std::fputs(script.c_str(), f);
        // Closing flushes the script to disk before Python reads it.
        std::fclose(f);
        if (std::system(("/usr/bin/python3 " + (dir / "make.py").string() + " " + (dir / "photos").string()).c_str()) !=
            0)
            throw std::runtime_error("the photos could not be made");
        for (int i = 0; i < kPhotos; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d.jpg", i);
            files.push_back(dir / "photos" / name);
        }
        FILE* r = std::fopen((dir / "reference.py").c_str(), "w");
        // The clock starts after the imports, so loading Pillow is not counted. The script prints
        // a single number, the seconds, which reference() parses.
        std::fputs("import sys, glob, time\nfrom PIL import Image, ImageOps\nt = time.perf_counter()\n"
                   "for f in sorted(glob.glob(sys.argv[1] + '/*.jpg')):\n"
                   "    im = Image.open(f); im.draft('RGB', (240, 240)); im = ImageOps.exif_transpose(im)\n"
                   "    im.thumbnail((240, 240))\n"
                   "print(time.perf_counter() - t)\n",
                   r);
        std::fclose(r);
    }
    ~Photos() { fs::remove_all(dir); }
    // Pillow's own time for the batch (the interpreter's start left out).
    double reference() const {
        FILE* p = ::popen(("/usr/bin/python3 " + (dir / "reference.py").string() + " " + (dir / "photos").string()).c_str(), "r");
        // Stays 0 when the script cannot be started or prints no number, and run() then leaves the
        // ratio out.
        double seconds = 0;
        if (p) {
            if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
            ::pclose(p);
        }
        return seconds;
    }
};

Photos& photos() {
    static Photos p;
    return p;
}

void run(benchmark::State& state, bool throughCache) {
    Photos& p = photos();
    // Lies inside the temporary folder, so it is removed with the photos and the user's own cache
    // is not touched.
    const fs::path cache = p.dir / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    double ours = 0, pillow = 0;
    for (auto _ : state) {
        // Done before the clock starts. Without it, iterations after the first would find the
        // thumbnails that the cached way had written.
        fs::remove_all(cache);
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& file : p.files) {
            PhotoFailure failure;
            auto read = throughCache ? readThumbnail(file, PictureFolder::fileURL(file), 240, failure)
                                     : readPhoto(file, 240, failure);
            benchmark::DoNotOptimize(read);
            // Turned upright, 4000 x 3000 becomes 3000 x 4000, and with the longer side at 240 the
            // width is 3000 * 240 / 4000 = 180.
            if (!read || read->pixels.width != 180 || read->pixels.height != 240) state.SkipWithError("wrong thumbnail");
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ours += t;
        pillow += p.reference();
        // With manual timing this value is what the library reports, so the cache removal and
        // Pillow's run stay out of it.
        state.SetIterationTime(t);
    }
    // Both sums cover the same iterations, so their quotient is the ratio over the whole run.
    if (pillow > 0) state.counters["ours_over_pillow"] = ours / pillow;
}

void BM_PhotoThumbnails_FromPhoto(benchmark::State& state) { run(state, false); }
void BM_PhotoThumbnails_ThroughEmptyCache(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_PhotoThumbnails_FromPhoto)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoThumbnails_ThroughEmptyCache)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
