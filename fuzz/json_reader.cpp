// The engine's JSON reader on arbitrary bytes: it must never crash, and what it accepts
// must be written out as text that it reads back to the same tree.
// fuzz-max-len: 1048576
// fuzz-link: engine_io

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/io/CJSONDocument.h"
#include "engine/io/CVelMemoryStream.h"
#include "engine/io/CVelStringWriter.h"

using ts::CJSONDocument;
using ts::CVelAutoPtr;
using ts::CVelString;
using ts::CVelStringA;
using Value = CJSONDocument::CValue;

namespace {

// Serialises the tree through a UTF-8 writer into memory and returns the text without its first
// three bytes. A tree the writer refuses aborts the run, so whatever the parser accepts must also
// be writable.
CVelStringA Write(const Value& v) {
    ts::CVelMemoryStream m;
    m.SetWriteMode();
    ts::CVelStringWriter w(&m, ts::enUtf8, "\n");
    CVelString sErr;
    if (!v.Write(w, 0, sErr)) std::abort();
    const auto& bytes = m.GetWritten();
    // Past the byte order mark.
    return CVelStringA(reinterpret_cast<const char*>(bytes.data()) + 3, static_cast<int>(bytes.size()) - 3);
}

// Walks both trees in step and stops at the first difference. The arguments are not
// interchangeable: a float in a matches any defined or undefined node in b, but a float only in b
// fails the type check.
bool Same(const Value* a, const Value* b) {
    // A null pointer and an undefined value count as equal, so absent children need no check by
    // the callers.
    if (!a || a->IsUndefined()) return !b || b->IsUndefined();
    if (a->IsFloat()) return b != nullptr;  // digits are rounded, infinities become words
    if (!b || a->GetType() != b->GetType()) return false;
    CVelString sa, sb;
    if (a->GetStr(sa)) return b->GetStr(sb) && sa == sb;
    int64_t na = 0, nb = 0;
    if (a->GetInt(na)) return b->GetInt(nb) && na == nb;
    if (a->IsObject()) {
        const CJSONDocument::CPropList *pa = nullptr, *pb = nullptr;
        a->GetPropList(pa);
        b->GetPropList(pb);
        if (pa->size() != pb->size()) return false;
        // Properties are paired by position, so {"x":1,"y":2} and {"y":2,"x":1} differ: writing
        // must keep their order.
        for (size_t i = 0; i < pa->size(); ++i) {
            CVelString na2, nb2;
            (*pa)[i]->m_pName->GetStr(na2);
            (*pb)[i]->m_pName->GetStr(nb2);
            if (!(na2 == nb2) || !Same((*pa)[i]->m_pValue.Get(), (*pb)[i]->m_pValue.Get())) return false;
        }
        return true;
    }
    if (a->IsNamedObj()) {
        CVelString ta, tb;
        a->GetName(ta);
        b->GetName(tb);
        return ta == tb && Same(a->GetParamList(), b->GetParamList());
    }
    if (a->IsArray()) {
        int n = a->GetCount();
        if (n != b->GetCount()) return false;
        for (int i = 0; i < n; ++i)
            if (!Same(a->GetAt(i), b->GetAt(i))) return false;
        return true;
    }
    // For the remaining kinds, the equal type checked above is enough.
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The cap of 1048576 bytes also keeps the cast of size to int in range.
    if (size > 1 << 20) return 0;
    CVelAutoPtr<Value> tree;
    CVelString sErr;
    if (!ts::JSONParseUtf8(CVelStringA(reinterpret_cast<const char*>(data), static_cast<int>(size)), tree, sErr))
        return 0;
    // Path lookups on whatever came in.
    tree->FindValueByPath(CVelString(u"status.code"));
    tree->FindValueByPath(CVelString(u"data[0].uri"));
    tree->FindValueByPath(CVelString(u"[1][0]"));

    CVelStringA text = Write(*tree);
    CVelAutoPtr<Value> again;
    // Refusing the raw input is a normal end, but refusing the writer's own text is a failure.
    if (!ts::JSONParseUtf8(text, again, sErr)) std::abort();
    if (!Same(tree.Get(), again.Get())) std::abort();
    return 0;
}
