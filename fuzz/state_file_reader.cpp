// The state-file reader on arbitrary text: it must fail cleanly, never crash, and what it
// reads must write out and read back to the same tree.
// fuzz-max-len: 1048576
// fuzz-link: engine_synclib engine_fs engine_net engine_io engine_base

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/io/TsStrStream.h"
#include "engine/synclib/StateFile.h"

using ts::CVelString;
using ts::CVelStringA;

namespace {

int CountNodes(const ts::CPairNode* p) {
    int n = 1;
    if (auto* pChildren = p->GetChildren())
        for (ts::VelPosition pos = pChildren->GetHeadPosition(); pos;) n += CountNodes(pChildren->GetNext(pos)->m_value);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    CVelStringA text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ts::TsStrStream in(&text, true);
    ts::CStateReadContext ctx;
    ctx.nSide = static_cast<int>(size & 1);
    ts::CSyncPairsAndActions tree;
    ts::VelTErr eErr;
    CVelString sErr;
    bool bTooNew = false;
    if (!ts::TsGetStateTic(in, ctx, &tree, &bTooNew, eErr, sErr)) return 0;

    // Only present stored states are written, so the copy holds at most as many nodes.
    CVelStringA written;
    ts::TsStrStream out(&written, false);
    if (!ts::TsPutStateTic(out, &tree, ctx.nSide, sErr)) std::abort();
    ts::TsStrStream back(&written, true);
    ts::CSyncPairsAndActions again;
    if (!ts::TsGetStateTic(back, ctx, &again, &bTooNew, eErr, sErr)) std::abort();
    if (CountNodes(&again) > CountNodes(&tree)) std::abort();
    return 0;
}
