// The S3 answer parser on arbitrary bytes: it must never crash, and an accepted page
// holds only named items with known attributes.
// fuzz-max-len: 1048576
// fuzz-link: engine_fs

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/fs/S3XmlParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ts::CVelStringA body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ts::CS3XmlParser parser(nullptr);
    parser.m_sMarker = "a/m";
    ts::CVelList<ts::TsFileInfo> list;
    ts::CVelString sErr;
    if (parser.ParseListing(body, list, u"b", u"/b/a", u"/a", sErr)) {
        for (ts::VelPosition pos = list.GetHeadPosition(); pos;) {
            const ts::TsFileInfo& fi = list.GetNext(pos);
            if (fi.m_sName.IsEmpty() || !fi.IsKnown()) std::abort();
        }
    }
    // The same object reads a second document.
    parser.ParseListing(body, list, u"", u"", u"", sErr);
    return 0;
}
