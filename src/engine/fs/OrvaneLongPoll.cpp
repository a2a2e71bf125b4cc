/*
 * Turns long-poll replies into edits of the shared cache g_OrvaneFileList and a queue of change
 * notices. PollOnce sends the held GET, checks the shape of the reply and passes its events
 * through ProcessEvents to ProcessEvent, which handles deletions, quota and content itself and
 * hands folder additions to CollectionUpdate and name or trash changes to PropertyUpdate. They
 * collect notices in a list local to the poll, which PollOnce appends to m_listChanges under
 * m_csChanges for TakeChanges to collect. Register must have succeeded first, because a poll names
 * its registration by m_sRegIdA. Paths are computed from the cache, so an old path has to be read
 * before the cache is edited and a new one after.
 */
#include "engine/fs/OrvaneLongPoll.h"

#include <cstdio>

#include "engine/base/VelStringUtil.h"
#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/fs/OrvaneFS.h"
#include "engine/fs/TsInotifyMonitor.h"
#include "engine/io/CLogFile.h"

namespace ts {

namespace {

// The backslashes are escaped twice, once for C++ and once for JSON, so the pattern itself reads
// \d and \w. Below a single item the lookahead admits just the trashed and name properties:
// "/api/v1/assets/a1/metadata/name" matches, "/api/v1/assets/a1/metadata/size" does not.
const char* const kOrvaneSubscription =
    "{\"notification\":{\"type\":\"longpolling\",\"verbose\":true},\"resources\":[{\"uri\":\"^/api/v\\\\d+/"
    "(profile/quota|(collections|assets)(/([\\\\w\\\\-]+(/(?=(metadata/trashed|metadata/name)).*)?)?)?)$\"}]}";

// The text is passed as an argument and not as the format, so a percent sign inside it is printed
// as it stands.
void PollProcessLog(const CVelString& s) {
  VelTrace(u"%s", s.GetString());
  g_LogFile.WriteLine(s);
}

// The result is false in every case, which lets a bool method report and leave in one statement.
// Methods that return an Outcome ignore it and return Failed themselves.
bool PollFail(VelTErr& eErr, int nKind, CVelString& sErr, const CVelString& sText) {
  eErr = nKind;
  sErr = sText;
  VelTrace(u"LongPoll::Poll: sErr=%s\n", sErr.GetString());
  return false;
}

// Whether sId is sFolderId itself or a folder above it: linked below sFolderId, it would
// make its branch a loop that no path from the root reaches again.
bool PollIsAtOrAbove(const CVelString& sId, const CVelString& sFolderId) {
  // PLookup yields pointers into the cache, and the whole climb has to see one unchanging tree, so
  // the lock is held until the answer is known.
  std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
  // The climb starts at the folder itself. If C lies in B and B in A, a call for A with folder C
  // compares C, B and A and answers true, so A is not moved into C.
  CVelString sAt = sFolderId;
  // The walk is bounded by the item count: a cache that loops already answers true.
  for (int n = g_OrvaneFileList.GetCount(); !sAt.IsEmpty(); --n) {
    // With 2 cached items n runs 2, 1, 0 and then -1. A fourth step can only mean that an id has
    // been visited twice, which is a loop.
    if (sAt == sId || n < 0) return true;
    const OrvaneFileInfo* pAt = g_OrvaneFileList.PLookup(sAt);
    // An ancestor that is not cached ends the climb: nothing above it is known, and sId was not
    // met on the way.
    if (!pAt) return false;
    sAt = pAt->ParentId();
  }
  return false;
}

// Sets nothing but the kind. It serves notices that concern the account as a whole, Metadata and
// Overflow, and so have no path to give.
TsFileChange PollNotice(int32_t nKind) {
  TsFileChange c;
  c.m_nKind = nKind;
  return c;
}

}  // namespace

void CsLongPoll::Log(const CVelString& s) { VelTrace(u"CsLongPoll::cbFsLog(1) %s\n", s.GetString()); }

// The old registration is forgotten before the request, so after a failed subscription
// IsRegistered is false. With bPopulate every return goes through endLoading, which ends the
// loading once, with either success or the error.
bool CsLongPoll::Register(bool bPopulate, VelTErr& eErr, CVelString& sErr) {
  m_n64LastTimestamp = 0;
  m_sRegIdA.Empty();
  eErr = VelTErr_None;
  // Captures eErr and sErr by reference and so passes on their values at the moment of the call.
  // The final error text must therefore be in sErr before endLoading(false) runs.
  auto endLoading = [&](bool bOk) {
    if (bPopulate) g_OrvaneFileList.EndLoading(bOk ? VelTErr_None : eErr, bOk ? CVelString() : sErr);
    return bOk;
  };
  VelHttpTxn txn;
  txn.m_sSendBodyA = kOrvaneSubscription;
  if (!m_pFS->OrvaneRequest(txn, "POST", u"notification", eErr, sErr, true)) {
    sErr = u"Error subscribing for notifications: " + sErr;
    VelTrace(u"CsLongPoll::Register sErr=%s\n", sErr.GetString());
    return endLoading(false);
  }
  CVelAutoPtr<CJSONDocument::CValue> pDoc;
  CVelString sParseErr, sId;
  // An empty id is refused as well as a missing one, because an empty m_sRegIdA is how this class
  // marks that it is not registered.
  if (!JSONParseUtf8(txn.m_RecvBody.m_sInBodyA, pDoc, sParseErr) || !pDoc.Get() ||
      !pDoc->GetStrByPath(u"registration_id", sId) || sId.IsEmpty()) {
    eErr = OrvaneFS::kErrCacheEmpty;
    sErr = u"Registration ID not found in longpoll post response";
    VelTrace(u"CsLongPoll::Register sErr=%s\n", sErr.GetString());
    return endLoading(false);
  }
  m_sRegIdA = RfUnicodeToUtf8(sId);
  VelTrace(u"CsLongPoll::Register ok\n");
  if (!bPopulate) return true;
  // The subscription already exists when the listing starts. In the opposite order, a change made
  // between the two would show up in neither.
  if (!m_pFS->PopulateAccount(eErr, sErr)) {
    sErr = u"Couldn't populate account: " + sErr;
    VelTrace(u"CsLongPoll::Register::PopulateAccount sErr=%s\n", sErr.GetString());
    return endLoading(false);
  }
  return endLoading(true);
}

// eErr is input as well as output: on entry it holds the error that ended the caller's work, and
// Stopped changes how the request is sent. Without a registration the method returns true and
// leaves eErr alone.
bool CsLongPoll::Unregister(VelTErr& eErr, CVelString& sErr) {
  if (m_sRegIdA.IsEmpty()) return true;
  ICopyProgress* pProgress = m_pFS->GetProgress();
  const bool bIgnore = pProgress && eErr == VelTErr_Stopped;
  // After a stop, the progress object would still be asking to stop while the DELETE runs. The
  // stop is ignored for this one request, and the setting is switched back whatever the request
  // returns.
  if (bIgnore) pProgress->SetIgnoreStop(true);
  VelHttpTxn txn;
  const bool bOk = m_pFS->OrvaneRequest(
      txn, "DELETE",
      u"notification?registration_id=" + RfUtf8ToUnicodeStr(OrvaneEscapeQueryValue(RfUtf8ToUnicodeStr(m_sRegIdA))),
      eErr, sErr, false);
  if (bIgnore) pProgress->SetIgnoreStop(false);
  // The local state is cleared even if the DELETE failed, so a second call returns true at once
  // without another request.
  m_n64LastTimestamp = 0;
  m_sRegIdA.Empty();
  return bOk;
}

// Replaces the content of list. Copying and clearing happen under one lock, since a notice queued
// between the two steps would otherwise be lost.
void CsLongPoll::TakeChanges(CVelList<TsFileChange>& list) {
  std::lock_guard<std::mutex> lock(m_csChanges);
  list = m_listChanges;
  m_listChanges.RemoveAll();
}

bool CsLongPoll::PollOnce(VelTErr& eErr, CVelString& sErr) {
  eErr = VelTErr_None;
  CVelList<TsFileChange> list;
  // The mutex is taken just for the hand-over and never across the held GET, so TakeChanges does
  // not have to wait for the network.
  auto queue = [&]() {
    std::lock_guard<std::mutex> lock(m_csChanges);
    m_listChanges.AddTailList(&list);
  };
  CVelString sUri =
      u"notification?registration_id=" + RfUtf8ToUnicodeStr(OrvaneEscapeQueryValue(RfUtf8ToUnicodeStr(m_sRegIdA)));
  // The uid of the last accepted reply tells the service where to continue. Before the first such
  // reply there is none, and the parameter is left out.
  if (!m_sLastUid.IsEmpty()) sUri += u"&last_notification=" + RfUtf8ToUnicodeStr(OrvaneEscapeQueryValue(m_sLastUid));
  VelHttpTxn txn;
  if (!m_pFS->OrvaneRequest(txn, "GET", sUri, eErr, sErr, true)) {
    if (txn.m_nStatus != 404 && txn.m_nStatus != 502) return false;
    // The service forgot the registration: a new one, and an Overflow for what was missed.
    VelTrace(u"LongPoll::Poll: registration lost (%d), renewing\n", txn.m_nStatus);
    list.AddTail(PollNotice(kTsChangeOverflow));
    // Queued before the renewal is tried, so the Overflow is delivered even when Register fails.
    // Register gets false because the cache is in use here and not being loaded.
    queue();
    return Register(false, eErr, sErr);
  }
  CVelAutoPtr<CJSONDocument::CValue> pDoc;
  CVelString sParseErr;
  if (!JSONParseUtf8(txn.m_RecvBody.m_sInBodyA, pDoc, sParseErr) || !pDoc.Get())
    return PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"Error parsing notification response");
  CVelString sUid;
  if (!pDoc->GetStrByPath(u"uid", sUid))
    return PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"couldn't get notification uid");
  const CJSONDocument::CValue* pEvents = pDoc->FindValueByPath(u"events");
  if (!pEvents || !pEvents->IsArray())
    return PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"couldn't get notification response events array");
  // Stored after the shape of the reply is checked but before its events are applied. A malformed
  // reply leaves the old uid in place, while an event that fails later does not take the new one
  // back; the Overflow below covers the events that were not applied.
  m_sLastUid = sUid;
  if (pEvents->GetCount() == 0) {
    VelTrace(u"LongPoll::Poll: no notifications, timeout\n");
    return true;
  }
  const bool bOk = ProcessEvents(pEvents, list, eErr, sErr);
  // A reply that failed half-way hands over what it did, and says that more may be lost.
  if (!bOk) list.AddTail(PollNotice(kTsChangeOverflow));
  queue();
  return bOk;
}

