#pragma once

#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>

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

}  // namespace editor::app::test
