/*
 * Feeds readings from two kinds of pen into a QKPressureSource that is later asked by timestamp.
 * One controller polls its input on a thread of its own; the other is called back by a connection
 * that decodes audio blocks. start() installs a new source and stop() drops it, both under the
 * mutex, while readers take a shared pointer and work on it outside the lock. Connection changes
 * go out through the status callback with the source's id.
 */
#include "extension/native/PenControllers.h"

#include <chrono>
#include <cmath>

namespace extension::native {

// ---- Jot Touch

QKJotTouchController::QKJotTouchController(PenStatus status, std::shared_ptr<BlueToothStylusInput> input)
    : status_(std::move(status)), input_(std::move(input)) {
    input_->setDelegate(this);
}

QKJotTouchController::~QKJotTouchController() {
    // The flag falls first, so a disconnect reported during shutdown sends no status. The thread
    // uses this object and must be joined before the members go.
    running_ = false;
    stopThread();
    input_->stopReadingBlueToothData();
    input_->setDelegate(nullptr);
}

std::shared_ptr<QKPressureSource> QKJotTouchController::pressureSource() const {
    std::lock_guard lock(mutex_);
    return pressureSource_;
}

bool QKJotTouchController::start() {
    auto source = std::make_shared<QKPressureSource>();
    {
        std::lock_guard lock(mutex_);
        pressureSource_ = source;
    }
    input_->startReadingBlueToothData();
    startThread();
    running_ = true;
    // Connect callbacks send nothing until running_ is set, so a pen that was already connected is
    // announced here.
    if (input_->isConnected()) status_(source->id(), "connected");
    return true;
}

bool QKJotTouchController::stop() {
    running_ = false;
    stopThread();
    input_->stopReadingBlueToothData();
    std::lock_guard lock(mutex_);
    pressureSource_.reset();
    return true;
}

bool QKJotTouchController::startThread() {
    stopThread();
    threadInterrupt_ = 0;
    // The thread holds its own reference, so the source lives until the loop ends even if the
    // member is replaced.
    auto source = pressureSource();
    if (!source) return false;
    try {
        thread_ = std::thread([this, source] {
            int last = -1;
            int pause = 20;
            while (threadInterrupt_.load() == 0) {
                pause = pollOnce(*source, last, pause);
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    ++threadStartCount_;
    return true;
}

void QKJotTouchController::stopThread() {
    // Not joinable means never started or already joined, so repeated stops do nothing.
    if (!thread_.joinable()) return;
    // Must come before the join, or the loop would not end. The wait is at most about one pause of
    // 20 ms and one poll.
    ++threadInterrupt_;
    thread_.join();
}

// Returns the next pause in milliseconds: 5 after a new value, then one more for each quiet poll
// up to 20. `last` starts at −1, so a first reading of 0 counts as new. Values outside 0 to 255
// are treated as no change.
int QKJotTouchController::pollOnce(QKPressureSource& source, int& last, int pause) {
    if (!input_->isConnected()) return 20;
    const int pressure = input_->pressure();
    if (pressure >= 0 && pressure <= 255 && pressure != last) {
        source.setPressure(static_cast<float>(pressure) / 255.0f);
        last = pressure;
        return 5;
    }
    return std::min(pause + 1, 20);
}

float QKJotTouchController::pressureForTimestamp(std::uint64_t time) {
    const auto source = pressureSource();
    // Without a source, before start() or after stop(), the pen reads as unpressed.
    return source ? source->pressureForTimestamp(time) : 0.0f;
}

std::uint8_t QKJotTouchController::buttonStateForTimestamp(std::uint64_t time) {
    const auto source = pressureSource();
    return source ? source->buttonStateForTimestamp(time) : 0;
}

void QKJotTouchController::BlueToothConnected() {
    const auto source = pressureSource();
    if (running_ && source) status_(source->id(), "connected");
}

void QKJotTouchController::BlueToothDisconnected(bool) {
    const auto source = pressureSource();
    if (running_ && source) status_(source->id(), "disconnected");
}

void QKJotTouchController::BlueToothButtonStateChange(int button, bool down) {
    if (const auto source = pressureSource()) source->setSingleButtonDownState(down, static_cast<unsigned>(button));
}

// ---- the audio-signal kit

JaJaControlConnection::JaJaControlConnection(std::unique_ptr<StylusAudioCapture> capture, Delegate* delegate)
    : capture_(std::move(capture)), delegate_(delegate) {
    decoder_.setDelegate(this);
}

JaJaControlConnection::~JaJaControlConnection() { stop(); }

bool JaJaControlConnection::start() {
    if (started_) return true;
    // Reset before the capture starts, since blocks may arrive as soon as it does.
    signal_ = false;
    silentSamples_ = 0;
    if (!capture_ || !capture_->start([this](std::span<const float> block) { samples(block); })) {
        if (delegate_) delegate_->jajaControlError();
        return false;
    }
    started_ = true;
    return true;
}

void JaJaControlConnection::stop() {
    if (!started_) return;
    started_ = false;
    if (capture_) capture_->stop();
}

void JaJaControlConnection::samples(std::span<const float> block) {
    if (decoder_.decodeBlock(block)) {
        silentSamples_ = 0;
        // The reading first: a pen announced as connected already answers with it.
        if (delegate_) delegate_->jajaControlSignalValueChanged(static_cast<float>(decoder_.pressure()) / 255.0f);
        // exchange returns the old state, so the signal's return is reported once and not for each
        // decoded block.
        if (!signal_.exchange(true) && delegate_) delegate_->jajaControlSignalRestored();
        return;
    }
    // Silence is counted in samples, so the limit does not depend on block size. A decoded block
    // sets it back to 0, and a pen that was never heard is not reported lost.
    silentSamples_ += block.size();
    if (silentSamples_ > kLostAfterSamples && signal_.exchange(false) && delegate_) delegate_->jajaControlSignalLost();
}

void JaJaControlConnection::BlueToothButtonStateChange(int button, bool down) {
    if (!delegate_) return;
    // Other button numbers are dropped.
    if (button == 0) delegate_->firstButtonValueChanged(down);
    else if (button == 1) delegate_->secondButtonValueChanged(down);
}

QKJaJaController::QKJaJaController(PenStatus status, std::unique_ptr<StylusAudioCapture> capture)
    : status_(std::move(status)), connection_(std::make_unique<JaJaControlConnection>(std::move(capture), this)) {}

// The capture's blocks end in calls on this object, so it is stopped first.
QKJaJaController::~QKJaJaController() { connection_->stop(); }

std::shared_ptr<QKPressureSource> QKJaJaController::pressureSource() const {
    std::lock_guard lock(mutex_);
    return pressureSource_;
}

bool QKJaJaController::start() {
    {
        std::lock_guard lock(mutex_);
        pressureSource_ = std::make_shared<QKPressureSource>();
        // A new source has a new announcement due, even if the pen was connected under the old
        // one.
        internalConnected_ = false;
    }
    bool ok = true;
    if (!connection_->started()) ok = connection_->start();
    // If the signal is already there, no further restored call will come to announce it.
    if (ok && connection_->signalAvailable()) setInternalConnectionState(true);
    return ok;
}

bool QKJaJaController::stop() {
    if (connection_->started()) connection_->stop();
    std::lock_guard lock(mutex_);
    pressureSource_.reset();
    return true;
}

float QKJaJaController::pressureForTimestamp(std::uint64_t time) {
    const auto source = pressureSource();
    return source ? source->pressureForTimestamp(time) : 0.0f;
}

std::uint8_t QKJaJaController::buttonStateForTimestamp(std::uint64_t time) {
    const auto source = pressureSource();
    return source ? source->buttonStateForTimestamp(time) : 0;
}

// Sends a status only on a change, and nothing without a source. The callback runs after the lock
// is released, because a listener may ask this controller for pressure, which takes the same lock.
void QKJaJaController::setInternalConnectionState(bool connected) {
    std::string id;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        if (!pressureSource_) return;
        changed = connected != internalConnected_;
        internalConnected_ = connected;
        id = pressureSource_->id();
    }
    if (changed) status_(id, connected ? "connected" : "disconnected");
}

void QKJaJaController::jajaControlError() {
    // A connected pen is first reported disconnected, then the failure follows. start() installs
    // the source before the capture, so a capture that fails to start gives "sourceFailure" with
    // an id.
    setInternalConnectionState(false);
    if (const auto source = pressureSource()) status_(source->id(), "sourceFailure");
    else status_("", "providerFailure");
}

// The range test is negated so that NaN, which fails both comparisons, is refused as well.
void QKJaJaController::jajaControlSignalValueChanged(float value) {
    // Pen data is outside input: only values a pressure can have.
    if (!(value >= 0 && value <= 1)) return;
    if (const auto source = pressureSource()) source->setPressure(value);
}

void QKJaJaController::firstButtonValueChanged(bool down) {
    if (const auto source = pressureSource()) source->setSingleButtonDownState(down, 0);
}

void QKJaJaController::secondButtonValueChanged(bool down) {
    if (const auto source = pressureSource()) source->setSingleButtonDownState(down, 1);
}

}  // namespace extension::native
