// The photo library's reader on an arbitrary file: the picture under a limit, and its
// thumbnail made into the desktop's cache and read back from it. It must never crash; a
// picture it reads is within the limit, as many words as its sides say, and the
// thumbnail from the cache has the sides of the one just made.
// fuzz-max-len: 1048576
// fuzz-link: extension_native
// fuzz-cover: extension/native/PhotoReader.cpp

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "extension/native/PhotoReader.h"

namespace fs = std::filesystem;
using extension::native::PhotoRead;

namespace {

void checkPicture(const PhotoRead& read, int limit) {
    const auto& p = read.pixels;
    if (p.width == 0 || p.height == 0 || p.words.size() != std::size_t(p.width) * p.height) std::abort();
    if (std::max(p.width, p.height) > std::uint32_t(limit)) std::abort();
}

// A private folder for the photo and the cache, made once and removed at exit.
const fs::path& workFolder() {
    static const fs::path folder = [] {
        char name[] = "/tmp/lumora-fuzz-photo-XXXXXX";
        const fs::path made = ::mkdtemp(name) ? fs::path(name) : fs::path();
        if (made.empty()) std::abort();
        ::setenv("XDG_CACHE_HOME", (made / "cache").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(workFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path photo = workFolder() / "photo";
    {
        std::ofstream out(photo, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    constexpr int kLimit = 300;
    extension::native::PhotoFailure failure;
    if (auto read = extension::native::readPhoto(photo, kLimit, failure)) {
        checkPicture(*read, kLimit);
    } else if (failure.description.empty()) {
        std::abort();
    }
    const std::string url = "file://" + photo.string();
    std::error_code ignored;
    fs::remove(extension::native::thumbnailCacheFile(url), ignored);
    auto made = extension::native::readThumbnail(photo, url, 128, failure);
    if (!made) return 0;
    checkPicture(*made, 128);
    auto cached = extension::native::readThumbnail(photo, url, 128, failure);
    if (!cached || cached->pixels.width != made->pixels.width || cached->pixels.height != made->pixels.height ||
        cached->orientation != made->orientation)
        std::abort();
    return 0;
}
