// The cloud drive's item cache fed with a listing reply and then a notification reply
// (the input split at its first NUL byte): it must never crash, and whatever it took must
// keep the cache whole: every item reachable, every full path the one its parents give,
// every name one that can stand in a path.
// fuzz-max-len: 1048576
// fuzz-link: engine_fs

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/fs/OrvaneFS.h"
#include "engine/fs/TsInotifyMonitor.h"

namespace {

void CheckCacheIsWhole() {
    std::lock_guard<std::recursive_mutex> lock(ts::g_OrvaneFileList.GetMutex());
    ts::CVelString sRoot;
    if (ts::g_OrvaneFileList.IsEmpty()) return;
    if (!ts::g_OrvaneFileList.GetRootId(sRoot)) std::abort();
    // A walk from the root meets every item once.
    int nSeen = 0;
    ts::CVelList<ts::CVelString> todo;
    todo.AddTail(sRoot);
    while (!todo.IsEmpty()) {
        const ts::CVelString sId = todo.RemoveHead();
        const ts::OrvaneFileInfo* p = ts::g_OrvaneFileList.PLookup(sId);
        if (!p || ++nSeen > ts::g_OrvaneFileList.GetCount()) std::abort();
        ts::CVelString sPath, sErr;
        if (!ts::g_OrvaneFileList.GetPathFromId(sId, sPath, sErr, false) || sPath != p->m_sFullPath) std::abort();
        if (!p->m_bRoot && !ts::OrvaneIsNameUsable(p->m_sName)) std::abort();
        for (ts::VelPosition pos = p->m_listChild.GetHeadPosition(); pos;) todo.AddTail(p->m_listChild.GetNext(pos));
    }
    if (nSeen != ts::g_OrvaneFileList.GetCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    const void* pNul = std::memchr(p, 0, size);
    const size_t nFirst = pNul ? static_cast<size_t>(static_cast<const char*>(pNul) - p) : size;
    ts::g_OrvaneFileList.Reset();
    ts::VelTErr eErr;
    ts::CVelString sErr;
    const bool bLoaded = ts::OrvanePopulateFromIndex(ts::CVelStringA(p, static_cast<int>(nFirst)), eErr, sErr);
    if (!bLoaded && !ts::g_OrvaneFileList.IsEmpty()) std::abort();
    CheckCacheIsWhole();
    if (bLoaded && pNul) {
        // No connection: rules that would ask the service fail instead.
        ts::OrvaneFS fs;
        ts::CVelAutoPtr<ts::CJSONDocument::CValue> pDoc;
        ts::CVelString sParseErr;
        const ts::CVelStringA sReply(p + nFirst + 1, static_cast<int>(size - nFirst - 1));
        if (ts::JSONParseUtf8(sReply, pDoc, sParseErr) && pDoc.Get()) {
            ts::CVelList<ts::TsFileChange> list;
            fs.m_poll.ProcessEvents(pDoc->FindValueByPath(u"events"), list, eErr, sErr);
            for (ts::VelPosition pos = list.GetHeadPosition(); pos;) {
                const ts::TsFileChange& c = list.GetNext(pos);
                const bool bAccountWide = c.m_nKind == ts::kTsChangeMetadata || c.m_nKind == ts::kTsChangeOverflow;
                if (bAccountWide != c.m_sPath.IsEmpty() || (!bAccountWide && c.m_sPath[0] != u'/')) std::abort();
            }
        }
        CheckCacheIsWhole();
    }
    ts::g_OrvaneFileList.Reset();
    return 0;
}