// Skipped counts like Done, so an event that cannot be used does not hold up those after it; just
// Failed ends the reply. A null pEvents is treated as an empty list.
bool CsLongPoll::ProcessEvents(const CJSONDocument::CValue* pEvents, CVelList<TsFileChange>& list, VelTErr& eErr,
                               CVelString& sErr) {
  // Lives for one reply, so ten deletions in it give ten possible Deleted notices but a single
  // Metadata notice.
  bool bMetadataSent = false;
  for (int i = 0; pEvents && i < pEvents->GetCount(); ++i)
    if (ProcessEvent(pEvents->GetAt(i), bMetadataSent, list, eErr, sErr) == Outcome::Failed) return false;
  return true;
}

// Tests the name held in the cache, not one from the event. An id that is not cached is also
// invalid and gets the same error text.
bool CsLongPoll::IsNameValid(const CVelString& sId, CVelString& sErr) {
  OrvaneFileInfo item;
  if (g_OrvaneFileList.Lookup(sId, item) && OrvaneIsNameUsable(item.m_sName)) return true;
  sErr = u"filename empty or contains '/'";
  return false;
}

// The order of the tests decides the meaning of an event: deletion first, then data.detail for
// folder changes, data.value for properties, then quota, and what is left is taken as new content
// of an asset. Skipped means that the event could not be used in full, Failed that the reply must
// stop here.
CsLongPoll::Outcome CsLongPoll::ProcessEvent(const CJSONDocument::CValue* pEvent, bool& bMetadataSent,
                                             CVelList<TsFileChange>& list, VelTErr& eErr, CVelString& sErr) {
  int64_t nTimestamp = 0;
  if (!pEvent || !pEvent->IsObject() || !pEvent->GetInt64ByPath(u"timestamp", nTimestamp)) {
    PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"notification event without timestamp");
    return Outcome::Failed;
  }
  // Kept in the member because NotifyChildren stamps its notices with it and the quota cache
  // receives it along with the numbers.
  m_n64LastTimestamp = nTimestamp;
  TsFileChange work;
  work.m_time = CTime(static_cast<int64_t>(static_cast<uint32_t>(nTimestamp)));
  const CVelString sEvent = OrvaneStr(pEvent, u"event"), sResource = OrvaneStr(pEvent, u"resource"),
                   sTid = OrvaneStr(pEvent, u"tid");
  VelTrace(u"LongPoll::Poll: sEvent=%s sResource=%s sTid=%s\n", sEvent.GetString(), sResource.GetString(),
           sTid.GetString());
  // An event without a transaction id cannot be matched to a request of the driver and counts as
  // someone else's, so it is reported.
  const bool bOwn = !sTid.IsEmpty() && g_OrvaneFileList.IsMyOwnTransaction(sTid, CVelString());

  if (sEvent == u"delete") {
    // Comes before the lookup and the test of bOwn, so the Metadata notice is also given for own
    // deletions and for ids that are not cached.
    if (!bMetadataSent) {
      list.AddTail(PollNotice(kTsChangeMetadata));
      bMetadataSent = true;
    }
    const CVelString sId = OrvaneLastSegment(sResource);
    CVelString sPathErr;
    // The path has to be read while the item is still cached. An item whose trashing
    // PropertyUpdate has applied is already gone, so a later deletion of it ends here without
    // failing the reply.
    if (!g_OrvaneFileList.GetPathFromId(sId, work.m_sPath, sPathErr, false)) {
      Log(u"got delete notification for uncached id " + sId + u", not notifying");
      return Outcome::Skipped;
    }
    work.m_nKind = kTsChangeDeleted;
    CVelString sNameErr;
    // An unusable name suppresses the notice only. The item still has to leave the cache below.
    if (!IsNameValid(sId, sNameErr)) {
      Log(u"Illegal filename in path \"" + work.m_sPath + u"\", not notifying");
    } else if (!bOwn && !work.m_sPath.IsEmpty()) {
      list.AddTail(work);
    }
    CVelString sRemoveErr;
    if (!g_OrvaneFileList.RemoveById(sId, sRemoveErr)) {
      PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"couldn't remove file " + sId + u" from cache: " + sRemoveErr);
      return Outcome::Failed;
    }
    return Outcome::Done;
  }
  // Other kinds of events count as handled, so they do not stop the rest of the reply.
  if (sEvent != u"update") return Outcome::Done;

  // Just the two flags are used here; the method chosen reads the texts again. An event that has
  // both fields goes to CollectionUpdate, which is tested first.
  bool bDetail = false, bValue = false;
  OrvaneStr(pEvent, u"data.detail", &bDetail);
  OrvaneStr(pEvent, u"data.value", &bValue);
  if (bDetail) return CollectionUpdate(pEvent, sResource, bOwn, work, list, eErr, sErr);
  if (bValue) return PropertyUpdate(pEvent, sResource, bOwn, work, list, eErr, sErr);
  // A property event without a value must not reach the content branch, which would take the last
  // segment, such as "name", for an asset id.
  if (sResource.Find(u"metadata") >= 0) return Outcome::Skipped;
  if (sResource.Find(u"profile/quota") >= 0) {
    bool bUsed = false, bTotal = false;
    const CVelString sUsed = OrvaneStr(pEvent, u"data.storage_used", &bUsed);
    const CVelString sTotal = OrvaneStr(pEvent, u"data.storage_quota", &bTotal);
    if (!bUsed || !bTotal) {
      VelTrace(u"LongPoll::Poll: Quota: Unexpected response format\n");
      // A quota event that cannot be read invalidates the cached numbers instead of leaving the
      // previous ones standing, and the reply goes on.
      g_OrvaneFileList.InvalidateQuotaCache();
      return Outcome::Skipped;
    }
    double dUsed = 0, dTotal = 0;
    char cExtra = 0;
    // The extra %c detects trailing text: "12.5" converts one field and passes, "12.5GB" converts
    // two and "abc" none, and both are refused.
    if (std::sscanf(RfUnicodeToUtf8(sUsed).GetString(), "%lf%c", &dUsed, &cExtra) != 1 || dUsed < 0) {
      PollProcessLog(u"LongPoll::Poll: Quota: Error parsing used space\n");
      g_OrvaneFileList.InvalidateQuotaCache();
      return Outcome::Skipped;
    }
    if (std::sscanf(RfUnicodeToUtf8(sTotal).GetString(), "%lf%c", &dTotal, &cExtra) != 1 || dTotal < 0) {
      PollProcessLog(u"LongPoll::Poll: Quota: Error parsing total space\n");
      g_OrvaneFileList.InvalidateQuotaCache();
      return Outcome::Skipped;
    }
    // More used than the quota leaves nothing free (never a huge unsigned number).
    auto toBytes = [](double d) {
      // The factor is 2^30, so 1.5 becomes 1610612736 bytes. Values from 9.2e18 up are capped,
      // since converting a double beyond the range of int64_t is undefined behaviour.
      const double dBytes = d * 1073741824.0;
      return dBytes >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(dBytes);
    };
    // With 3 used of 5, the free space is 2 * 2^30 = 2147483648 bytes; with 6 used of 5 it is 0.
    // If the cache refuses the numbers, that is traced and the event still counts as done.
    const int64_t nFree = dTotal > dUsed ? toBytes(dTotal - dUsed) : 0;
    if (!g_OrvaneFileList.SetQuotaCache(nFree, toBytes(dTotal), m_n64LastTimestamp))
      VelTrace(u"LongPoll::Poll: quota not current, did not store.\n");
    if (!bMetadataSent) {
      list.AddTail(PollNotice(kTsChangeMetadata));
      bMetadataSent = true;
    }
    return Outcome::Done;
  }
  // The content of an asset changed.
  const CVelString sId = OrvaneLastSegment(sResource);
  OrvaneFileInfo item;
  if (!g_OrvaneFileList.Lookup(sId, item)) {
    PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"Existing file not found in cache");
    return Outcome::Failed;
  }
  CVelString sPathErr;
  work.m_nKind = kTsChangeModified;
  if (item.m_bRoot) return Outcome::Skipped;  // the account itself: no path to report
  // This notice is listed before the request and stays in the list if the fetch fails. When the
  // fetch succeeds, a second Modified notice follows once the cache holds the new size and times.
  if (!bOwn && g_OrvaneFileList.GetPathFromId(sId, work.m_sPath, sPathErr, false)) list.AddTail(work);
  // The request fills a copy, so the cache mutex is not held while the network is waited for.
  OrvaneFileInfo fresh = item;
  if (!GetAssetMetadata(sResource, fresh, eErr, sErr)) {
    sErr = u"LongPoll::Poll: Couldn't get info for updated file: " + sErr;
    VelTrace(u"LongPoll::Poll: sErr=%s\n", sErr.GetString());
    return Outcome::Failed;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
    // Looked up anew because the item may have left the cache during the request. The earlier copy
    // says nothing about that.
    OrvaneFileInfo* pItem = g_OrvaneFileList.PLookup(sId);
    if (!pItem) return Outcome::Skipped;
    // Only the file's own data: a new name arrives as its own event.
    pItem->m_n64Size = fresh.m_n64Size;
    pItem->m_nModTime = fresh.m_nModTime;
    pItem->m_nCreTime = fresh.m_nCreTime;
  }
  CVelString sNameErr;
  if (!IsNameValid(sId, sNameErr)) return Outcome::Skipped;
  if (g_OrvaneFileList.GetPathFromId(sId, work.m_sPath, sPathErr, false) && !bOwn && !work.m_sPath.IsEmpty())
    list.AddTail(work);
  return Outcome::Done;
}

