/*
 * Sends each debug line to the hook, or to standard error without one.
 */
#include "utils/QKDebugOutput.h"

#include <cstdio>

#include "aeris/core/ClassState.h"

namespace utils {

const aeris::ClassState::Entry kQKDebugOutputState([] { QKDebugOutput::setHook(nullptr); });

void QKDebugOutput::debugStr(const std::string& text) {
    if (cHook) {
        // A copy, so the hook may replace itself while running.
        Hook hook = cHook;
        hook(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace utils
