#pragma once

namespace app {

// Fills the gallery settings' hooks with the application's pens, the device's memory, the
// social network's account and the Dropbox volume.
void installSettingsServices();

}  // namespace app