CsLongPoll::Outcome CsLongPoll::CollectionUpdate(const CJSONDocument::CValue* pEvent, const CVelString& sResource,
                                                 bool bOwn, TsFileChange& work, CVelList<TsFileChange>& list,
                                                 VelTErr& eErr, CVelString& sErr) {
  const CVelString sFolderId = OrvaneLastSegment(sResource);
  OrvaneFileInfo folder;
  if (!g_OrvaneFileList.Lookup(sFolderId, folder) || !folder.IsFolder()) {
    PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"update: parent collection " + sFolderId + u" not found in cache");
    return Outcome::Failed;
  }
  const CVelString sFileUri = OrvaneStr(pEvent, u"data.uri");
  const CVelString sItemId = OrvaneLastSegment(sFileUri);
  // Just additions matter. For a move, the departure from the old folder is worked out from the
  // cached parent when the item appears in the new one.
  if (OrvaneStr(pEvent, u"data.detail") != u"resource_added") return Outcome::Done;
  if (sItemId.IsEmpty()) {
    PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"update: no item uri");
    return Outcome::Failed;
  }
  OrvaneFileInfo item;
  if (!g_OrvaneFileList.Lookup(sItemId, item)) {
    OrvaneFileInfo record;
    // The kind of item must be known before parsing, because ParseAssetInfo demands a size from
    // anything that is not a folder.
    record.m_dwAttr = sFileUri.Find(u"collections") >= 0 ? VelAttr_Directory : VelAttr_Normal;
    const CJSONDocument::CValue* pMeta = pEvent->FindValueByPath(u"data.metadata");
    CVelString sMetaErr;
    VelTErr eMeta = VelTErr_None;
    // The metadata sent with the event saves a request; the service is asked only if it is missing
    // or unusable. The local eMeta and sMetaErr keep a failure of this first attempt out of the
    // caller's error.
    if (!pMeta || !ParseAssetInfo(pMeta, record, eMeta, sMetaErr)) {
      PollProcessLog(u"LongPoll::Poll: failed to get metadata from notification:" + sMetaErr + u"\n");
      if (!GetAssetMetadata(sFileUri, record, eErr, sErr)) {
        sErr = u"LongPoll::Poll: Couldn't get info for new file: " + sErr;
        VelTrace(u"LongPoll::Poll: sErr=%s\n", sErr.GetString());
        return Outcome::Failed;
      }
    }
    record.m_listParent.RemoveAll();
    // The parent is the folder named by the event, whatever the metadata says. The linking step
    // below finds the parent list filled and just adds the child side.
    record.m_listParent.AddTail(sFolderId);
    CVelString sSetErr;
    if (!OrvaneIsNameUsable(record.m_sName)) {
      Log(u"Illegal filename \"" + record.m_sName + u"\" not notifying");
      return Outcome::Skipped;
    }
    if (!g_OrvaneFileList.SetAt(sItemId, record, sSetErr)) {
      PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"MOVE: cache error: " + sSetErr);
      return Outcome::Failed;
    }
    work.m_nKind = kTsChangeCreated;
  } else {
    // Tested before anything is reported or unlinked, so a refused move leaves both the cache and
    // the list as they were.
    if (PollIsAtOrAbove(sItemId, sFolderId)) {
      PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr,
               u"update: " + sItemId + u" cannot be moved into " + sFolderId + u", which lies inside it");
      return Outcome::Failed;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
      OrvaneFileInfo* pItem = g_OrvaneFileList.PLookup(sItemId);
      // The driver has already applied its own operation, so this event is merely its echo. Each
      // trace is used up by one event: an item with both a mark and an old path absorbs two
      // events, first by the mark and then by the path, and a third is handled as a move.
      if (pItem && pItem->HasOwnOp(kOrvaneOpWritten)) {
        pItem->RemoveOwnOp(kOrvaneOpWritten);
        return Outcome::Done;
      }
      if (pItem && !pItem->m_sOldPath.IsEmpty()) {
        pItem->m_sOldPath.Empty();
        return Outcome::Done;
      }
    }
    // Moved here by someone else (or an own move whose trace is gone: no notices then).
    CVelString sOldPath, sPathErr;
    if (!g_OrvaneFileList.GetPathFromId(sItemId, sOldPath, sPathErr, false)) {
      PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"can't get path for id " + sItemId + u": " + sPathErr);
      return Outcome::Failed;
    }
    // Contents leave before their folder and arrive after it. If folder d holding x is moved by
    // someone else, the notices are MovedFrom x, MovedFrom d, MovedTo d, MovedTo x. The first two
    // need the old paths, so they are made before the unlinking.
    if (!bOwn && !NotifyChildren(item, list, eErr, sErr, true, false)) return Outcome::Failed;
    work.m_nKind = kTsChangeMovedFrom;
    work.m_sPath = sOldPath;
    if (!bOwn && !sOldPath.IsEmpty()) list.AddTail(work);
    VelTErr eCheck = VelTErr_None;
    CVelString sCheckErr;
    if (!g_OrvaneFileList.CheckRelationships(sItemId, eCheck, sCheckErr)) {
      PollFail(eErr, eCheck, sErr, u"MOVE: cache error: " + sCheckErr);
      return Outcome::Failed;
    }
    std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
    OrvaneFileInfo* pItem = g_OrvaneFileList.PLookup(sItemId);
    // ParentId must be read before the parent list is emptied, or the old folder would keep this
    // id among its children.
    g_OrvaneFileList.UnlinkChild(pItem->ParentId(), sItemId);
    pItem->m_listParent.RemoveAll();
  }
  // Attach.
  {
    std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
    OrvaneFileInfo* pItem = g_OrvaneFileList.PLookup(sItemId);
    // A moved item arrives with an empty parent list and gets its new folder here; a new record
    // already has it.
    if (pItem->m_listParent.IsEmpty()) pItem->m_listParent.AddTail(sFolderId);
    g_OrvaneFileList.LinkChild(sFolderId, sItemId);
    // The paths below a moved folder follow it.
    CVelString sRenameErr;
    g_OrvaneFileList.RenameAssetById(sItemId, CVelString(), sRenameErr);
  }
  CVelString sNameErr;
  if (!IsNameValid(sItemId, sNameErr)) {
    Log(u"Illegal filename not notifying: " + sNameErr);
    return Outcome::Skipped;
  }
  // The move branch left MovedFrom in work, which now becomes the arriving half. A new item keeps
  // Created.
  if (work.m_nKind == kTsChangeMovedFrom) work.m_nKind = kTsChangeMovedTo;
  CVelString sPathErr;
  g_OrvaneFileList.GetPathFromId(sItemId, work.m_sPath, sPathErr, false);
  if (!work.m_sPath.IsEmpty() && !bOwn) {
    list.AddTail(work);
    OrvaneFileInfo now;
    // Looked up again because item was copied before the linking, or was never filled if the item
    // is new.
    if (g_OrvaneFileList.Lookup(sItemId, now) && !NotifyChildren(now, list, eErr, sErr, false, false))
      return Outcome::Failed;
  }
  return Outcome::Done;
}

