#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/MainLoop.h"
#include "app/QKPressureProvider.h"

namespace aeris {
class PenInput;
struct PenSample;
}  // namespace aeris

namespace app {

// The tablet pen the runtime reads from the X server (XInput2): the provider the
// desktop has until dedicated pen drivers arrive. Once started it polls the pen input;
// the first pen or eraser it hears of becomes a source, announced as discovered.
class QKRuntimePenProvider : public QKPressureProvider {
public:
    static constexpr const char* ID = "RuntimePen";

    std::string getId() const override { return ID; }
    std::string getDisplayName() const override { return "Tablet Pen"; }
    int getSupportedPlatforms() const override { return PLATFORM_LINUX; }
    // An X display with XInput2 that knows at least one pen.
    bool supportedOnDevice() override;
    void start() override;
    void stop() override;

    // One sample as the pen input reports it, stamped with the wall-clock time `time`
    // (tests hand samples in here; the poll does too).
    void takeSample(const aeris::PenSample& sample, double time);

    ~QKRuntimePenProvider() override;

private:
    class Source;
    void poll();

    std::unique_ptr<aeris::PenInput> input_;
    aeris::MainLoop::TaskId pollTask_ = 0;
    std::vector<std::shared_ptr<Source>> sources_;
};

}  // namespace app
