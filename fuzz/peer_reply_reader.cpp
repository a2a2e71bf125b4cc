// The peer server's replies as the peer driver reads them, on arbitrary bytes (the first
// byte picks the reply): a listing, an item's record, a link target's record, the changes
// of a poll, the mediator's computer records and a scan's answer. They must never crash; a
// listing they accept holds only single entry names, each once, and a record has a name.
// fuzz-max-len: 1048576
// fuzz-link: engine_fs

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/fs/TsspFileSys.h"

using ts::CVelString;
using ts::CVelStringA;

namespace {

bool IsEntryName(const CVelString& s) { return !s.IsEmpty() && s.Find(u'/') < 0 && s != u"." && s != u".."; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const CVelStringA body(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    CVelString sErr;
    switch (data[0] % 6) {
        case 0: {
            ts::CVelList<ts::TsFileInfo> list;
            if (!ts::TsspReadListing(body, list, sErr)) {
                if (sErr.IsEmpty() || !list.IsEmpty()) std::abort();
                break;
            }
            std::set<std::u16string> names;
            for (ts::VelPosition pos = list.GetHeadPosition(); pos;) {
                const ts::TsFileInfo& fi = list.GetNext(pos);
                if (!IsEntryName(fi.m_sName)) std::abort();
                if (!names.insert(std::u16string(fi.m_sName.GetString(), fi.m_sName.GetLength())).second) std::abort();
            }
            break;
        }
        case 1:
        case 2: {
            ts::TsFileInfo info;
            if (ts::TsspReadFileRecord(body, info, data[0] % 6 == 2, sErr) ? info.m_sName.IsEmpty() : sErr.IsEmpty())
                std::abort();
            break;
        }
        case 3: {
            ts::CVelList<ts::TsFileChange> changes;
            if (!ts::TsspReadChanges(body, changes, sErr) && (sErr.IsEmpty() || !changes.IsEmpty())) std::abort();
            break;
        }
        case 4: {
            ts::CVelList<ts::TsComputerInfo> computers;
            ts::TsspParseMediatorRecords(body, computers);
            break;
        }
        case 5: {
            ts::TsComputerInfo computer;
            // From 192.168.1.7 on 192.168.1.2/24 (network order).
            ts::TsspParseScanAnswer(body, 0x0701A8C0u, 0x0201A8C0u, 0x00FFFFFFu, u"user", computer);
            break;
        }
    }
    return 0;
}