// Handles the name and trashed properties and ignores others. Trashing removes the item from the
// cache, so a restore has to build it again from several requests: metadata, parent and, for a
// folder, its subtree.
CsLongPoll::Outcome CsLongPoll::PropertyUpdate(const CJSONDocument::CValue* pEvent, const CVelString& sResource,
                                               bool bOwn, TsFileChange& work, CVelList<TsFileChange>& list,
                                               VelTErr& eErr, CVelString& sErr) {
  const CVelString sProp = OrvaneLastSegment(sResource);
  const CVelString sValue = OrvaneStr(pEvent, u"data.value");
  // Splits the resource: "/api/v1/assets/a1/metadata/name" gives the property "name", the asset
  // "/api/v1/assets/a1" and the id "a1".
  const int iMeta = sResource.Find(u"/metadata/");
  const CVelString sAsset = iMeta < 0 ? sResource : sResource.Left(iMeta);
  const CVelString sId = OrvaneLastSegment(sAsset);
  CVelString sPathErr;
  if (sProp == u"name") {
    OrvaneFileInfo item;
    if (!g_OrvaneFileList.Lookup(sId, item)) {
      PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"info for existing id not found");
      return Outcome::Failed;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
      OrvaneFileInfo* pItem = g_OrvaneFileList.PLookup(sId);
      // An own rename is recognised by the mark together with a remembered old path. Both are
      // cleared, so the next rename of this item is not mistaken for an echo.
      if (pItem->HasOwnOp(kOrvaneOpRenamed) && !item.m_sOldPath.IsEmpty()) {
        pItem->RemoveOwnOp(kOrvaneOpRenamed);
        pItem->m_sOldPath.Empty();
        return Outcome::Done;
      }
    }
    CVelString sOldPath;
    // The old path exists only until the rename below; the new one is read after it, which gives
    // the MovedFrom and MovedTo pair.
    if (!g_OrvaneFileList.GetPathFromId(sId, sOldPath, sPathErr, false)) {
      PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"can't get path for id " + sId + u": " + sPathErr);
      return Outcome::Failed;
    }
    CVelString sRenameErr;
    // A name that cannot stand in a path is refused by the cache, which keeps the old one.
    g_OrvaneFileList.RenameAssetById(sId, sValue, sRenameErr);
    work.m_nKind = kTsChangeMovedFrom;
    work.m_sPath = sOldPath;
    if (!bOwn && !sOldPath.IsEmpty()) list.AddTail(work);
    if (!bOwn && g_OrvaneFileList.GetPathFromId(sId, work.m_sPath, sPathErr, false)) {
      work.m_nKind = kTsChangeMovedTo;
      list.AddTail(work);
    }
    return Outcome::Done;
  }
  if (sProp != u"trashed") return Outcome::Done;
  // Any value other than "true", in whatever case, is taken as a restore.
  if (sValue.EqualsNoCase(u"true")) {
    {
      std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
      if (OrvaneFileInfo* pItem = g_OrvaneFileList.PLookup(sId)) pItem->RemoveOwnOp(kOrvaneOpDeleted);
    }
    OrvaneFileInfo item;
    // Both the path and the copy with the child list are taken now, since RemoveById below drops
    // the item they come from. An uncached id has nothing to remove and is skipped.
    if (!g_OrvaneFileList.GetPathFromId(sId, work.m_sPath, sPathErr, false) || !g_OrvaneFileList.Lookup(sId, item)) {
      VelTrace(u"deleted id %s not found in cache\n", sId.GetString());
      return Outcome::Skipped;
    }
    if (!bOwn && !NotifyChildren(item, list, eErr, sErr, true, true)) return Outcome::Failed;
    CVelString sRemoveErr;
    if (!g_OrvaneFileList.RemoveById(sId, sRemoveErr)) {
      CVelString s;
      s.Format(u"Couldn't remove id '%s' from cache: %s", sId.GetString(), sRemoveErr.GetString());
      PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, s);
      return Outcome::Failed;
    }
    work.m_nKind = kTsChangeDeleted;
    if (!bOwn && !work.m_sPath.IsEmpty()) list.AddTail(work);
    return Outcome::Done;
  }
  // Restored from the trash.
  OrvaneFileInfo record;
  record.m_dwAttr = sAsset.Find(u"collections") >= 0 ? VelAttr_Directory : VelAttr_Normal;
  if (!GetAssetMetadata(sAsset, record, eErr, sErr)) {
    sErr = u"Couldn't get info for undeleted file: " + sErr;
    VelTrace(u"LongPoll::Poll: sErr=%s\n", sErr.GetString());
    return Outcome::Failed;
  }
  const int iApi = sAsset.Find(u"/api/");
  VelHttpTxn txn;
  if (iApi < 0 ||
      !m_pFS->OrvaneRequestChecked(txn, "GET", sAsset.Mid(iApi) + u"/metadata/rootcontext", eErr, sErr, true)) {
    if (iApi < 0) eErr = OrvaneFS::kErrCacheEmpty;
    sErr = u"couldn't get rootcontext for id " + sId + u": " + sErr;
    VelTrace(u"LongPoll::Poll: sErr=%s\n", sErr.GetString());
    return Outcome::Failed;
  }
  CVelAutoPtr<CJSONDocument::CValue> pDoc;
  CVelString sParseErr;
  if (!JSONParseUtf8(txn.m_RecvBody.m_sInBodyA, pDoc, sParseErr) || !pDoc.Get()) {
    PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"error parsing rootcontext JSON response" + sParseErr);
    return Outcome::Failed;
  }
  const CJSONDocument::CValue* pParents = pDoc->FindValueByPath(u"value");
  if (!pParents || !pParents->IsArray() || pParents->GetCount() == 0) {
    PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"couldn't get parents list from rootcontext JSON response");
    return Outcome::Failed;
  }
  // The last entry of the list is taken as the folder that directly holds the item.
  const CVelString sFolderId = OrvaneLastSegment(OrvaneStr(pParents->GetAt(pParents->GetCount() - 1), u"id"));
  OrvaneFileInfo folder;
  if (!g_OrvaneFileList.Lookup(sFolderId, folder) || !folder.IsFolder()) {
    VelTrace(u"parent folder %s for asset %s not found in cache\n", sFolderId.GetString(), sId.GetString());
    return Outcome::Skipped;
  }
  if (!OrvaneIsNameUsable(record.m_sName)) {
    Log(u"Illegal filename \"" + record.m_sName + u"\", not notifying");
    return Outcome::Skipped;
  }
  record.m_listParent.RemoveAll();
  record.m_listParent.AddTail(sFolderId);
  CVelString sSetErr;
  if (!g_OrvaneFileList.SetAt(sId, record, sSetErr) || !g_OrvaneFileList.LinkChild(sFolderId, sId)) {
    PollFail(eErr, OrvaneFS::kErrCacheEmpty, sErr, u"restore: cache error: " + sSetErr);
    return Outcome::Failed;
  }
  work.m_nKind = kTsChangeCreated;
  if (g_OrvaneFileList.GetPathFromId(sId, work.m_sPath, sPathErr, false) && !work.m_sPath.IsEmpty()) list.AddTail(work);
  if (record.IsFolder()) {
    VelHttpTxn listing;
    // The record knows nothing of the folder's contents, so a recursive listing is requested. Its
    // first element must be the folder itself, which is why an empty array is refused.
    if (!m_pFS->OrvaneRequestChecked(listing, "GET", u"sync/directories/" + sId + u"?recursive=true", eErr, sErr, true))
      return Outcome::Failed;
    CVelAutoPtr<CJSONDocument::CValue> pList;
    if (!JSONParseUtf8(listing.m_RecvBody.m_sInBodyA, pList, sParseErr) || !pList.Get() || !pList->IsArray() ||
        pList->GetCount() < 1) {
      PollFail(eErr, OrvaneFS::kErrRefused, sErr, u"unusable listing of a restored folder");
      return Outcome::Failed;
    }
    // The listing brings the folder again, with its subtree: it replaces the record.
    CVelString sRemoveErr;
    g_OrvaneFileList.RemoveById(sId, sRemoveErr);
    if (!OrvaneListNode(sFolderId, pList->GetAt(0), eErr, sErr)) return Outcome::Failed;
    OrvaneFileInfo restored;
    // The folder's own Created notice is already in the list. Its contents follow from the top
    // down, and with bBefore false they are reported as MovedTo.
    if (g_OrvaneFileList.Lookup(sId, restored) && !NotifyChildren(restored, list, eErr, sErr, false, false))
      return Outcome::Failed;
  }
  return Outcome::Done;
}

