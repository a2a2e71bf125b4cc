#pragma once

#include <gtest/gtest.h>

#include "aeris/display/WideVectors.h"

namespace lumora::test {

// Runs check(wide) with the AVX2 forms off, then again with them on where the processor has
// them, the AVX-512 forms off and then on where it has those: all must give the same answers.
template <class Check>
void withEachVectorWidth(Check check) {
    for (int width : {0, 1, 2}) {
        if ((width == 1 && !aeris::WideVectors::available()) || (width == 2 && !aeris::WideVectors::available512()))
            continue;
        const aeris::WideVectors::Scope wide(width > 0);
        const aeris::WideVectors::Scope512 widest(width == 2);
        SCOPED_TRACE(width == 2 ? "AVX-512" : width == 1 ? "AVX2" : "without AVX2");
        check(width > 0);
    }
}

}  // namespace lumora::test
