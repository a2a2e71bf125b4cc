#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "extension/native/PressureSource.h"
#include "extension/native/StylusAudioInput.h"

namespace extension::native {

// Where a controller's status events go: (code, level) as the pressure contexts send them.
using PenStatus = std::function<void(const std::string& code, const std::string& level)>;

// The native side of one pressure context: started and stopped by the provider, asked for
// a pen's pressure and buttons at a time.
class QKPenController {
public:
    virtual ~QKPenController() = default;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual float pressureForTimestamp(std::uint64_t time) = 0;
    virtual std::uint8_t buttonStateForTimestamp(std::uint64_t time) = 0;
};

// The pen read through the audio route: buttons from the input's callbacks, pressure
// polled by a thread of its own (every 5 ms while it changes, backing off to 20 ms).
class QKJotTouchController : public QKPenController, public BlueToothStylusInput::Delegate {
public:
    QKJotTouchController(PenStatus status, std::shared_ptr<BlueToothStylusInput> input);
    ~QKJotTouchController() override;

    bool start() override;
    bool stop() override;
    float pressureForTimestamp(std::uint64_t time) override;
    std::uint8_t buttonStateForTimestamp(std::uint64_t time) override;
    std::shared_ptr<QKPressureSource> pressureSource() const;
    int threadStartCount() const { return threadStartCount_; }

    // One turn of the polling thread: records a new pressure and answers the pause (ms).
    int pollOnce(QKPressureSource& source, int& last, int pause);

    void BlueToothConnected() override;
    void BlueToothDisconnected(bool headphones) override;
    void BlueToothButtonStateChange(int button, bool down) override;

private:
    bool startThread();
    void stopThread();

    PenStatus status_;
    std::shared_ptr<BlueToothStylusInput> input_;
    mutable std::mutex mutex_;  // the source between the script's, the audio and the polling thread
    std::shared_ptr<QKPressureSource> pressureSource_;
    std::thread thread_;
    std::atomic<int> threadStartCount_{0};
    std::atomic<int> threadInterrupt_{0};
    std::atomic<bool> running_{false};
};

// The connection of the audio-signal pen kit: the same tones on the default input. The
// signal is there while tones decode and lost 100 ms after the last; its value is the
// pressure / 255; the loudness bands press the two buttons.
class JaJaControlConnection : public BlueToothStylusInput::Delegate {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void jajaControlSignalRestored() {}
        virtual void jajaControlSignalLost() {}
        virtual void jajaControlError() {}
        virtual void jajaControlSignalValueChanged(float /*value*/) {}
        virtual void firstButtonValueChanged(bool /*down*/) {}
        virtual void secondButtonValueChanged(bool /*down*/) {}
    };
    static constexpr std::size_t kLostAfterSamples = 4410;  // 100 ms at 44,100 Hz

    JaJaControlConnection(std::unique_ptr<StylusAudioCapture> capture, Delegate* delegate);
    ~JaJaControlConnection() override;
    bool started() const { return started_; }
    bool signalAvailable() const { return signal_; }
    // False when no input could be opened (the delegate hears jajaControlError too).
    bool start();
    void stop();
    // One block from the capture (the audio thread).
    void samples(std::span<const float> block);

    void BlueToothButtonStateChange(int button, bool down) override;

private:
    std::unique_ptr<StylusAudioCapture> capture_;
    Delegate* delegate_;
    BlueToothStylusInput decoder_{nullptr};
    std::atomic<bool> started_{false};
    std::atomic<bool> signal_{false};
    std::size_t silentSamples_ = 0;
};

// The audio-signal pen: pressure and two buttons from the kit's connection, one source
// made anew at every start.
class QKJaJaController : public QKPenController, public JaJaControlConnection::Delegate {
public:
    QKJaJaController(PenStatus status, std::unique_ptr<StylusAudioCapture> capture);
    ~QKJaJaController() override;

    bool start() override;
    bool stop() override;
    float pressureForTimestamp(std::uint64_t time) override;
    std::uint8_t buttonStateForTimestamp(std::uint64_t time) override;
    std::shared_ptr<QKPressureSource> pressureSource() const;
    JaJaControlConnection& connection() { return *connection_; }
    void setInternalConnectionState(bool connected);

    void jajaControlSignalRestored() override { setInternalConnectionState(true); }
    void jajaControlSignalLost() override { setInternalConnectionState(false); }
    void jajaControlError() override;
    void jajaControlSignalValueChanged(float value) override;
    void firstButtonValueChanged(bool down) override;
    void secondButtonValueChanged(bool down) override;

private:
    PenStatus status_;
    std::unique_ptr<JaJaControlConnection> connection_;
    mutable std::mutex mutex_;
    std::shared_ptr<QKPressureSource> pressureSource_;
    bool internalConnected_ = false;
};

}  // namespace extension::native
