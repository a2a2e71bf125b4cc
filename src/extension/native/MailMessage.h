#pragma once

// Mail of the "email" context: the attachment folder, extensions by MIME type, the one
// MIME message a composer sends and the SMTP server it goes to.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace extension::native {

// ---- attachment folder ----
// "Pictogo-temp" inside the user's private mail folder (mode 0700, owned by the user,
// not a link): $XDG_CACHE_HOME/lumora-mail, else ~/.cache/lumora-mail. Worked out once per
// process; none when it cannot be made private.
std::optional<std::filesystem::path> attachmentFolder();
// Where files handed to the desktop's mail program wait; emptied on the first use of a run.
std::optional<std::filesystem::path> handOverFolder();
void resetMailFoldersForTesting();
// A name a caller may give a stored file: not empty, no "/", no NUL, not "." or "..", no
// leading ".".
bool safeBaseName(const std::string& name);
// A path that names a file or folder directly inside the attachment folder.
bool insideAttachmentFolder(const std::string& path);

// The preferred extension of a MIME type from /etc/mime.types (case ignored); "psd" for
// "image/x-pictorix" when the table has none; empty when unknown.
std::string extensionForMimeType(const std::string& mimeType);
void setMimeTypesFileForTesting(const std::string& path);

// ---- the message ----
struct MailAttachment {
    std::string fileName;
    std::string bytes;
};
struct MailMessage {
    std::string from;
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    std::string mimeType;  // of every attachment
    std::vector<MailAttachment> attachments;
};
// An address as typed: one local@domain without blanks, angle brackets, quotes or line
// breaks.
bool plainAddress(const std::string& address);
// The RFC 5322 text of the message (multipart/mixed when there are attachments, UTF-8 text
// in base64, names and subject encoded as RFC 2047/2231 ask), CRLF line ends.
std::string mimeText(const MailMessage& message, const std::string& boundary);

// ---- the SMTP server ----
struct MailServer {
    std::string host;
    int port = 587;
    bool tls = true;  // STARTTLS, or TLS from the start on port 465; certificates verified
    std::string user;
    std::string sender;
};
// Kept as JSON in the application storage folder, replaced whole (a failed or killed write
// leaves the one before); the password in the encrypted store under the server and account
// it is for, so that the stored server only ever gets its own. Saving answers "" when done,
// else what failed, with the settings and the password before left as they were.
std::optional<MailServer> loadMailServer();
std::string saveMailServer(const std::optional<MailServer>& server, const std::string& password = {});
std::string mailServerPassword();

// Sends one message (blocking; call it off the main thread). Empty on success, else the
// error text to show.
std::string sendBySmtp(const MailServer& server, const std::string& password, const MailMessage& message);

// ---- the composer ----
// What the user wrote before Send: recipients, subject and body.
struct ComposedMail {
    std::vector<std::string> to;
    std::string subject;
    std::string body;
};
// The composer shown over the application. `send` takes what the user wrote and answers,
// through its callback on the main thread, the error to show (empty: sent, close).
class MailComposer {
public:
    using Finished = std::function<void(const std::string& error)>;
    using Send = std::function<void(const ComposedMail& mail, Finished finished)>;
    virtual ~MailComposer() = default;
    // `attachmentNames` are listed for the user; `cancel` closes without sending.
    virtual bool present(const ComposedMail& draft, const std::vector<std::string>& attachmentNames, Send send,
                         std::function<void()> cancel) = 0;
};
// The composer in use (none until a shell installs one; without it no SMTP mail is sent).
void setMailComposer(std::shared_ptr<MailComposer> composer);
std::shared_ptr<MailComposer> mailComposer();

// The desktop's mail program: `xdg-email` (no shell) when it and a mailto handler exist.
bool desktopMailAvailable();
// Tests: waits for the hand-overs started so far to end.
void waitForMailHandOvers();

}  // namespace extension::native
