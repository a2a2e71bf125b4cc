#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "extension/QKNEUtils.h"

namespace aeris {
class ExtensionContext;
}

namespace extension {

// The script side of the "email" context: attachment files in the private attachment
// folder, then one mail with subject, body and those files. One shared context made on
// first use; without it the stores answer "error: Extension not available" and sendMail
// false. Main thread only.
class QKMail {
public:
    QKMail() = delete;
    static constexpr const char* kNotAvailable = "error: Extension not available";

    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();
    // A mail could go now: a mail server is set (with the composer), or the desktop has a
    // mail program.
    static bool canSendMail();
    static bool sendMail(const std::string& subject, const std::string& body, const std::string& mimeType,
                         const std::vector<std::string>& attachments);
    // `keepExisting` 0 empties the folder first. The stored file's path, or a text that
    // begins with "error".
    static std::string saveFile(const ByteArrayPtr& bytes, const std::string& mimeType, const std::string& name,
                                double keepExisting);
    static std::string copyFile(const std::string& sourcePath, const std::string& mimeType, const std::string& name,
                                double keepExisting);
    static void releaseFile(const std::string& path);

    static void resetForTesting();
};

// The script side of the "activityui" context: native spinners shown and hidden by id; the
// context reports each new one on screen by a status event (code: the id). Both calls
// answer false, as the native side gives no answer.
class QKActivityUI {
public:
    QKActivityUI() = delete;

    static std::shared_ptr<aeris::ExtensionContext> getExtensionContext();
    static bool isAvailable();
    static bool showActivityUI(int id, int blockSize = 30, bool drawBack = false, double startDelay = -1,
                               const std::optional<aeris::Point>& position = std::nullopt);
    static bool hideActivityUI(int id);

    static void resetForTesting();
};

}  // namespace extension
