#include "engine/net/VelNetSettings.h"

#include <mutex>

namespace ts {

namespace {
std::mutex g_settingsMutex;
VelNetSettings& Settings() {
  static VelNetSettings s;
  return s;
}
}  // namespace

VelNetSettings VelGetNetSettings() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return Settings();
}

void VelSetNetSettings(const VelNetSettings& settings) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  Settings() = settings;
}

}  // namespace ts