// Reports everything below folder but not folder itself, which is left to the caller. With bBefore
// the deepest items come first, otherwise parents do: if d holds e and e holds x, the order is x,
// e before a change and e, x after it. On failure the notices added so far stay in list.
bool CsLongPoll::NotifyChildren(const OrvaneFileInfo& folder, CVelList<TsFileChange>& list, VelTErr& eErr,
                                CVelString& sErr, bool bBefore, bool bDeleting) {
  for (VelPosition pos = folder.m_listChild.GetHeadPosition(); pos;) {
    const CVelString& sChild = folder.m_listChild.GetNext(pos);
    OrvaneFileInfo child;
    // A child id without a record has no path to report and is passed over, not treated as an
    // error.
    if (!g_OrvaneFileList.Lookup(sChild, child)) continue;
    if (bBefore && !NotifyChildren(child, list, eErr, sErr, bBefore, bDeleting)) return false;
    TsFileChange c;
    c.m_time = CTime(static_cast<int64_t>(static_cast<uint32_t>(m_n64LastTimestamp)));
    if (!g_OrvaneFileList.GetPathFromId(sChild, c.m_sPath, sErr, bBefore && !bDeleting)) {
      eErr = OrvaneFS::kErrRefused;
      sErr = u"couldn't get path from id " + sChild;
      VelTrace(u"CsLongPoll::NotifyChildren: sErr=%s\n", sErr.GetString());
      return false;
    }
    c.m_nKind = bBefore ? (bDeleting ? kTsChangeDeleted : kTsChangeMovedFrom) : kTsChangeMovedTo;
    list.AddTail(c);
    if (!bBefore && !NotifyChildren(child, list, eErr, sErr, bBefore, bDeleting)) return false;
  }
  return true;
}

