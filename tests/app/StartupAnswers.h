#pragma once

// The answers of the start-up dialogs stored under a home folder, as a user who has
// accepted the agreement and answered the analytics question has them: the binary's runs
// over that home ask nothing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "aeris/core/Amf3.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "app/QKLocalAnalytics.h"

namespace app::test {

// The analytics client's settings files: one object per file in the storage folder.
inline void storeAnalyticsSetting(const std::string& file, const std::string& key, const aeris::Value& value) {
    std::vector<std::uint8_t> bytes;
    aeris::amf3::write(bytes, aeris::Value::map({{key, value}}));
    const auto folder = aeris::File::applicationStoragePath();
    aeris::atomicFile::makePrivateDirectories(folder);
    aeris::atomicFile::write(folder / file, std::string(bytes.begin(), bytes.end()));
}

// The same answers in the application storage set now (an in-process application).
inline void storeStartupAnswersHere(int optIn = 0) {
    // As the program's analytics client keeps them.
    storeAnalyticsSetting("com.orvane.eula", "com.orvane.eulaaccepted", true);
    storeAnalyticsSetting("com.orvane.tracking", "com.orvane.tracking.optin", optIn);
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
