/*
 * Turns the sound of a pen's tone into a pressure and two button states. The capture hands blocks
 * of samples from SDL's audio thread to decodeBlock, which takes the pressure from the pitch and
 * the button from the loudness. Capture runs only while the pen is the audio route and reading has
 * been asked for; whichever of the two comes second starts it, and losing either stops it. State
 * that other threads may read is atomic, while the window and band fields belong to the decoder
 * alone.
 */
#include "extension/native/StylusAudioInput.h"

#include <SDL.h>

#include <cmath>
#include <mutex>

namespace extension::native {

namespace {

// The device callback holds a bare pointer to this object, so the device must be closed before
// block_ is replaced or destroyed. Both start and the destructor therefore go through stop first.
class SDLCapture : public StylusAudioCapture {
public:
    ~SDLCapture() override { stop(); }
    bool start(Block block) override {
        stop();
        block_ = std::move(block);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = 44100;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 256;  // about 5.8 ms
        want.callback = [](void* self, Uint8* stream, int length) {
            static_cast<SDLCapture*>(self)->block_(
                {reinterpret_cast<const float*>(stream), static_cast<std::size_t>(length) / sizeof(float)});
        };
        want.userdata = this;
        SDL_AudioSpec have{};
        // The 1 asks for a recording device, and the final 0 allows no deviation from `want`, so
        // SDL converts and the callback can rely on mono floats at 44,100 Hz.
        device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (device_ == 0) {
            stop();
            return false;
        }
        // SDL opens devices paused; without this call no block would arrive.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }
    // May be called repeatedly and after a half-finished start. The device closes before the
    // subsystem is released, and initialised_ pairs each successful init with one quit, because
    // SDL counts them.
    void stop() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        initialised_ = false;
    }

private:
    Block block_;
    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
};

struct Band {
    float low, high, centre, tolerance;
};
// Units are peak sample times 1000, so a peak of 0.06 is 60 and falls in band 0, the tone with no
// button held. Bands 1 and 2 are the first and second button.
constexpr Band kBands[] = {{45, 75, 60, 15}, {215, 265, 240, 25}, {300, 600, 450, 150}};

}  // namespace

std::unique_ptr<StylusAudioCapture> makeSDLStylusCapture() { return std::make_unique<SDLCapture>(); }

BlueToothStylusInput::BlueToothStylusInput(std::unique_ptr<StylusAudioCapture> capture) : capture_(std::move(capture)) {}

BlueToothStylusInput::~BlueToothStylusInput() {
    if (reading_) _StopReading();
}

void BlueToothStylusInput::startReadingBlueToothData() {
    // exchange returns the former wish, so a repeated call does nothing. Without the pen, only the
    // wish is stored and _ConnectionChange starts the capture later.
    if (readingWanted_.exchange(true)) return;
    if (connected_) _StartReading();
}

void BlueToothStylusInput::stopReadingBlueToothData() {
    if (!readingWanted_.exchange(false)) return;
    if (connected_) _StopReading();
}

void BlueToothStylusInput::_StartReading() {
    reading_ = true;
    if (capture_) capture_->start([this](std::span<const float> samples) { decodeBlock(samples); });
}

void BlueToothStylusInput::_StopReading() {
    reading_ = false;
    if (capture_) capture_->stop();
}

void BlueToothStylusInput::routeChanged(const std::string& route) {
    if (route == "HeadsetBT") _ConnectionChange(true, false);
    else if (route == "HeadsetInOut" || route == "HeadphonesAndMicrophone") _ConnectionChange(false, true);
    else _ConnectionChange(false, false);
}

void BlueToothStylusInput::_ConnectionChange(bool connected, bool headphones) {
    // Acts on transitions only, so repeated route reports do not restart the capture. The flags
    // change before the delegate is told, so a delegate that asks back sees the new state.
    if (connected && !connected_) {
        connected_ = true;
        headphones_ = false;
        if (readingWanted_) _StartReading();
        if (Delegate* d = delegate_.load()) d->BlueToothConnected();
    } else if (!connected && connected_) {
        connected_ = false;
        headphones_ = headphones;
        if (readingWanted_) _StopReading();
        if (Delegate* d = delegate_.load()) d->BlueToothDisconnected(headphones);
    }
}

int BlueToothStylusInput::pressureForPeriod(double period) {
    // A straight line falling with the period: 100 samples (441 Hz) give 332.6 - 264.0, cut to 68.
    // About 126 samples give 0 and 29.4 give 255.
    return static_cast<int>(period / -0.378823529 + 332.6086957);
}

bool BlueToothStylusInput::decodeBlock(std::span<const float> samples) {
    // Pitch: twice the distance between zero crossings, twice in agreement.
    float peak = 0;
    float prev = 0;
    bool haveCrossing = false;
    double lastCrossing = 0;
    double estimates[2] = {0, 0};
    int estimateCount = 0;
    int pressure = pressure_.load();
    bool decoded = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float v = samples[i] * 1000;
        if (prev * v < 0) {
            // Interpolates the crossing between two samples: 3 at index 9 and -1 at index 10 cross
            // at 9 + 3/4 = 9.75.
            const double x = static_cast<double>(i) - 1 + std::fabs(prev) / (std::fabs(prev) + std::fabs(v));
            if (haveCrossing) {
                estimates[estimateCount++] = 2 * (x - lastCrossing);
                if (estimateCount == 2) {
                    if (std::fabs(estimates[0] - estimates[1]) < 4 && estimates[1] != 0) {
                        pressure = pressureForPeriod(estimates[1]);
                        decoded = true;
                    }
                    // The third crossing settles the matter either way. Leaving here also ends the
                    // peak search, so loudness comes from the samples before it.
                    break;
                }
            }
            haveCrossing = true;
            lastCrossing = x;
        }
        peak = std::max(peak, std::fabs(v));
        prev = v;
    }
    // A block without a usable tone writes back the earlier pressure.
    pressure_ = std::clamp(pressure, 0, 255);

    // Loudness: two blocks a window; a new band counts when two windows in a row agree.
    window_[windowPosition_++] = peak;
    if (windowPosition_ < 2) return decoded;
    windowPosition_ = 0;
    const float average = (window_[0] + window_[1]) / 2;
    int band = -1;
    for (int b = 0; b < 3; ++b)
        if (average >= kBands[b].low && average <= kBands[b].high) band = b;
    // The average alone could mislead: peaks of 50 and 440 average 245, inside band 1, yet neither
    // is within 25 of 240, so the window is rejected.
    const bool clean = band >= 0 && std::fabs(window_[0] - kBands[band].centre) <= kBands[band].tolerance &&
                       std::fabs(window_[1] - kBands[band].centre) <= kBands[band].tolerance;
    if (!clean || band == currentBand_) {
        pendingBand_ = -1;
    } else if (band != pendingBand_) {
        pendingBand_ = band;
    } else {
        currentBand_ = band;
        pendingBand_ = -1;
        // Reached on the second agreeing window, four blocks or about 23 ms after a change. Band 0
        // passes false twice and so releases both buttons.
        _ButtonChange(band == 1, band == 2);
    }
    return decoded;
}

void BlueToothStylusInput::_ButtonChange(bool button1, bool button2) {
    Delegate* d = delegate_.load();
    if (button1 != button1_) {
        button1_ = button1;
        if (d) d->BlueToothButtonStateChange(0, button1);
    }
    if (button2 != button2_) {
        button2_ = button2;
        if (d) d->BlueToothButtonStateChange(1, button2);
    }
}

}  // namespace extension::native