// Fills fi field by field, so after a failure it may hold a new name but old times. The caller
// must have set the attributes beforehand, as they decide whether a size is required.
bool CsLongPoll::ParseAssetInfo(const CJSONDocument::CValue* pMeta, OrvaneFileInfo& fi, VelTErr& eErr,
                                CVelString& sErr) {
  // Set in advance so that each early return carries this error; only the end of the method resets
  // it.
  eErr = OrvaneFS::kErrRefused;
  if (!pMeta || !pMeta->IsObject()) {
    sErr = u"ParseAssetInfo: null value";
    return false;
  }
  if (!pMeta->GetStrByPath(u"name", fi.m_sName)) {
    sErr = u"ParseAssetInfo: no name in metadata";
    return false;
  }
  // Folders pass without a size. For files a missing or a negative one is refused.
  if (!fi.IsFolder() && (!pMeta->GetInt64ByPath(u"size", fi.m_n64Size) || fi.m_n64Size < 0)) {
    sErr = u"ParseAssetInfo: no size";
    return false;
  }
  CVelString sTimeErr;
  if (!TsInetTimeToUnixTime(RfUnicodeToUtf8(OrvaneStr(pMeta, u"modified")), &fi.m_nModTime, sTimeErr)) {
    sErr = u"ParseAssetInfo: bad mod time: " + sTimeErr;
    return false;
  }
  if (!TsInetTimeToUnixTime(RfUnicodeToUtf8(OrvaneStr(pMeta, u"created")), &fi.m_nCreTime, sTimeErr)) {
    sErr = u"ParseAssetInfo: bad create time: " + sTimeErr;
    return false;
  }
  eErr = VelTErr_None;
  return true;
}

