#pragma once

#include <gtest/gtest.h>

#include <type_traits>

#include "aeris/core/Errors.h"

namespace lumora::test {

// Whether `action` raises an aeris::Error of class ErrorClass (or one derived from it)
// carrying `id` (aeris::errorIds); a failure names what was raised instead of `wanted`.
// Exceptions that are no aeris::Error pass through and fail the test as they are.
template <class ErrorClass, class Action>
::testing::AssertionResult raisesErrorId(Action&& action, int id, const char* wanted = "error") {
    try {
        action();
    } catch (const aeris::Error& e) {
        bool rightClass = true;
        if constexpr (!std::is_same_v<ErrorClass, aeris::Error>)
            rightClass = dynamic_cast<const ErrorClass*>(&e) != nullptr;
        if (!rightClass || e.errorID() != id)
            return ::testing::AssertionFailure() << "raised " << e.name() << " #" << e.errorID() << " (" << e.what()
                                                 << "), not " << wanted << " #" << id;
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "raised nothing, not " << wanted << " #" << id;
}

}  // namespace lumora::test

// EXPECT_THROWS_ERROR_ID(statement, ErrorClass, id) << context: the statement raises
// ErrorClass with that error id. The statement runs in a lambda, which clang 14 does not
// let name a structured binding: bind such values to plain references first.
#define EXPECT_THROWS_ERROR_ID(statement, ErrorClass, id) \
    EXPECT_TRUE((::lumora::test::raisesErrorId<ErrorClass>([&] { statement; }, (id), #ErrorClass)))
