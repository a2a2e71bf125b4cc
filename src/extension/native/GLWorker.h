#pragma once

// Private to the GL engine's sources: one asynchronous run of a command sequence.

#include <cstdint>
#include <vector>

#include "codec/Thread.h"
#include "extension/native/GLEngine.h"

namespace extension::native {

class GLAsyncRun : public codec::Thread {
public:
    GLAsyncRun(ECGLContextData& data, std::vector<std::uint8_t> bytes, ECGLContextData::Finished finished)
        : data_(data), bytes_(std::move(bytes)), finished_(std::move(finished)) {}
    ~GLAsyncRun() override { join(); }

    // The run's result, once joined.
    int result() const { return result_; }

protected:
    void run() override;

private:
    ECGLContextData& data_;
    std::vector<std::uint8_t> bytes_;
    ECGLContextData::Finished finished_;
    int result_ = 0;
};

}  // namespace extension::native
