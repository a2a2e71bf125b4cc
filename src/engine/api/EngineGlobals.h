#pragma once

// The engine's process-wide objects of the job interface: the settings lookup, the
// settings object that passes job notices on, and the listener lists jobs fire.
// Registering listeners is the host's business (nothing in the engine registers one).

#include <mutex>
#include <vector>

#include "engine/base/CVelString.h"
#include "engine/io/VelProxyInfo.h"

namespace ts {

class CSyncJob;

// One entry of the settings table; a table ends with an entry whose id is 0.
struct TsSettingEntry {
  int nId = 0;
  CVelString sName;
  CVelString sText1, sText2;
  bool bFlag = false;  // the setting's boolean value
};

// The first entry of that name (exact case) in the installed table, else the one
// process-wide default entry (id 0, flag off).
const TsSettingEntry& TsGetSetting(const CVelString& sName);
// Installs a table (not owned; null removes it). Set before any job runs.
void TsSetSettingsTable(const TsSettingEntry* pTable);

// A listener list: each notice calls the listeners one at a time, in the order they were
// added. A listener may fire the same list again from inside a notice.
template <typename L>
class VelSignal {
 public:
  void Connect(L* pListener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_listeners.push_back(pListener);
  }
  void Disconnect(L* pListener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
      if (*it == pListener) {
        m_listeners.erase(it);
        return;
      }
  }
  template <typename... P, typename... A>
  void Fire(void (L::*pfn)(P...), A&&... args) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::vector<L*> listeners = m_listeners;
    for (L* p : listeners) {
      ++m_nNesting;
      (p->*pfn)(args...);
      --m_nNesting;
    }
  }
  bool IsEmpty() const { return m_listeners.empty(); }

 private:
  std::recursive_mutex m_mutex;
  int m_nNesting = 0;
  std::vector<L*> m_listeners;
};

// What a job tells its listeners.
class ISyncJobListener {
 public:
  virtual ~ISyncJobListener() = default;
  virtual void OnJobState(CSyncJob*) {}
  virtual void OnJobValue(CSyncJob*, int, const CVelString&) {}
  virtual void OnJobFlag(CSyncJob*, bool) {}
  virtual void OnJobRenamed(const CVelString& /*sNew*/, const CVelString& /*sOld*/) {}
  virtual void OnJobNotice(CSyncJob*) {}
};

// What the settings object passes on, each notice under the job's name.
class ISettingsListener {
 public:
  virtual ~ISettingsListener() = default;
  virtual void OnJobState(const CVelString& /*sJob*/) {}
  virtual void OnJobValue(const CVelString& /*sJob*/, int, const CVelString&) {}
  virtual void OnJobFlag(const CVelString& /*sJob*/, bool) {}
  virtual void OnJobRenamed(const CVelString& /*sNew*/, const CVelString& /*sOld*/) {}
  virtual void OnJobNotice(const CVelString& /*sJob*/) {}
};

// The engine-wide settings: a listener of jobs that passes their notices on, by name, to
// its own listeners; notices about no job are dropped.
class CTandemsyncSettings : public ISyncJobListener {
 public:
  CTandemsyncSettings();
  ~CTandemsyncSettings() override;
  void Release();

  void OnJobState(CSyncJob* pJob) override;
  void OnJobValue(CSyncJob* pJob, int n, const CVelString& s) override;
  void OnJobFlag(CSyncJob* pJob, bool b) override;
  void OnJobRenamed(const CVelString& sNew, const CVelString& sOld) override;
  void OnJobNotice(CSyncJob* pJob) override;

  VelSignal<ISettingsListener> m_listeners;
  std::vector<CVelString> m_jobs;
  // The engine-wide proxy defaults (port 3128).
  VelProxyInfo m_proxy;
};

CTandemsyncSettings& TsGetEngineSettings();

}  // namespace ts
