#include "extension/host/QKExtensionHost.h"

namespace {
// The helpers under test reach the facade each test puts in place, as in the program.
const bool cInstalled = (extension::host::QKExtensionHost::install(), true);
}  // namespace
