#pragma once

namespace app {

// Fills the gallery settings' hooks with the application's pens and the device's memory.
void installSettingsServices();

}  // namespace app
