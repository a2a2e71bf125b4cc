/*
 * Holds the checked setters of URLRequest and the process-wide default time-out; each setter
 * validates first, so a throw leaves the old value in place.
 */
#include "aeris/net/URLRequest.h"

#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/net/URLRequestMethod.h"

namespace aeris {

void URLRequest::setMethod(const std::string& method) {
    if (!URLRequestMethod::isValid(method)) {
        throw ArgumentError("Error #2008: Parameter method has a value that is not allowed.",
                            errorIds::PARAMETER_NOT_ACCEPTED);
    }
    method_ = method;
}

namespace {

double gDefaultIdleTimeout = URLRequest::DEFAULT_IDLE_TIMEOUT_MS;

void checkTimeout(double ms) {
    // The negated comparison also refuses NaN, which fails every ordering test.
    if (!(ms >= 0) || std::isinf(ms)) {
        throw RangeError("Error #2006: Index out of range.", errorIds::OUT_OF_BOUNDS);
    }
}

}  // namespace

void URLRequest::setIdleTimeout(double ms) {
    checkTimeout(ms);
    idleTimeout_ = ms;
}

double URLRequest::defaultIdleTimeout() { return gDefaultIdleTimeout; }

void URLRequest::setDefaultIdleTimeout(double ms) {
    checkTimeout(ms);
    // Past the check only 0 falls to the constant: 0 stores 120000, while 5000 stays 5000.
    gDefaultIdleTimeout = ms > 0 ? ms : DEFAULT_IDLE_TIMEOUT_MS;
}

const char* URLRequest::defaultUserAgent() { return "Mozilla/5.0 (X11; NEBOSLinux) Aeris/1.0"; }

}  // namespace aeris
