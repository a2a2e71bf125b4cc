// The Tic and Tix readers on arbitrary bytes: they must never crash, and Tix strings
// must come back from the tokenizer exactly as the writer escaped them.
// fuzz-max-len: 1048576
// fuzz-link: engine_io

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/io/TsStrStream.h"
#include "engine/io/TsTic.h"
#include "engine/io/TsTix.h"

using ts::CVelString;
using ts::CVelStringA;

namespace {

// A record reader as the engine's state files have them: known tags read, others skipped.
void ReadTicRecords(ts::GInStream& in) {
    // The text reads below share this one error string, but its content is never looked at: only
    // the return values steer the loops.
    CVelString sErr;
    for (int nRecords = 0; nRecords < 10000; ++nRecords) {
        if (!ts::GetTicPrefix(in, '[', sErr)) return;
        // A failed read and a closing bracket both leave this inner loop only. The outer loop then
        // asks for another prefix, and its record cap bounds the repeats whatever the answer is.
        for (;;) {
            char tag;
            if (!in.GetChar(&tag, sErr) || tag == ']') break;
            bool ok = true;
            switch (tag) {
                case 'a': {
                    uint16_t v;
                    ok = ts::GetTicUInt16(in, tag, &v, sErr);
                    break;
                }
                case 'u': {
                    uint32_t v;
                    ok = ts::GetTicUInt32(in, tag, &v, sErr);
                    break;
                }
                case 't': {
                    uint64_t v;
                    ok = ts::GetTicUInt64(in, tag, &v, sErr);
                    break;
                }
                case 'i': {
                    int v;
                    ok = ts::GetTicInt32No(in, tag, '=', '|', &v, sErr);
                    break;
                }
                case 's': {
                    bool v;
                    ok = ts::GetTicBool(in, tag, &v, sErr);
                    break;
                }
                case 'n': {
                    CVelString v;
                    ok = ts::GetTicString(in, tag, v, sErr);
                    break;
                }
                default: ok = ts::GetTicSkip(in, tag, sErr);
            }
            // After a failed value the stream need not stand at a tag any more, so the whole read
            // ends here rather than just the record.
            if (!ok) return;
        }
    }
}

void ReadTixBlocks(ts::GInStream& in) {
    CVelString sErr;
    if (!ts::GetTixBlockStart(in, "Connect", sErr)) return;
    for (int nKeys = 0; nKeys < 100000; ++nKeys) {
        CVelStringA key;
        bool bString = false;
        if (!ts::TsGetToken(in, key, &bString, sErr) || key == "</Connect>") return;
        bool ok;
        if (key == "Port") {
            int v;
            ok = ts::GetTixInt(in, &v, sErr);
        } else if (key == "Secure") {
            bool v;
            ok = ts::GetTixBool(in, key.GetString(), &v, sErr);
        } else if (key == "Url") {
            CVelString v;
            ok = ts::GetTixString(in, v, sErr);
        } else {
            ok = ts::GetTixSkip(in, key, sErr);
        }
        if (!ok) return;
    }
}

void TixStringRoundTrip(const char* p, size_t n) {
    CVelStringA value(p, static_cast<int>(n));
    // The length n counts zero bytes too. With the four bytes a, b, 0, c the value is cut to
    // length 2; uncut, the final comparison would expect bytes that were never written.
    value.Truncate(static_cast<int>(std::strlen(value.GetString())));  // the writer stops at a zero
    CVelStringA text;
    ts::TsStrStream out(&text, false);
    CVelString sErr;
    const bool written = ts::PutTixStringA(out, nullptr, 0, value, sErr);
    // A length of 4094 still has to be written and read back; 4095 is the first that must be
    // refused.
    if (value.GetLength() > 4094) {
        // Longer than a string may be: refused before anything is written, as the reader
        // would refuse it.
        if (written || !text.IsEmpty()) std::abort();
        return;
    }
    if (!written) std::abort();
    ts::TsStrStream in(&text, true);
    CVelStringA token;
    bool bString = false;
    if (!ts::TsGetToken(in, token, &bString, sErr) || !bString || !(token == value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector byte has to exist before data[0] is read, and the upper bound keeps the casts
    // to int in range.
    if (size < 1 || size > 1 << 20) return 0;
    const char* p = reinterpret_cast<const char*>(data) + 1;
    CVelStringA text(p, static_cast<int>(size - 1));
    ts::TsStrStream in(&text, true);
    CVelString sErr;
    // The first byte picks the reader and the rest is its input: a first byte of 6 gives 6 % 4 =
    // 2, the Tix blocks.
    switch (data[0] % 4) {
        case 0:
            // No round cap here, unlike in the two record readers: the loop runs until a skip
            // reports failure.
            while (ts::GetTicSkip(in, '?', sErr)) {}
            break;
        case 1: ReadTicRecords(in); break;
        case 2: ReadTixBlocks(in); break;
        // Works on the raw bytes and sets up its own streams, so the stream opened above stays
        // unread.
        default: TixStringRoundTrip(p, size - 1); break;
    }
    return 0;
}
