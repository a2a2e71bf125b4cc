#pragma once

// Process-wide settings of the engine's network layer. The job start sets them before
// any connection; tests set them through VelNetSettingsScope. Reads take a copy under a
// lock, so a late change never tears a reader's value.

#include <map>
#include <string>

#include "engine/base/CVelString.h"

namespace ts {

struct VelNetSettings {
  // PEM file of trusted roots (certificates and CRLs); empty = none, every server fails.
  CVelString m_sCaBundlePath;
  // Folder of the cookie files; empty = cookies are not kept on disk.
  CVelString m_sCookieFolder;
  // Folder of temporary response bodies; empty = the system's temporary folder.
  CVelString m_sTempFolder;
  // Named in the "too many attempts" error.
  CVelStringA m_sSupportAddress = "support@tandemsync.invalid";
  // Wait before a 503 with Retry-After is sent again.
  int m_nRetryWaitSec = 2;
  // Host name -> dotted IPv4 address, consulted before the system resolver.
  std::map<std::string, std::string> m_resolverOverrides;
};

VelNetSettings VelGetNetSettings();
void VelSetNetSettings(const VelNetSettings& settings);

// Keeps the settings of its construction and puts them back at its end.
class VelNetSettingsScope {
 public:
  VelNetSettingsScope() : m_saved(VelGetNetSettings()) {}
  ~VelNetSettingsScope() { VelSetNetSettings(m_saved); }
  VelNetSettingsScope(const VelNetSettingsScope&) = delete;
  VelNetSettingsScope& operator=(const VelNetSettingsScope&) = delete;

 private:
  VelNetSettings m_saved;
};

}  // namespace ts
