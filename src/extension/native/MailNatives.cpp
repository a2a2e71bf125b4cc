// The "email" context: attachments stored in the private "Pictogo-temp" folder, then one
// mail, sent by the composer to the SMTP server that is set, or else handed to the desktop's
// mail program. Stored names are plain base names; only files inside the folder are
// replaced, read for a mail or deleted.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "aeris/core/Eintr.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/ext/NativeContext.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/net/URLOpener.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/MailMessage.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/ServiceThreads.h"

namespace extension::native {

namespace fs = std::filesystem;
using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using MailArgs = std::span<const NativeValue>;

namespace {

// saveFile and copyFile answer a string either way, the stored path or one of these two texts. The
// copy text means that the name and the folder were accepted, but the source was no regular file
// or the copying itself failed.
constexpr const char* kMailError = "error";
constexpr const char* kCopyFailed = "error: OS copy operation failed";

// One waiting thread per started mail program; the mutex guards the list, which handToDesktop
// fills and waitForMailHandOvers empties.
struct HandOvers {
    std::mutex mutex;
    std::vector<std::thread> waiters;
    // The process ends: the mail programs go on without us.
    ~HandOvers() {
        // Destroying a joinable std::thread calls std::terminate, and joining here would hold up
        // the exit until the mail program ends, so the threads are let go.
        for (auto& t : waiters)
            if (t.joinable()) t.detach();
    }
};
HandOvers& handOvers() {
    static HandOvers h;
    return h;
}

// The slot is built on first use, so a composer can be installed however early in start-up that
// happens.
std::shared_ptr<MailComposer>& composerSlot() {
    static std::shared_ptr<MailComposer> composer;
    return composer;
}

bool readText(const NativeValue& value, std::string& out) { return value.toUTF8(out) == NativeStatus::Ok; }

// Steps 2 to 7 of a store: the checked name, the folder (emptied at position 0) and the
// destination path.
std::optional<fs::path> destinationFor(const std::string& mimeType, const std::string& baseName, std::int32_t position) {
    // The name is checked before the disk is touched, so a refused name leaves the folder as it
    // was even at position 0.
    if (!safeBaseName(baseName) || baseName == "..") return std::nullopt;
    const auto folder = attachmentFolder();
    if (!folder) return std::nullopt;
    std::error_code error;
    // Position 0 starts a new set of attachments and drops everything stored before, so it has to
    // be stored first. Other positions add to what is there. Errors of this and the next call are
    // not looked at, because the directory check after them decides.
    if (position == 0) fs::remove_all(*folder, error);
    fs::create_directories(*folder, error);
    if (!fs::is_directory(*folder, error)) return std::nullopt;
    const std::string extension = extensionForMimeType(mimeType);
    // With "photo" and a type whose extension is "png" the file becomes "photo.png"; a type
    // without a known extension leaves "photo".
    return *folder / (extension.empty() ? baseName : baseName + "." + extension);
}

NativeValue saveFile(NativeContext&, MailArgs args) {
    aeris::ext::ByteArrayLock bytes;
    std::string mimeType, baseName;
    if (!lockBytes(argument(args, 0), bytes) || !readText(argument(args, 1), mimeType) ||
        !readText(argument(args, 2), baseName))
        return NativeValue::fromUTF8(kMailError);
    std::int32_t position = 0;
    // A missing or unreadable position counts as 0 and so empties the folder, whereas copyFile
    // refuses such a call.
    if (!readInt32(argument(args, 3), position)) position = 0;
    const auto path = destinationFor(mimeType, baseName, position);
    if (!path) return NativeValue::fromUTF8(kMailError);
    // The length is passed along, so zero bytes in the data do not cut the content short.
    const std::string content(reinterpret_cast<const char*>(bytes.bytes()), bytes.length());
    try {
        aeris::atomicFile::write(*path, content);
    } catch (const std::exception&) {
        return NativeValue::fromUTF8(kMailError);
    }
    return NativeValue::fromUTF8(path->string());
}

NativeValue copyFile(NativeContext&, MailArgs args) {
    std::string source, mimeType, baseName;
    std::int32_t position = 0;
    if (!readText(argument(args, 0), source) || !readText(argument(args, 1), mimeType) ||
        !readText(argument(args, 2), baseName) || !readInt32(argument(args, 3), position))
        return NativeValue::fromUTF8(kMailError);
    const auto path = destinationFor(mimeType, baseName, position);
    if (!path) return NativeValue::fromUTF8(kMailError);
    std::error_code error;
    // copy_file without options fails when the target exists, so whatever has the name goes first,
    // even a directory.
    fs::remove_all(*path, error);
    // is_regular_file follows links, so a link to a file is copied as that file, while a directory
    // or a missing source gives the copy error.
    if (!fs::is_regular_file(source, error) || !fs::copy_file(source, *path, error))
        return NativeValue::fromUTF8(kCopyFailed);
    return NativeValue::fromUTF8(path->string());
}

// A path outside the folder is ignored, and the answer is the same empty value whether or not
// something was deleted.
NativeValue releaseFile(NativeContext&, MailArgs args) {
    std::string path;
    if (readText(argument(args, 0), path) && insideAttachmentFolder(path)) {
        std::error_code error;
        fs::remove_all(path, error);
    }
    return NativeValue();
}

// The attachment paths of the array that are files of the folder, in order.
std::vector<fs::path> attachmentPaths(const NativeValue& list) {
    std::vector<fs::path> paths;
    std::uint32_t length = 0;
    // Anything that is not an array counts as no attachments, and the mail still goes ahead.
    if (list.getArrayLength(length) != NativeStatus::Ok) return paths;
    for (std::uint32_t i = 0; i < length; ++i) {
        NativeValue element;
        std::string path;
        std::error_code error;
        // symlink_status looks at the entry itself, so a link inside the folder is left out even
        // when it points to a regular file. Unsuitable elements are skipped without failing the
        // mail.
        if (list.getArrayElement(i, element) == NativeStatus::Ok && readText(element, path) &&
            insideAttachmentFolder(path) && fs::is_regular_file(fs::symlink_status(path, error)))
            paths.emplace_back(path);
    }
    return paths;
}

std::optional<std::string> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Only a file that cannot be opened gives nullopt; an empty file gives an empty string and is
    // still attached.
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The desktop's mail program gets the files moved into the hand-over folder, which the
// next run empties: it may read them long after we return.
bool handToDesktop(const std::string& subject, const std::string& body, const std::vector<fs::path>& files) {
    const auto folder = handOverFolder();
    if (!folder) return false;
    std::error_code error;
    // Each hand-over gets a folder of its own, so two mails that both carry "photo.png" do not
    // replace each other's file.
    const fs::path run = *folder / std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    fs::create_directories(run, error);
    std::vector<std::string> argv = {"xdg-email", "--utf8"};
    if (!subject.empty()) argv.insert(argv.end(), {"--subject", subject});
    if (!body.empty()) argv.insert(argv.end(), {"--body", body});
    for (const auto& file : files) {
        const fs::path moved = run / file.filename();
        // Moving the file takes it out of the attachment folder, where the next store at position
        // 0 would delete it while the mail program may still need it. A rename cannot cross file
        // systems, so both folders have to be on the same one.
        fs::rename(file, moved, error);
        if (error) return false;
        argv.insert(argv.end(), {"--attach", moved.string()});
    }
    const pid_t pid = aeris::URLOpener::spawn(argv);
    if (pid < 0) return false;
    std::lock_guard lock(handOvers().mutex);
    // The thread collects the exit status so that the ended program does not stay behind as a
    // zombie. The status is not used: true means that the program was started, not that a mail was
    // sent.
    handOvers().waiters.emplace_back([pid] {
        int status = 0;
        aeris::retryOnEintr([&] { return waitpid(pid, &status, 0); });
    });
    return true;
}

// Shows the composer for the message; false when it could not come up.
bool composeAndSend(const MailServer& server, const std::string& subject, const std::string& body,
                    const std::string& mimeType, std::vector<MailAttachment> attachments,
                    const std::shared_ptr<MailComposer>& composer) {
    std::vector<std::string> names;
    // The names are taken before the attachments are moved into the shared message below.
    for (const auto& a : attachments) names.push_back(a.fileName);
    // Copies of the send callback share this one message, so the attachment bytes are not
    // duplicated with each copy of the callback.
    auto shared = std::make_shared<MailMessage>();
    shared->from = server.sender;
    shared->mimeType = mimeType;
    shared->attachments = std::move(attachments);
    auto send = [server, shared](const ComposedMail& mail, MailComposer::Finished finished) {
        for (const auto& to : mail.to)
            if (!plainAddress(to)) return finished("\"" + to + "\" is not a mail address.");
        if (mail.to.empty()) return finished("The mail has no recipient.");
        // A line break would end the Subject header and turn the rest of the text into further
        // header lines.
        for (const std::string* header : {&mail.subject})
            if (header->find_first_of("\r\n") != std::string::npos) return finished("The subject has a line break.");
        // The message is copied because a failed send leaves the composer open, and the next
        // attempt needs the attachments again.
        MailMessage message = *shared;
        message.to = mail.to;
        message.subject = mail.subject;
        message.body = mail.body;
        std::weak_ptr<aeris::MainLoop> loop = aeris::MainLoop::instance();
        const std::string password = mailServerPassword();  // the store is the main thread's
        // sendBySmtp blocks, so it runs on a service thread, and its result is posted back to the
        // main loop, where the composer expects it.
        startServiceThread([server, password, message = std::move(message), finished = std::move(finished), loop] {
            const std::string error = sendBySmtp(server, password, message);
            aeris::PostSignal::post(loop, [finished, error] { finished(error); });
        });
    };
    // The draft has no recipients, so the user has to enter at least one before the send callback
    // accepts the mail.
    return composer->present(ComposedMail{{}, subject, body}, names, send, [] {});
}

// Whether sendMail could deliver now: a mail server with the composer, or the desktop's
// mail program.
NativeValue canSendMail(NativeContext&, MailArgs) {
    // The desktop check starts a program and waits for it, so it comes last and is skipped when
    // SMTP can be used.
    return NativeValue::fromBool((loadMailServer() && mailComposer()) || desktopMailAvailable());
}

NativeValue sendMail(NativeContext&, MailArgs args) {
    std::string subject, body, mimeType;
    if (!readText(argument(args, 0), subject) || !readText(argument(args, 1), body) ||
        !readText(argument(args, 2), mimeType))
        return NativeValue::fromBool(false);
    const auto server = loadMailServer();
    const auto composer = mailComposer();
    // SMTP needs both a stored server and an installed composer; with only one of them the
    // desktop's mail program is used.
    const bool bySmtp = server && composer;
    if (!bySmtp && !desktopMailAvailable()) return NativeValue::fromBool(false);  // the files stay
    const auto paths = attachmentPaths(argument(args, 3));
    if (!bySmtp) return NativeValue::fromBool(handToDesktop(subject, body, paths));
    std::vector<MailAttachment> attachments;
    std::vector<fs::path> attached;
    for (const auto& path : paths) {
        auto bytes = fileBytes(path);
        // A file that cannot be read is left out of the mail and also stays in the folder, since
        // only the paths in `attached` are removed below.
        if (!bytes) continue;
        attachments.push_back({path.filename().string(), std::move(*bytes)});
        attached.push_back(path);
    }
    // A composer that cannot come up (no window, one already open) leaves the files.
    if (!composeAndSend(*server, subject, body, mimeType, std::move(attachments), composer))
        return NativeValue::fromBool(false);
    // The bytes are already in the composer's message, so the files can go before the user presses
    // Send. The true that follows means that the composer is up, not that the mail was sent.
    for (const auto& path : attached) {
        std::error_code error;
        fs::remove(path, error);
    }
    return NativeValue::fromBool(true);
}

std::optional<std::string> programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // Empty entries are passed over: "/a::/b" tries "/a" and then "/b". After a trailing colon
    // start equals the size, which gives one last empty entry and ends the loop.
    while (start <= paths.size()) {
        const auto end = paths.find(':', start);
        const std::string dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

void setMailComposer(std::shared_ptr<MailComposer> composer) { composerSlot() = std::move(composer); }
std::shared_ptr<MailComposer> mailComposer() { return composerSlot(); }

bool desktopMailAvailable() {
    const auto query = programOnPath("xdg-mime");
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!programOnPath("xdg-email") || !query || !((x && *x) || (wayland && *wayland))) return false;
    int out[2];
    // O_CLOEXEC keeps the pipe ends out of started programs; the duplicate made below as
    // descriptor 1 does not carry the flag, so the child can write to it.
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = aeris::URLOpener::spawn({*query, "query", "default", "x-scheme-handler/mailto"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Our write end has to be closed before reading, or read would never report the end of the
    // output.
    close(out[1]);
    std::string answer;
    char buffer[256];
    // The output is read to its end before waiting, because a child blocked on a full pipe would
    // never exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
    close(out[0]);
    // This comes after the pipe is closed so that a failed start leaks no descriptor, and before
    // waitpid, where -1 would wait for any child, such as a mail program handed a message earlier.
    if (pid <= 0) return false;
    int status = 0;
    aeris::retryOnEintr([&] { return waitpid(pid, &status, 0); });
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && answer.find(".desktop") != std::string::npos;
}

void waitForMailHandOvers() {
    std::vector<std::thread> waiters;
    {
        // The list is taken under the lock but joined outside it, so a new hand-over can register
        // meanwhile; that one is not waited for.
        std::lock_guard lock(handOvers().mutex);
        waiters.swap(handOvers().waiters);
    }
    for (auto& t : waiters) t.join();
}

std::vector<aeris::ext::NativeFunctionEntry> emailFunctions() {
    return {{"canSendMail", canSendMail}, {"sendMail", sendMail}, {"saveFile", saveFile}, {"copyFile", copyFile}, {"releaseFile", releaseFile}};
}

}  // namespace extension::native
