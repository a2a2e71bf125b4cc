/*
 * Keeps track of when each file reached a side's "_saved_" folder, and moves that record between
 * the job's map and a compressed tagged file. TsLoadRecycledDB is the entry point before a run: it
 * fetches the stored file to a temporary path and parses it with TsLoadJobs or, where none is
 * stored, walks the folder to make first entries. TsSaveJobs writes the same format back from a
 * map. Map keys equal the m_sPath of their entry, and loaded or listed paths pass
 * TsIsSafeSavedPath before they are entered.
 */
#include "engine/synclib/RecycledDb.h"

#include "engine/base/VelTime.h"
#include "engine/base/VelTrace.h"
#include "engine/io/TsFileOps.h"
#include "engine/io/TsTic.h"
#include "engine/io/TsZipFileStream.h"
#include "engine/synclib/SyncJob.h"

namespace ts {

namespace {

bool PutRecycledRecord(GOutStream& s, const CJobListItem& item, CVelString& sErr) {
  return s.PutChar('\n', sErr) && s.PutChar('[', sErr) && s.PutChar('s', sErr) && PutTicString(s, item.m_sPath, sErr) &&
         PutTicUInt32(s, 't', item.m_dwTimeRecycled, sErr) && s.PutChar(']', sErr);
}

// Reads tags in whatever order they come and skips unknown ones. A missing tag leaves the item's
// default, so a record without a path comes back with an empty one, which TsLoadJobs then drops.
bool GetRecycledRecord(GInStream& s, CJobListItem& item, CVelString& sErr) {
  if (!GetTicPrefix(s, '[', sErr)) return false;
  for (;;) {
    char c = 0;
    if (!s.GetChar(&c, sErr)) return false;
    if (c == ']') return true;
    if (c == 't') {
      if (!GetTicUInt32(s, c, &item.m_dwTimeRecycled, sErr)) return false;
    } else if (c == 's') {
      if (!GetTicString(s, c, item.m_sPath, sErr)) return false;
    } else if (!GetTicSkip(s, c, sErr)) {
      return false;
    }
  }
}

// Enters every file below "_saved_" (folder links not followed) as saved at tCutoff.
bool TrackSavedFolder(TsFileSys* pFs, const CVelString& sRel, uint32_t tCutoff, CRecycledMap& map, VelTErr& eErr,
                      CVelString& sErr) {
  // Recurses with sRel relative to "_saved_", empty at the top, so keys look like "/a/b". On
  // failure the entries made so far stay in the map.
  CVelList<TsFileInfo> list;
  if (!pFs->ListDir(kTsSavedFolder + sRel, list, eErr, sErr)) return false;
  for (VelPosition pos = list.GetHeadPosition(); pos;) {
    const TsFileInfo& info = list.GetNext(pos);
    CVelString sPath = sRel;
    sPath += u"/";
    sPath += info.m_sName;
    if (info.IsFolder()) {
      if ((info.m_dwAttr & VelAttr_ReparsePoint) != 0) continue;
      if (!TrackSavedFolder(pFs, sPath, tCutoff, map, eErr, sErr)) return false;
    } else if (TsIsSafeSavedPath(sPath)) {
      CJobListItem& item = map[sPath];
      item.m_sPath = sPath;
      item.m_dwTimeRecycled = tCutoff;
      // Marks the entry as new in this run; entries read by TsLoadJobs keep false.
      item.m_bAdded = true;
    }
  }
  return true;
}

}  // namespace

bool TsIsSafeSavedPath(const CVelString& sPath) {
  if (sPath.GetLength() < 2 || sPath[0] != u'/') return false;
  int iStart = 1;
  // Runs one step past the end, with a made-up '/' there, so the last part is checked like the
  // others. "/a/b" yields "a" at i=2 and "b" at i=4; "/a/" yields an empty part at i=3 and is
  // refused.
  for (int i = 1; i <= sPath.GetLength(); ++i) {
    const char16_t c = i < sPath.GetLength() ? sPath[i] : u'/';
    if (c == 0 || c == u'\\') return false;
    if (c != u'/') continue;
    const CVelString sPart = sPath.Mid(iStart, i - iStart);
    if (sPart.IsEmpty() || sPart == u"." || sPart == u"..") return false;
    iStart = i + 1;
  }
  return true;
}

bool TsSaveJobs(const CRecycledMap& map, const CVelString& sLocalPath, CVelString& sErr) {
  TsZipFileStream out;
  if (!out.Open(sLocalPath, false, sErr)) {
    VelTrace(u"TsSaveJobs: err2=%s\n", sErr.GetString());
    return false;
  }
  bool ok = out.PutChar('[', sErr) && out.PutChar('m', sErr) && out.PutChar('(', sErr);
  for (auto it = map.begin(); ok && it != map.end(); ++it)
    if (!it->second.m_bDeleted) ok = PutRecycledRecord(out, it->second, sErr);
  ok = ok && out.PutChar(')', sErr) && out.PutChar(']', sErr);
  // A separate string, so that closing after a failed write does not replace the write's error in
  // sErr.
  CVelString sCloseErr;
  if (!ok) {
    out.Close(true, sCloseErr);
    return false;
  }
  // The close can itself fail, so its result decides whether the save succeeded.
  return out.Close(false, sErr);
}

bool TsLoadJobs(CRecycledMap& map, const CVelString& sLocalPath, CVelString& sDropped, CVelString& sErr) {
  TsZipFileStream in;
  CVelString sOpenErr;
  if (!in.Open(sLocalPath, true, sOpenErr)) {
    sErr = u"Cannot open file: " + sLocalPath + u": " + sOpenErr;
    VelTrace(u"TsLoadJobs: err=%s\n", sErr.GetString());
    return false;
  }
  CVelString sIgnored;
  // Closes the stream on each parse failure while sErr keeps the parse error.
  const auto fail = [&] {
    in.Close(true, sIgnored);
    return false;
  };
  if (!GetTicPrefix(in, '[', sErr)) return fail();
  for (;;) {
    char c = 0;
    if (!in.GetChar(&c, sErr)) return fail();
    if (c == ']') break;
    if (c != 'm') {
      if (!GetTicSkip(in, c, sErr)) return fail();
      continue;
    }
    map.clear();
    if (!GetTicPrefix(in, '(', sErr)) return fail();
    for (;;) {
      // Only peeks, because a '[' must stay in the stream for GetRecycledRecord to check.
      if (!in.PeekChar(&c, sErr)) return fail();
      if (c == ')') {
        in.GetChar(&c, sErr);
        break;
      }
      if (c == '\n') in.GetChar(&c, sErr);
      CJobListItem item;
      if (!GetRecycledRecord(in, item, sErr)) return fail();
      // Dropped before the duplicate check, so an unsafe path given twice does not fail the load.
      if (!TsIsSafeSavedPath(item.m_sPath)) {
        if (!sDropped.IsEmpty()) sDropped += u", ";
        sDropped += item.m_sPath;
        continue;
      }
      if (!map.emplace(item.m_sPath, item).second) {
        sErr = u"key already in map: " + item.m_sPath;
        return fail();
      }
    }
  }
  in.Close(true, sIgnored);
  return true;
}

bool TsLoadRecycledDB(CSyncJob* pJob, int nSide, VelTErr& eErr, CVelString& sErr) {
  TsFileSys* pFs = pJob->GetFs(nSide);
  CRecycledMap& map = pJob->RecycledMap(nSide);
  const CVelString sShow = pFs->GetResolvedURL(kTsRecycledDbPath);
  bool bIsFile = false;
  if (!pFs->IsFile(kTsRecycledDbPath, bIsFile, eErr, sErr)) return false;
  // Needed here because TsLoadJobs empties the map only when it meets an 'm' section.
  map.clear();
  if (bIsFile) {
    CVelString sTemp;
    if (!TsCreateTempFolder(CVelString(), u"tsrc", sTemp, eErr, sErr)) return false;
    int64_t nSize = -1;
    bool ok = pFs->DownloadFile(kTsRecycledDbPath, sTemp, nSize, eErr, sErr);
    CVelString sDropped;
    if (ok && !TsLoadJobs(map, sTemp, sDropped, sErr)) {
      // TsLoadJobs reports only text, so the error code is set here.
      eErr = VelTErr_General;
      ok = false;
    }
    TsDeleteFileDontCare(sTemp);
    if (!ok) {
      // A failed parse may have entered some records already; none of them may pass for a whole
      // database.
      map.clear();
      return false;
    }
    if (!sDropped.IsEmpty()) pJob->fwLog(1, 12009, u"Recycled DB entries dropped: " + sDropped + u"\n");
    pJob->fwLog(3, 3480, u"Load Recycled DB: " + sShow + u"\n");
    return true;
  }
  bool bSaved = false;
  VelTErr eIgnored;
  CVelString sIgnored;
  // A failed look and a missing folder end alike: success with an empty map.
  if (!pFs->IsFolder(kTsSavedFolder, bSaved, eIgnored, sIgnored) || !bSaved) return true;
  // Files saved before tracking began get half the retention from now.
  const int64_t tCutoff = TsGetRetainCutoffTime(pJob->Opt().m_nSaveDays_PrevVersion / 2);
  pJob->fwLog(3, 3481,
              u"Initialize _saved_ folder tracking in the state: " + sShow + u", set to: " +
                  TsFormatLocalTime(tCutoff, u"%Y.%m.%d %H:%M:%S %z") + u"\n");
  VelTErr eTrack;
  CVelString sTrack;
  if (!TrackSavedFolder(pFs, CVelString(), static_cast<uint32_t>(tCutoff), map, eTrack, sTrack))
    pJob->fwLog(2, 12079, u"Cannot init Recycled DB: " + sTrack + u"\n");
  return true;
}

}  // namespace ts
