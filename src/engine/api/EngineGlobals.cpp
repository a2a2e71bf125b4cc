/*
 * Keeps the installed settings table and the one settings object, which receives job notices and
 * fires them on to its own listeners with the job's name in place of its pointer.
 */
#include "engine/api/EngineGlobals.h"

#include <atomic>

#include "engine/base/VelTrace.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

namespace {

std::atomic<const TsSettingEntry*> g_pSettingsTable{nullptr};

CVelString JobName(CSyncJob* pJob) { return pJob->Opt().m_sName; }

}  // namespace

// The result may refer into the installed table, which must therefore outlive its users.
const TsSettingEntry& TsGetSetting(const CVelString& sName) {
  static const TsSettingEntry kDefault;
  for (const TsSettingEntry* p = g_pSettingsTable.load(); p && p->nId != 0; ++p)
    if (p->sName == sName) return *p;
  return kDefault;
}

void TsSetSettingsTable(const TsSettingEntry* pTable) { g_pSettingsTable = pTable; }

CTandemsyncSettings::CTandemsyncSettings() { m_proxy.m_nPort = 3128; }

CTandemsyncSettings::~CTandemsyncSettings() {
  VelTrace(u"~CTandemsyncSettings()\n");
  Release();
}

void CTandemsyncSettings::Release() {
  VelTrace(u"CTandemsyncSettings::Release()\n");
  // Empties the list of job names; connected listeners stay connected.
  m_jobs.clear();
}

void CTandemsyncSettings::OnJobState(CSyncJob* pJob) {
  if (pJob) m_listeners.Fire(&ISettingsListener::OnJobState, JobName(pJob));
}

void CTandemsyncSettings::OnJobValue(CSyncJob* pJob, int n, const CVelString& s) {
  // The text is copied before firing, so a listener that changes the original does not alter what
  // the next one gets.
  if (pJob) m_listeners.Fire(&ISettingsListener::OnJobValue, JobName(pJob), n, CVelString(s));
}

void CTandemsyncSettings::OnJobFlag(CSyncJob* pJob, bool b) {
  if (pJob) m_listeners.Fire(&ISettingsListener::OnJobFlag, JobName(pJob), b);
}

void CTandemsyncSettings::OnJobRenamed(const CVelString& sNew, const CVelString& sOld) {
  m_listeners.Fire(&ISettingsListener::OnJobRenamed, CVelString(sNew), CVelString(sOld));
}

void CTandemsyncSettings::OnJobNotice(CSyncJob* pJob) {
  if (pJob) m_listeners.Fire(&ISettingsListener::OnJobNotice, JobName(pJob));
}

CTandemsyncSettings& TsGetEngineSettings() {
  // Created at the first call; the language makes that construction thread-safe.
  static CTandemsyncSettings settings;
  return settings;
}

}  // namespace ts
