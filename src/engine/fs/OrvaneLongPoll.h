#pragma once

// CsLongPoll: the cloud drive's change monitor. It subscribes once to the service's
// long-poll notifications ("notification") and then, per GetChangedItems of its
// OrvaneFS, runs one held GET whose events it applies to the item cache, turning them
// into change notices (TsFileChange, kinds of TsInotifyMonitor.h). Events of the
// driver's own requests (known by their transaction id, or by the marks and old paths
// its operations leave on items) change the cache but give no notice.
//
// Safety: the registration id comes from the parsed reply and, like the last uid, is
// escaped in queries; a reply that fails half-way still hands over the notices of its
// earlier events followed by one Overflow (their cache changes stay); a registration
// the service dropped (404, 502) is renewed, with one Overflow for what may be lost.
// Runs on the monitor's thread; another thread ends a held poll only by aborting the
// driver's connection.

#include <cstdint>
#include <mutex>

#include "engine/base/CVelList.h"
#include "engine/base/CVelString.h"
#include "engine/base/VelTErr.h"
#include "engine/fs/OrvaneFileList.h"
#include "engine/fs/TsFileInfo.h"
#include "engine/io/CJSONDocument.h"

namespace ts {

class OrvaneFS;

class CsLongPoll {
 public:
  explicit CsLongPoll(OrvaneFS* pFS) : m_pFS(pFS) {}
  CsLongPoll(const CsLongPoll&) = delete;
  CsLongPoll& operator=(const CsLongPoll&) = delete;

  // Subscribes; with bPopulate also fills the loading cache and ends its loading.
  bool Register(bool bPopulate, VelTErr& eErr, CVelString& sErr);
  bool Unregister(VelTErr& eErr, CVelString& sErr);
  // One cycle: the held GET and its events. Notices go to the queue.
  bool PollOnce(VelTErr& eErr, CVelString& sErr);
  // The queued notices, in order; the queue is emptied.
  void TakeChanges(CVelList<TsFileChange>& list);
  bool IsRegistered() const { return !m_sRegIdA.IsEmpty(); }

  // Applies the events of one reply to the cache; the notices go to list. Stops at the
  // first event that fails. Used by PollOnce and the fuzz target.
  bool ProcessEvents(const CJSONDocument::CValue* pEvents, CVelList<TsFileChange>& list, VelTErr& eErr,
                     CVelString& sErr);
  // The asset's record from its "/metadata" resource (sAssetUrl holds "/api/...").
  bool GetAssetMetadata(const CVelString& sAssetUrl, OrvaneFileInfo& fi, VelTErr& eErr, CVelString& sErr);
  static bool ParseAssetInfo(const CJSONDocument::CValue* pMeta, OrvaneFileInfo& fi, VelTErr& eErr, CVelString& sErr);

  CVelStringA m_sRegIdA;
  CVelString m_sLastUid;
  int64_t m_n64LastTimestamp = 0;

 private:
  enum class Outcome { Done, Skipped, Failed };
  Outcome ProcessEvent(const CJSONDocument::CValue* pEvent, bool& bMetadataSent, CVelList<TsFileChange>& list,
                       VelTErr& eErr, CVelString& sErr);
  Outcome CollectionUpdate(const CJSONDocument::CValue* pEvent, const CVelString& sResource, bool bOwn,
                           TsFileChange& work, CVelList<TsFileChange>& list, VelTErr& eErr, CVelString& sErr);
  Outcome PropertyUpdate(const CJSONDocument::CValue* pEvent, const CVelString& sResource, bool bOwn,
                         TsFileChange& work, CVelList<TsFileChange>& list, VelTErr& eErr, CVelString& sErr);
  bool NotifyChildren(const OrvaneFileInfo& folder, CVelList<TsFileChange>& list, VelTErr& eErr, CVelString& sErr,
                      bool bBefore, bool bDeleting);
  static bool IsNameValid(const CVelString& sId, CVelString& sErr);
  void Log(const CVelString& s);

  OrvaneFS* m_pFS;  // owner, not owned
  std::mutex m_csChanges;
  CVelList<TsFileChange> m_listChanges;
};

}  // namespace ts
