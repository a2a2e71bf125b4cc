#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace extension::native {

// Where the pen's tones come from: capture of mono 32-bit float samples at 44,100 Hz in
// blocks of about 5 ms, handed to `block` on the audio thread.
class StylusAudioCapture {
public:
    using Block = std::function<void(std::span<const float> samples)>;
    virtual ~StylusAudioCapture() = default;
    // False when no capture device could be opened.
    virtual bool start(Block block) = 0;
    virtual void stop() = 0;
};

// Capture through SDL2's audio input (the default input device, or the driver SDL is told
// to use); nothing is played.
std::unique_ptr<StylusAudioCapture> makeSDLStylusCapture();

// A pen that sends its state as sound while it is the audio route: the pitch of its tone is
// the pressure (0-255), the loudness which of its two buttons is held. Decoding runs on the
// audio thread without locks or allocation; the pressure is one atomic value.
class BlueToothStylusInput {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void BlueToothConnected() {}
        virtual void BlueToothDisconnected(bool /*headphones*/) {}
        virtual void BlueToothButtonStateChange(int /*button*/, bool /*down*/) {}
    };

    explicit BlueToothStylusInput(std::unique_ptr<StylusAudioCapture> capture);
    ~BlueToothStylusInput();
    BlueToothStylusInput(const BlueToothStylusInput&) = delete;
    BlueToothStylusInput& operator=(const BlueToothStylusInput&) = delete;

    void startReadingBlueToothData();
    void stopReadingBlueToothData();

    // The audio route by name: "HeadsetBT" is the pen; "HeadsetInOut" and
    // "HeadphonesAndMicrophone" a wired headset; anything else neither.
    void routeChanged(const std::string& route);
    void _ConnectionChange(bool connected, bool headphones);

    // One block of samples, as the capture hands them over; true when the block's tone
    // gave a pressure.
    bool decodeBlock(std::span<const float> samples);

    int pressure() const { return pressure_.load(); }
    bool isConnected() const { return connected_.load(); }
    bool isHeadphonesPluggedIn() const { return headphones_.load(); }
    bool isButton1Down() const { return button1_.load(); }
    bool isButton2Down() const { return button2_.load(); }
    bool isReadingBlueToothData() const { return reading_.load(); }
    void setDelegate(Delegate* delegate) { delegate_.store(delegate); }
    Delegate* delegate() const { return delegate_.load(); }

    // The pressure a tone of that period (in samples) stands for, before clamping.
    static int pressureForPeriod(double period);

private:
    void _StartReading();
    void _StopReading();
    void _ButtonChange(bool button1, bool button2);

    std::unique_ptr<StylusAudioCapture> capture_;
    float window_[2] = {0, 0};
    unsigned windowPosition_ = 0;
    int currentBand_ = 0;
    int pendingBand_ = -1;
    std::atomic<int> pressure_{0};
    std::atomic<bool> reading_{false};
    std::atomic<bool> readingWanted_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> headphones_{false};
    std::atomic<bool> button1_{false};
    std::atomic<bool> button2_{false};
    std::atomic<Delegate*> delegate_{nullptr};
};

}  // namespace extension::native
