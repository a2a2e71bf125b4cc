#pragma once

// The capture task for a screen that does not turn with the device: preview frames and
// the picture are turned by the device's own orientation (not the interface's) and
// mirrored for a front camera; an optional delegate hears the open step and every
// finished command. The "camera" context makes one when "open" is asked to track the
// device's orientation.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "extension/native/CameraTask.h"

namespace extension::native {

// Orientations as the device reports them: 1 portrait, 2 upside down, 3 landscape with
// the home button right, 4 with it left; 0 unknown, 5 face up, 6 face down.
using DeviceOrientationSource = std::function<int()>;
// The device's orientation (from its accelerometer where it has one); none answers 0.
void setDeviceOrientationSource(DeviceOrientationSource source);
int currentDeviceOrientation();
// The orientation a reading of gravity in g along the device's axes gives (y up the
// screen in portrait, z out of it): the axis gravity pulls along most, 0 when it is
// too weak to tell.
int deviceOrientationFromGravity(double x, double y, double z);
// The desktop's interface does not turn: it counts as landscape with the home button right.
inline constexpr int kInterfaceOrientation = 3;

// The orientation used for a device reading d with the interface at i: d when it is one of
// 1 to 4, else the one remembered, else i when that is one of 1 to 4, else d.
int usableDeviceOrientation(int device, int interface, int remembered);
// The turn in degrees for device orientation d with the interface at i.
int cameraRotationDegrees(int device, int interface);
// The picture an orientation task makes of pixels for a bitmap of that size: turned by the
// angle (quarter turns, clockwise positive), the largest centred part of the bitmap's
// ratio scaled to it, mirrored left to right for a front camera.
PhotoPixels orientedPixels(const PhotoPixels& source, int degrees, bool mirror, int width, int height);

class CameraTask360 final : public CameraTask {
public:
    struct Delegate {
        std::function<void(bool success)> didOpen;
        std::function<void(const std::string& id, const std::string& type, int result)> commandFinished;
    };
    CameraTask360(Send send, std::string deviceId, int previewWidth, int previewHeight);

    void setDelegate(std::shared_ptr<Delegate> delegate) { std::atomic_store(&delegate_, std::move(delegate)); }
    std::shared_ptr<Delegate> delegate() const { return std::atomic_load(&delegate_); }
    // Reads the device and remembers the last usable orientation; the angle in radians.
    int deviceOrientation();
    float rotation();
    bool front() const { return front_; }

protected:
    PhotoPixels previewOf(const PhotoPixels& frame, int width, int height) override;
    PhotoPixels pictureOf(const PhotoPixels& picture, int width, int height) override;
    void opened(bool success) override;
    void commandFinished(const std::string& id, const std::string& type, int result) override;

private:
    int rotationDegrees();
    const bool front_;
    // Written from whichever thread reads the device; plain values, as a reading is.
    std::atomic<int> lastDevice_{0};
    std::atomic<int> lastInterface_{0};
    std::shared_ptr<Delegate> delegate_;
};

}  // namespace extension::native
