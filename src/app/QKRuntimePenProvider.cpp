/*
 * Turns polled pen samples into sources that can be asked for pressure and buttons at a past time.
 * start schedules one poll on the main loop; poll stamps the waiting samples, hands them to
 * takeSample and calls start again. takeSample finds or makes the device's source and appends to
 * its history, which getPressure and getButtonState search.
 */
#include "app/QKRuntimePenProvider.h"

#include "aeris/core/Errors.h"
#include "aeris/window/PenInput.h"
#include "app/QKPressureManager.h"

namespace app {

namespace {
constexpr double kPollMs = 8;
// Per source; beyond this the oldest sample goes, and a time before the kept ones reads as no
// pressure and no buttons.
constexpr size_t kKeptSamples = 512;
}  // namespace

// One pen (or eraser end) of the X server, with its recent samples by time.
class QKRuntimePenProvider::Source : public QKPressureSource {
public:
    Source(int device, int type, std::weak_ptr<QKPressureProvider> provider)
        : QKPressureSource("xinput-" + std::to_string(device), type, std::move(provider)), device(device) {}

    struct Stamp {
        double time;
        double pressure;
        bool down;
        uint32_t buttons;
    };

    void connect() override {
        if (state() != STATE_CONNECTED) changeState(STATE_CONNECTED);
    }
    void disconnect() override {
        if (state() == STATE_CONNECTED) changeState(STATE_DISCONNECTED);
    }
    void dispose() override { stamps.clear(); }
    double getPressure(double time) override {
        // A pen that hovers reads 0, whatever pressure its sample carried.
        const Stamp* s = at(time);
        return s && s->down ? s->pressure : 0;
    }
    bool getButtonState(unsigned button, double time) override {
        if (button >= 2) throw aeris::ArgumentError("illegal button");
        const Stamp* s = at(time);
        // Bit n is button n: with buttons 2, button 0 is up and button 1 is down, even while the
        // pen hovers.
        return s && ((s->buttons >> button) & 1u);
    }
    void announce(const char* state) { changeState(state); }

    // The last sample at or before `time`.
    const Stamp* at(double time) const {
        // Searches from the newest: with samples at 100, 108 and 116, time 110 finds 108 and time
        // 99 finds none. Among equal times the latest added wins.
        for (auto it = stamps.rbegin(); it != stamps.rend(); ++it)
            if (it->time <= time) return &*it;
        return nullptr;
    }

    int device;
    std::deque<Stamp> stamps;
};

bool QKRuntimePenProvider::supportedOnDevice() {
    if (input_) return input_->hasPens();
    auto probe = aeris::PenInput::attach();
    return probe && probe->hasPens();
}

void QKRuntimePenProvider::start() {
    if (pollTask_) return;
    if (!input_) input_ = aeris::PenInput::attach();
    if (!input_) return;
    // Weak, so a scheduled poll does not keep the provider alive.
    std::weak_ptr<QKRuntimePenProvider> weak = sharedAs<QKRuntimePenProvider>();
    pollTask_ = aeris::MainLoop::instance()->schedule(kPollMs, [weak] {
        if (auto self = weak.lock()) {
            // Cleared before poll, whose closing start() would otherwise return early and end the
            // polling.
            self->pollTask_ = 0;
            self->poll();
        }
    });
}

void QKRuntimePenProvider::poll() {
    if (!input_) return;
    // Samples taken in one poll share this wall-clock stamp.
    const double now = QKPressureManager::startupTime() + aeris::MainLoop::instance()->now();
    for (const auto& sample : input_->poll()) takeSample(sample, now);
    start();
}

void QKRuntimePenProvider::stop() {
    if (pollTask_) aeris::MainLoop::instance()->cancel(pollTask_);
    pollTask_ = 0;
    input_.reset();
    for (auto& s : sources_) s->disconnect();
    sources_.clear();
}

QKRuntimePenProvider::~QKRuntimePenProvider() {
    if (pollTask_) aeris::MainLoop::instance()->cancel(pollTask_);
}

void QKRuntimePenProvider::takeSample(const aeris::PenSample& sample, double time) {
    if (!sample.pen) return;
    std::shared_ptr<Source> source;
    for (auto& s : sources_)
        if (s->device == sample.device) source = s;
    if (!source) {
        source = std::make_shared<Source>(sample.device, sample.eraser ? QKPressureSource::TYPE_ERASER
                                                                        : QKPressureSource::TYPE_PEN,
                                          sharedAs<QKPressureProvider>());
        sources_.push_back(source);
        source->announce(QKPressureSource::STATE_DISCOVERED);
        // The new source has no listeners of its own yet, so the provider's event makes it known.
        // Its first sample is added only afterwards.
        dispatchEvent(std::make_shared<QKPressureSourceEvent>(source));
    }
    const bool down = sample.phase == aeris::PenSample::Phase::DOWN || sample.phase == aeris::PenSample::Phase::MOVE;
    source->stamps.push_back({time, sample.pressure, down, sample.toolButtons});
    if (source->stamps.size() > kKeptSamples) source->stamps.pop_front();
}

}  // namespace app
