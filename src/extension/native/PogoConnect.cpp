/*
 * Keeps pressure sources for the pens the kit reports, from start() until stop(), and lets callers
 * read or steer a pen by its source id. Kit callbacks arrive with a pen, find its source through
 * the pen held as vendor data, and record a reading there or send a state event. Requests go the
 * other way, from id to source to pen. The mutex covers the source map, not the manager, and is
 * released before the status callback or the kit is called.
 */
#include "extension/native/PogoConnect.h"

#include <cmath>

namespace extension::native {

QKPogoConnectController::QKPogoConnectController(PenStatus status, PogoManagerFactory factory)
    : status_(std::move(status)), factory_(std::move(factory)) {}

// Callbacks must end before the mutex and the map they use are destroyed.
QKPogoConnectController::~QKPogoConnectController() { stop(); }

bool QKPogoConnectController::start() {
    stop();
    {
        // The map must exist before the factory runs, because enter() refuses pens without one and
        // a kit may report pens at once. The lock ends with this block: a callback made during the
        // factory call takes the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        sources_ = std::make_unique<std::map<std::string, std::shared_ptr<QKPressureSource>>>();
    }
    manager_ = factory_ ? factory_(this) : nullptr;
    return manager_ != nullptr;
}

bool QKPogoConnectController::stop() {
    if (manager_) {
        // Callbacks are cut off before the map goes, and without holding mutex_: one still running
        // may need it to finish.
        manager_->removeAllDelegates();
        manager_.reset();
    }
    std::lock_guard lock(mutex_);
    // Sources handed out earlier live on through their shared pointers; only the lookup ends.
    sources_.reset();
    return true;
}

std::shared_ptr<QKPressureSource> QKPogoConnectController::pressureSourceCopyForId(const std::string& id) const {
    std::lock_guard lock(mutex_);
    if (!sources_) return nullptr;
    const auto found = sources_->find(id);
    return found == sources_->end() ? nullptr : found->second;
}

std::shared_ptr<QKPressureSource> QKPogoConnectController::pressureSourceCopyForVendorData(const PogoPen* pen) const {
    std::lock_guard lock(mutex_);
    if (!sources_ || !pen) return nullptr;
    for (const auto& [id, source] : *sources_) {
        // Pens match by address. The pointer form of any_cast gives null for another type instead
        // of throwing, so such a source is passed over.
        const auto* held = std::any_cast<std::shared_ptr<PogoPen>>(&source->vendorDataRef());
        if (held && held->get() == pen) return source;
    }
    return nullptr;
}

std::shared_ptr<PogoPen> QKPogoConnectController::penOf(const QKPressureSource& source) const {
    const std::any data = source.vendorData();
    const auto* pen = std::any_cast<std::shared_ptr<PogoPen>>(&data);
    return pen ? *pen : nullptr;
}

float QKPogoConnectController::pressureForTimestamp(const std::string& id, std::uint64_t time) {
    const auto source = pressureSourceCopyForId(id);
    return source ? source->pressureForTimestamp(time) : 0.0f;
}

std::uint8_t QKPogoConnectController::buttonStateForTimestamp(const std::string& id, std::uint64_t time) {
    const auto source = pressureSourceCopyForId(id);
    return source ? source->buttonStateForTimestamp(time) : 0;
}

QKPogoConnectController::ScanningSheet& QKPogoConnectController::scanningSheet() {
    static ScanningSheet sheet;
    return sheet;
}

bool QKPogoConnectController::invokeConfigureUIWithOrigin(float x, float y, float width, float height) {
    // Called through a copy, so replacing the shared sheet from inside the call does not destroy
    // the running function.
    const ScanningSheet sheet = scanningSheet();
    if (!manager_ || !sheet) return false;
    return sheet(x, y, width, height);
}

bool QKPogoConnectController::connectSourceWithId(const std::string& id) {
    const auto source = pressureSourceCopyForId(id);
    const auto pen = source ? penOf(*source) : nullptr;
    if (!manager_ || !pen) return false;
    // True means only that the request was handed to the kit; the "connected" event comes from
    // didConnectPen.
    manager_->connectPogoPen(pen);
    return true;
}

bool QKPogoConnectController::disconnectSourceWithId(const std::string& id) {
    const auto source = pressureSourceCopyForId(id);
    const auto pen = source ? penOf(*source) : nullptr;
    if (!manager_ || !pen) return false;
    manager_->disconnectPogoPen(pen);
    return true;
}

std::shared_ptr<QKPressureSource> QKPogoConnectController::enter(const std::shared_ptr<PogoPen>& pen,
                                                                 const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!sources_ || !pen) return nullptr;
    auto source = std::make_shared<QKPressureSource>();
    // Pen and name are set before the source enters the map, so no lookup finds it half filled.
    source->setVendorData(pen);
    source->setName(name);
    (*sources_)[source->id()] = source;
    return source;
}

void QKPogoConnectController::report(const std::shared_ptr<PogoPen>& pen, const char* level) {
    if (const auto source = pressureSourceCopyForVendorData(pen.get())) status_(source->id(), level);
}

void QKPogoConnectController::didDiscoverNewPen(const std::shared_ptr<PogoPen>& pen, const std::string& name) {
    if (const auto source = enter(pen, name)) status_(source->id(), "discovered");
}

void QKPogoConnectController::didConnectPen(const std::shared_ptr<PogoPen>& pen) {
    auto source = pressureSourceCopyForVendorData(pen.get());
    // A pen that connects without having been discovered gets a nameless source; a known one keeps
    // its id.
    if (!source) source = enter(pen, "");
    if (source) status_(source->id(), "connected");
}

// The source stays in the map, so its id still resolves and a reconnecting pen finds it again.
void QKPogoConnectController::didDisconnectPen(const std::shared_ptr<PogoPen>& pen) { report(pen, "disconnected"); }
void QKPogoConnectController::didDetectHardwareErrorForPen(const std::shared_ptr<PogoPen>& pen) {
    report(pen, "sourceFailure");
}
void QKPogoConnectController::didUpdatePen(const std::shared_ptr<PogoPen>& pen) { report(pen, "updated"); }

// Pen data is outside input: a pen that is not ours, buttons past the eighth and pressures
// outside 0..1 are not recorded.
void QKPogoConnectController::didDetectButtonDown(const PogoEvent& event, const std::shared_ptr<PogoPen>& pen) {
    if (event.button >= 8) return;
    if (const auto source = pressureSourceCopyForVendorData(pen.get())) source->setSingleButtonDownState(true, event.button);
}

void QKPogoConnectController::didDetectButtonUp(const PogoEvent& event, const std::shared_ptr<PogoPen>& pen) {
    if (event.button >= 8) return;
    if (const auto source = pressureSourceCopyForVendorData(pen.get())) source->setSingleButtonDownState(false, event.button);
}

void QKPogoConnectController::didChangePressure(const PogoEvent& event, const std::shared_ptr<PogoPen>& pen) {
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(event.pressure >= 0 && event.pressure <= 1)) return;
    if (const auto source = pressureSourceCopyForVendorData(pen.get())) source->setPressure(event.pressure);
}

}  // namespace extension::native
