#pragma once

#include <gtest/gtest.h>

#include "aeris/display/WideVectors.h"

namespace lumora::test {

// Runs check(wide) with the AVX2 forms off, then again with them on where the processor has
// them: the two must give the same answers.
template <class Check>
void withEachVectorWidth(Check check) {
    for (bool wide : {false, true}) {
        if (wide && !aeris::WideVectors::available()) continue;
        const aeris::WideVectors::Scope width(wide);
        SCOPED_TRACE(wide ? "AVX2" : "without AVX2");
        check(wide);
    }
}

}  // namespace lumora::test
