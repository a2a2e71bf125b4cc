#pragma once

#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "aeris/display/Rectangle.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"

namespace editor::app::test {

// The device's natives, every read of a layer's file below its top rows failing, raising (as
// a read out of memory does) or slow (as from a busy disk); for the runtime's own encoder,
// without the native one.
class ReadsBelowTop : public extension::QKDeviceExtensionWrapper {
public:
    enum class Read { Fails, Raises, Slow };
    // With `only`, the reads of that file alone.
    static std::shared_ptr<extension::QKExtensionWrapper> create(Read read, bool nativeEncoder = true,
                                                                 std::string only = {}) {
        auto facade = std::shared_ptr<ReadsBelowTop>(new ReadsBelowTop());
        facade->read_ = read;
        facade->nativeEncoder_ = nativeEncoder;
        facade->only_ = std::move(only);
        return facade;
    }
    std::shared_ptr<aeris::ExtensionContext> getExtensionContext(const std::string& name) override {
        if (name == EXT_MODULE_IMPEXP && !nativeEncoder_) return nullptr;
        return QKDeviceExtensionWrapper::getExtensionContext(name);
    }
    FileWordsResampler bitmapFileWordsResamplerOf(const std::string& path) override {
        auto read = QKDeviceExtensionWrapper::bitmapFileWordsResamplerOf(path);
        if (!read || (!only_.empty() && path != only_)) return read;
        return [read, how = read_](std::uint32_t* words, std::uint32_t width, std::uint32_t height,
                                   const aeris::Rectangle& fileRect, const aeris::Rectangle& targetRect) {
            if (fileRect.y > 0) {
                if (how == Read::Fails) return false;
                if (how == Read::Raises) throw std::bad_alloc();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            return read(words, width, height, fileRect, targetRect);
        };
    }

private:
    ReadsBelowTop() = default;
    Read read_ = Read::Fails;
    bool nativeEncoder_ = true;
    std::string only_;
};

// The device's natives over one layer's file whose rows `from` to `to` cannot be read (a
// bad patch of the disk in the file's middle): every read, copy or turn of that file that
// takes in one of those rows fails; its other rows, its top and its last pixel read.
class ReadsFailInRows : public extension::QKDeviceExtensionWrapper {
public:
    static std::shared_ptr<extension::QKExtensionWrapper> create(std::string path, int from, int to) {
        auto facade = std::shared_ptr<ReadsFailInRows>(new ReadsFailInRows());
        facade->path_ = std::move(path);
        facade->from_ = from;
        facade->to_ = to;
        return facade;
    }
    bool bitmapFileRead(const std::string& path, const aeris::BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                        const aeris::Point& point) override {
        return !spoilt(path, rect) && QKDeviceExtensionWrapper::bitmapFileRead(path, bitmap, rect, point);
    }
    bool bitmapFileResample(const std::string& path, const aeris::BitmapDataPtr& bitmap,
                            const aeris::Rectangle& fileRect, const aeris::Rectangle& bitmapRect) override {
        return !spoilt(path, fileRect) &&
               QKDeviceExtensionWrapper::bitmapFileResample(path, bitmap, fileRect, bitmapRect);
    }
    bool bitmapFileReadWords(const std::string& path, std::uint32_t* words, std::uint32_t wordsWidth,
                             std::uint32_t wordsHeight, const aeris::Rectangle& rect, std::uint32_t x,
                             std::uint32_t y) override {
        return !spoilt(path, rect) &&
               QKDeviceExtensionWrapper::bitmapFileReadWords(path, words, wordsWidth, wordsHeight, rect, x, y);
    }
    WordsResampler bitmapFileWordsResampler() override {
        auto read = QKDeviceExtensionWrapper::bitmapFileWordsResampler();
        if (!read) return read;
        // Held past the facade (a preview's reader on its thread): nothing of it taken in.
        return [read, only = path_, from = from_, to = to_](
                   const std::string& path, std::uint32_t* words, std::uint32_t width, std::uint32_t height,
                   const aeris::Rectangle& fileRect, const aeris::Rectangle& targetRect) {
            if (path == only && fileRect.y < to && fileRect.y + fileRect.height > from) return false;
            return read(path, words, width, height, fileRect, targetRect);
        };
    }
    FileWordsResampler bitmapFileWordsResamplerOf(const std::string& path) override {
        auto read = QKDeviceExtensionWrapper::bitmapFileWordsResamplerOf(path);
        if (!read || path != path_) return read;
        return [read, from = from_, to = to_](std::uint32_t* words, std::uint32_t width, std::uint32_t height,
                                              const aeris::Rectangle& fileRect, const aeris::Rectangle& targetRect) {
            if (fileRect.y < to && fileRect.y + fileRect.height > from) return false;
            return read(words, width, height, fileRect, targetRect);
        };
    }
    bool bitmapFileCopy(const std::string& from, const std::string& to) override {
        return from != path_ && QKDeviceExtensionWrapper::bitmapFileCopy(from, to);
    }
    std::vector<bool> bitmapFilesRearrange(const std::vector<std::string>& paths, int x, int y, int ux, int uy, int vx,
                                           int vy) override {
        for (const auto& path : paths)
            if (path == path_) return std::vector<bool>(paths.size(), false);
        return QKDeviceExtensionWrapper::bitmapFilesRearrange(paths, x, y, ux, uy, vx, vy);
    }

private:
    ReadsFailInRows() = default;
    bool spoilt(const std::string& path, const aeris::Rectangle& rect) const {
        return path == path_ && rect.y < to_ && rect.y + rect.height > from_;
    }
    std::string path_;
    int from_ = 0;
    int to_ = 0;
};

}  // namespace editor::app::test
