#pragma once

// The answers of the start-up dialogs stored under a home folder, as a user who has
// accepted the agreement and answered the analytics question has them: the binary's runs
// over that home ask nothing.

#include <filesystem>

#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "app/QKLocalAnalytics.h"

namespace app::test {

// The same answers in the application storage set now (an in-process application).
inline void storeStartupAnswersHere(int optIn = 0) {
    auto store = aeris::SharedObject::getLocal(QKLocalAnalytics::STORE_NAME);
    store->data().set(QKLocalAnalytics::KEY_EULA_ACCEPTED, true);
    store->data().set(QKLocalAnalytics::KEY_OPT_IN, optIn);
    store->flush(0);
    aeris::SharedObject::resetForTesting();
}

inline void storeStartupAnswers(const std::filesystem::path& home, int optIn = 0) {
    aeris::File::setApplicationStoragePath(home / ".local" / "share" / "lumora");
    storeStartupAnswersHere(optIn);
    aeris::File::setApplicationStoragePath({});
}

}  // namespace app::test
