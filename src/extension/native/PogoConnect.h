#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "extension/native/PenControllers.h"

namespace extension::native {

// A pen of the Bluetooth pen kit, as the kit describes it.
class PogoPen {
public:
    virtual ~PogoPen() = default;
    virtual int type() const = 0;
    virtual unsigned numberOfButtons() const = 0;
};

struct PogoEvent {
    unsigned button = 0;
    float pressure = 0;
};

// What the kit tells its delegate, on its own threads.
class PogoManagerDelegate {
public:
    virtual ~PogoManagerDelegate() = default;
    virtual void didDiscoverNewPen(const std::shared_ptr<PogoPen>& pen, const std::string& name) = 0;
    virtual void didConnectPen(const std::shared_ptr<PogoPen>& pen) = 0;
    virtual void didDisconnectPen(const std::shared_ptr<PogoPen>& pen) = 0;
    virtual void didDetectButtonDown(const PogoEvent& event, const std::shared_ptr<PogoPen>& pen) = 0;
    virtual void didDetectButtonUp(const PogoEvent& event, const std::shared_ptr<PogoPen>& pen) = 0;
    virtual void didChangePressure(const PogoEvent& event, const std::shared_ptr<PogoPen>& pen) = 0;
    virtual void didDetectHardwareErrorForPen(const std::shared_ptr<PogoPen>& pen) = 0;
    virtual void didUpdatePen(const std::shared_ptr<PogoPen>& pen) = 0;
};

// The kit's manager: finds pens while it lives, connects and disconnects them.
class PogoManager {
public:
    virtual ~PogoManager() = default;
    virtual void connectPogoPen(const std::shared_ptr<PogoPen>& pen) = 0;
    virtual void disconnectPogoPen(const std::shared_ptr<PogoPen>& pen) = 0;
    // No delegate callbacks after this returns.
    virtual void removeAllDelegates() = 0;
};
// Makes the kit's manager for a delegate; null when the kit cannot run (no powered adapter).
using PogoManagerFactory = std::function<std::shared_ptr<PogoManager>(PogoManagerDelegate* delegate)>;

// The Bluetooth pens: one source per pen the kit discovers or connects, its readings
// recorded there, its comings and goings reported as (source id, state) events.
class QKPogoConnectController : public QKPenController, public PogoManagerDelegate {
public:
    QKPogoConnectController(PenStatus status, PogoManagerFactory factory);
    ~QKPogoConnectController() override;

    bool start() override;
    bool stop() override;
    // Per source: these two answer for no source.
    float pressureForTimestamp(std::uint64_t) override { return 0; }
    std::uint8_t buttonStateForTimestamp(std::uint64_t) override { return 0; }
    float pressureForTimestamp(const std::string& id, std::uint64_t time);
    std::uint8_t buttonStateForTimestamp(const std::string& id, std::uint64_t time);

    // The sheet of found pens, anchored at the rectangle; false without a running kit or
    // a sheet to show.
    bool invokeConfigureUIWithOrigin(float x, float y, float width, float height);
    using ScanningSheet = std::function<bool(float x, float y, float width, float height)>;
    static ScanningSheet& scanningSheet();
    bool connectSourceWithId(const std::string& id);
    bool disconnectSourceWithId(const std::string& id);
    std::shared_ptr<QKPressureSource> pressureSourceCopyForId(const std::string& id) const;
    std::shared_ptr<QKPressureSource> pressureSourceCopyForVendorData(const PogoPen* pen) const;
    std::shared_ptr<PogoPen> penOf(const QKPressureSource& source) const;

    void didDiscoverNewPen(const std::shared_ptr<PogoPen>& pen, const std::string& name) override;
    void didConnectPen(const std::shared_ptr<PogoPen>& pen) override;
    void didDisconnectPen(const std::shared_ptr<PogoPen>& pen) override;
    void didDetectButtonDown(const PogoEvent& event, const std::shared_ptr<PogoPen>& pen) override;
    void didDetectButtonUp(const PogoEvent& event, const std::shared_ptr<PogoPen>& pen) override;
    void didChangePressure(const PogoEvent& event, const std::shared_ptr<PogoPen>& pen) override;
    void didDetectHardwareErrorForPen(const std::shared_ptr<PogoPen>& pen) override;
    void didUpdatePen(const std::shared_ptr<PogoPen>& pen) override;

private:
    void report(const std::shared_ptr<PogoPen>& pen, const char* level);
    std::shared_ptr<QKPressureSource> enter(const std::shared_ptr<PogoPen>& pen, const std::string& name);

    PenStatus status_;
    PogoManagerFactory factory_;
    std::shared_ptr<PogoManager> manager_;
    mutable std::mutex mutex_;  // the sources, between the kit's threads and the script's
    std::unique_ptr<std::map<std::string, std::shared_ptr<QKPressureSource>>> sources_;
};

}  // namespace extension::native