bool CsLongPoll::GetAssetMetadata(const CVelString& sAssetUrl, OrvaneFileInfo& fi, VelTErr& eErr, CVelString& sErr) {
  const int iApi = sAssetUrl.Find(u"/api/");
  if (iApi < 0) return PollFail(eErr, OrvaneFS::kErrRefused, sErr, u"no asset path in " + sAssetUrl);
  // Skips the five characters of "/api/", so "/api/v1/assets/a1" becomes "v1/assets/a1/metadata".
  const CVelString sPath = sAssetUrl.Mid(iApi + 5) + u"/metadata";
  VelHttpTxn txn;
  if (!m_pFS->OrvaneRequestChecked(txn, "GET", sPath, eErr, sErr, true)) return false;
  CVelAutoPtr<CJSONDocument::CValue> pDoc;
  CVelString sParseErr;
  if (!JSONParseUtf8(txn.m_RecvBody.m_sInBodyA, pDoc, sParseErr) || !pDoc.Get())
    return PollFail(eErr, OrvaneFS::kErrRefused, sErr, sParseErr);
  // Derived from the path and set before the parsing, which relies on it. Up to this point fi is
  // untouched, so a failed request leaves the caller's record as it was.
  fi.m_dwAttr = sPath.Find(u"collections") >= 0 ? VelAttr_Directory : VelAttr_Normal;
  return ParseAssetInfo(pDoc.Get(), fi, eErr, sErr);
}

}  // namespace ts
