#pragma once

// The family tests' own artwork (tests/ui/theme/artwork): a few clips drawn to show one
// case each; every other clip is missing there.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/Errors.h"
#include "support/TempDir.h"

namespace ui::test {

inline void useTestArtwork() {
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "tests" / "ui" / "theme" / "artwork"));
}

// A library without a single clip.
inline void useNoArtwork() {
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "tests" / "ui" / "theme"));
}

// Runs the call, which must fail with the runtime's error naming each of the words.
template <class Call>
void expectFailureNaming(Call&& call, std::initializer_list<const char*> words) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const aeris::Error& error) {
        for (const char* word : words) {
            EXPECT_NE(std::string(error.what()).find(word), std::string::npos) << word << " in " << error.what();
        }
    }
}

}  // namespace ui::test
