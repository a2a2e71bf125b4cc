/*
 * Turns camera frames and pictures upright by the device's orientation. A process-wide source
 * supplies the raw reading; each frame or picture request reads it afresh, replaces an unusable
 * reading with the remembered one, maps the result to an angle, then turns, crops and mirrors the
 * pixels. Previews and pictures may ask from different threads, so the source sits behind a mutex
 * and the remembered values are atomics.
 */
#include "extension/native/CameraTask360.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace extension::native {

namespace {

struct OrientationSlot {
    std::mutex mutex;
    DeviceOrientationSource source;
};
OrientationSlot& orientationSlot() {
    static OrientationSlot slot;
    return slot;
}

bool usable(int orientation) { return orientation >= 1 && orientation <= 4; }

std::string positionOf(const std::string& id) {
    for (const auto& camera : enumerateCameraDevices())
        if (camera.id == id) return camera.position;
    return "unknown";
}

}  // namespace

void setDeviceOrientationSource(DeviceOrientationSource source) {
    auto& slot = orientationSlot();
    std::lock_guard lock(slot.mutex);
    slot.source = std::move(source);
}

int currentDeviceOrientation() {
    DeviceOrientationSource source;
    {
        auto& slot = orientationSlot();
        std::lock_guard lock(slot.mutex);
        // Copied under the lock but called after its release, so a slow source holds up no other
        // thread and one that sets a new source cannot deadlock.
        source = slot.source;
    }
    return source ? source() : 0;
}

int deviceOrientationFromGravity(double x, double y, double z) {
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (!(std::max({ax, ay, az}) > 0.5)) return 0;
    // Flat needs z to beat both other axes; on a tie between x and y, y wins, so (-0.7, -0.7, 0)
    // gives 1.
    if (az > ax && az > ay) return z < 0 ? 5 : 6;
    if (ay >= ax) return y < 0 ? 1 : 2;
    return x < 0 ? 3 : 4;
}

int usableDeviceOrientation(int device, int interface, int remembered) {
    if (usable(device)) return device;
    // A device laid flat (5) after portrait (1) stays at 1, so the image does not jump.
    if (remembered) return remembered;
    if (usable(interface)) return interface;
    return device;
}

int cameraRotationDegrees(int device, int interface) {
    switch (device) {
        case 1: return -90;
        case 2: return 90;
        case 3: return interface == 1 ? -90 : interface == 2 ? 90 : interface == 3 ? 180 : 0;
        case 4: return interface == 1 ? -90 : interface == 2 ? 90 : 0;
        default: return 0;
    }
}

PhotoPixels orientedPixels(const PhotoPixels& source, int degrees, bool mirror, int width, int height) {
    // The EXIF forms that make these turns: 6 a quarter clockwise, 8 counter-clockwise, 3 a half.
    const int turn = ((degrees % 360) + 360) % 360;
    // -90 becomes 270 and so form 8; angles that are not quarter turns leave the pixels unturned.
    const int exif = turn == 90 ? 6 : turn == 270 ? 8 : turn == 180 ? 3 : 1;
    const PhotoPixels turned = exif == 1 ? source : orientPixels(source, exif);
    // Cropping follows the turn because a quarter turn swaps the sides: 1280x720 becomes 720x1280
    // before the ratio is fitted. Mirroring comes last, so it flips left and right as the viewer
    // sees them.
    PhotoPixels out = coverPixels(turned, width, height);
    if (mirror) out = orientPixels(out, 2);
    return out;
}

// The id is copied to the base, not moved, because the position lookup still reads it. An unlisted
// camera counts as not front.
CameraTask360::CameraTask360(Send send, std::string deviceId, int previewWidth, int previewHeight)
    : CameraTask(std::move(send), deviceId, previewWidth, previewHeight), front_(positionOf(deviceId) == "front") {
    deviceOrientation();
}

int CameraTask360::deviceOrientation() {
    const int device = currentDeviceOrientation();
    const int result = usableDeviceOrientation(device, kInterfaceOrientation, lastDevice_.load());
    lastDevice_ = result;
    lastInterface_ = kInterfaceOrientation;
    return result;
}

int CameraTask360::rotationDegrees() {
    const int device = deviceOrientation();
    return cameraRotationDegrees(device, lastInterface_.load());
}

float CameraTask360::rotation() { return float(rotationDegrees() * M_PI / 180.0); }

PhotoPixels CameraTask360::previewOf(const PhotoPixels& frame, int width, int height) {
    return orientedPixels(frame, rotationDegrees(), front_, width, height);
}

PhotoPixels CameraTask360::pictureOf(const PhotoPixels& picture, int width, int height) {
    return orientedPixels(picture, rotationDegrees(), front_, width, height);
}

void CameraTask360::opened(bool success) {
    // The local shared pointer keeps the delegate alive through the call even if another thread
    // replaces it.
    if (const auto d = delegate(); d && d->didOpen) d->didOpen(success);
}

void CameraTask360::commandFinished(const std::string& id, const std::string& type, int result) {
    if (const auto d = delegate(); d && d->commandFinished) d->commandFinished(id, type, result);
}

}  // namespace extension::native
