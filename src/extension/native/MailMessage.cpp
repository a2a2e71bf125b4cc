/*
 * Builds mails as MIME text, sends them over SMTP through libcurl, and keeps the server settings,
 * the password and the cache folders that go with them. For a send, sendBySmtp has mimeText
 * assemble the whole mail in memory, and readUpload then feeds it to libcurl in pieces. Settings
 * lie in a JSON file and passwords in the encrypted store, tied together by a key of user, host
 * and port, so the order of writes in saveMailServer matters. The folder functions share one
 * mutex-guarded MailFolders, and errors of saving and sending come back as sentences, an empty one
 * meaning success.
 */
#include "extension/native/MailMessage.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "aeris/core/ByteArray.h"
#include "aeris/core/JSON.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"

namespace extension::native {

namespace fs = std::filesystem;

namespace {

// Older builds kept the one password alone; it goes with the settings written beside it.
constexpr const char* kPasswordItem = "lumora.mail.smtpPassword";
// Each password under the server and account it is for, so that settings and passwords
// written apart never pair one server with another's password.
constexpr const char* kLoginsItem = "lumora.mail.smtpLogins";
// Holds the settings as readable JSON, without the password, which goes to the encrypted store
// alone.
constexpr const char* kServerFile = "mail-server.json";

// Process-wide state behind the folder functions; its fields are read and written under the mutex.
struct MailFolders {
    std::mutex mutex;
    // Set at the first attempt to find the base, even a failed one, so an empty base with this
    // true means no folder could be had.
    bool worked = false;
    std::optional<fs::path> base;
    bool handOverEmptied = false;
    std::string mimeTypesFile = "/etc/mime.types";
};

// A function-local static is built on first use, and the language makes that first use by several
// threads at once build it just once.
MailFolders& folders() {
    static MailFolders f;
    return f;
}

// A folder of ours alone: made 0700 when missing, refused when it is a link, another
// user's, or open to others.
bool privateFolder(const fs::path& path) {
    // Only the parents are made here. An error is not looked at, since mkdir below then fails with
    // something other than EEXIST and the folder is refused.
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a link, so a link standing at this path fails S_ISDIR even when it
    // points to a proper folder.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    // A folder of ours with wider rights is tightened: 0755 & 077 leaves 055, so it is set to
    // 0700, and it is refused only when that fails.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// Call with the folders' mutex held: it takes no lock itself, and std::mutex must not be locked
// twice by one thread. The answer, found or not, is kept, so later changes to the environment have
// no effect until the reset for tests.
std::optional<fs::path> mailBase() {
    auto& f = folders();
    if (!f.worked) {
        f.worked = true;
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        fs::path base;
        // A relative value counts as unset, because the folder would otherwise depend on the
        // current directory; a relative XDG_CACHE_HOME falls through to HOME.
        if (cache && *cache == '/') base = fs::path(cache);
        else if (home && *home == '/') base = fs::path(home) / ".cache";
        if (!base.empty() && privateFolder(base / "lumora-mail")) f.base = base / "lumora-mail";
    }
    return f.base;
}

// Takes three bytes at a time as one 24-bit number and writes four digits of six bits each.
// Missing bytes count as zero and their digits become '=': the single byte "M" is 0x4D0000, giving
// 19, 16 and two pads, "TQ==".
std::string base64(std::string_view bytes, bool wrap) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                (i + 1 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 : 0) |
                                (i + 2 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 2])) : 0);
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
        // 76 digits are 19 groups, or 57 input bytes. Resetting the column keeps an input of
        // exactly 57 bytes from getting a second line end after the loop.
        if (wrap && (column += 4) == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    if (wrap && column) out += "\r\n";
    return out;
}

// Control characters fail too, CR and LF among them, so a subject or file name holding a line
// break is encoded by the callers and cannot begin a new header line.
bool plainAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// RFC 2047 for a header text that is not plain ASCII.
std::string headerText(const std::string& text) {
    if (plainAscii(text)) return text;
    // Not wrapped, as a line break within the encoded word would split it. The two bytes C3 A9 (é)
    // give "=?UTF-8?B?w6k=?=".
    return "=?UTF-8?B?" + base64(text, false) + "?=";
}

// A MIME type as a token/token pair, else the generic binary type.
std::string mediaType(const std::string& type) {
    auto token = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$&-^_.+").find(c) != std::string::npos;
    };
    const auto slash = type.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == type.size()) return "application/octet-stream";
    // A second slash is no token character either, so "a/b/c" falls back, as does "image/png; x=1"
    // for its semicolon and space. What passes can stand in a header unquoted.
    for (std::size_t i = 0; i < type.size(); ++i)
        if (i != slash && !token(type[i])) return "application/octet-stream";
    return type;
}

// filename="..." for plain names, RFC 2231's filename*= otherwise.
std::string fileNameParameter(const std::string& key, const std::string& name) {
    // A quote or backslash would need escaping within the quotes, so such names take the percent
    // form although they are plain ASCII.
    if (plainAscii(name) && name.find_first_of("\"\\") == std::string::npos) return key + "=\"" + name + "\"";
    std::string out = key + "*=UTF-8''";
    static const char* kHex = "0123456789ABCDEF";
    // Works byte by byte on text taken as UTF-8: "é.png" under the key filename becomes
    // filename*=UTF-8''%C3%A9.png.
    for (unsigned char c : name) {
        if (std::isalnum(c) || std::string_view("-._~").find(char(c)) != std::string_view::npos) out += char(c);
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The fixed +0000 holds because gmtime_r gives UTC, whatever the machine's time zone.
std::string dateHeader() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buffer;
}

// A mail on its way out; `at` counts the bytes already handed to libcurl and stays at or below the
// text's size.
struct Upload {
    std::string text;
    std::size_t at = 0;
};

// Read callback for libcurl: copies as much as fits in size * count bytes and moves on. Once the
// text is used up it returns 0, which libcurl takes as the end of the mail.
std::size_t readUpload(char* out, std::size_t size, std::size_t count, void* data) {
    auto* upload = static_cast<Upload*>(data);
    const std::size_t n = std::min(size * count, upload->text.size() - upload->at);
    std::memcpy(out, upload->text.data() + upload->at, n);
    upload->at += n;
    return n;
}

// Text travels with CRLF line ends.
std::string canonicalLines(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a line feed without a carriage return before it gets one, so "a\nb\r\n" becomes
        // "a\r\nb\r\n" and text already in CRLF stays as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// Neither '-' nor '_' is a base64 digit, and mimeText encodes each part's content in base64, so
// the boundary line cannot turn up inside a part.
std::string randomBoundary() { return "=_lumora_" + aeris::randomHex(12); }

}  // namespace

// Only names the folder and does not create it; empty when there is no private base folder.
std::optional<fs::path> attachmentFolder() {
    std::lock_guard lock(folders().mutex);
    auto base = mailBase();
    if (!base) return std::nullopt;
    return *base / "Pictogo-temp";
}

// The folder for files passed to the mail program. Its old content goes at the first call of a
// run, not after a send, since the mail program may still be reading the files then.
std::optional<fs::path> handOverFolder() {
    std::lock_guard lock(folders().mutex);
    auto base = mailBase();
    if (!base) return std::nullopt;
    const fs::path folder = *base / "handed-over";
    std::error_code error;
    if (!folders().handOverEmptied) {
        // Set before the removal, so later calls in the same run keep what has been put there
        // since.
        folders().handOverEmptied = true;
        fs::remove_all(folder, error);  // what the last run handed to the mail program
    }
    fs::create_directories(folder, error);
    return folder;
}

// Has the next call work out the base from the environment again and lets handOverFolder empty its
// folder once more; the chosen MIME table stays in force.
void resetMailFoldersForTesting() {
    std::lock_guard lock(folders().mutex);
    const std::string table = folders().mimeTypesFile;
    folders().worked = false;
    folders().base.reset();
    folders().handOverEmptied = false;
    folders().mimeTypesFile = table;
}

// Refusing a leading dot covers "." and ".." as well as hidden names. A zero byte is refused
// because C file calls would cut the name there.
bool safeBaseName(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool insideAttachmentFolder(const std::string& path) {
    const auto folder = attachmentFolder();
    if (!folder || path.empty()) return false;
    const fs::path p(path);
    return p.is_absolute() && p.lexically_normal() == p && p.parent_path() == *folder &&
           safeBaseName(p.filename().string());
}

void setMimeTypesFileForTesting(const std::string& path) {
    std::lock_guard lock(folders().mutex);
    folders().mimeTypesFile = path;
}

// Looks the type up without regard to case and returns the first extension listed, without a dot:
// a row "image/jpeg jpeg jpg" gives "jpeg". Empty when nothing is known.
std::string extensionForMimeType(const std::string& mimeType) {
    auto lower = [](std::string s) {
        for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = lower(mimeType);
    std::string table;
    {
        // The path is copied under the lock, so that the file is read without holding up the
        // folder functions.
        std::lock_guard lock(folders().mutex);
        table = folders().mimeTypesFile;
    }
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string type, extension;
        if (!(words >> type) || lower(type) != wanted) continue;
        // A row that names the type but no extension does not end the search; a later row may have
        // one.
        if (words >> extension) return extension;
    }
    // Reached also when the table cannot be opened, as getline then fails at once.
    return wanted == "image/x-pictorix" ? "psd" : "";
}

// Asks for exactly one '@' with something on both sides, and refuses blanks, control characters
// and the signs that have a meaning in address headers. Angle brackets are among them, so a sender
// that passes can be wrapped in <...> by sendBySmtp. Bytes above 0x7F are let through.
bool plainAddress(const std::string& address) {
    const auto at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size() || address.find('@', at + 1) != std::string::npos)
        return false;
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F || std::string_view("<>\"(),;:\\[]").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

std::string mimeText(const MailMessage& message, const std::string& boundary) {
    std::string to;
    for (const auto& address : message.to) to += (to.empty() ? "" : ", ") + address;
    std::string out = "From: " + message.from + "\r\nTo: " + to + "\r\nSubject: " + headerText(message.subject) +
                      "\r\nDate: " + dateHeader() + "\r\nMIME-Version: 1.0\r\n";
    // Begins with its own headers, so it serves twice: with no attachments it continues the mail's
    // header block, otherwise it is the first part after a boundary line.
    const std::string textPart =
        "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        base64(canonicalLines(message.body), true);
    if (message.attachments.empty()) return out + textPart;
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + textPart;
    // One type for the whole message: each attachment is labelled with it.
    const std::string type = mediaType(message.mimeType);
    for (const auto& a : message.attachments) {
        out += "--" + boundary + "\r\nContent-Type: " + type + "; " + fileNameParameter("name", a.fileName) +
               "\r\nContent-Disposition: attachment; " + fileNameParameter("filename", a.fileName) +
               "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64(a.bytes, true);
    }
    // The two dashes after the boundary mark the end of the last part.
    return out + "--" + boundary + "--\r\n";
}

// A missing file, broken JSON and unusable values all give an empty result, so callers see one
// case: no server is set up. Fields that are absent or of the wrong type keep the value MailServer
// starts with, and the checks at the end then judge them.
std::optional<MailServer> loadMailServer() {
    std::ifstream in(aeris::File::applicationStoragePath() / kServerFile);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    aeris::Value v;
    try {
        v = aeris::JSON::parse(text);
    } catch (...) {
        return std::nullopt;
    }
    MailServer server;
    server.host = v["host"].stringOr();
    if (v["port"].isNumber()) server.port = v["port"].asInt();
    if (v["tls"].isBool()) server.tls = v["tls"].asBool();
    if (v["user"].isString()) server.user = v["user"].asString();
    if (v["sender"].isString()) server.sender = v["sender"].asString();
    if (server.host.empty() || server.port <= 0 || server.port > 65535 || !plainAddress(server.sender))
        return std::nullopt;
    return server;
}

namespace {

// The port is part of the key, so changing the port alone makes another login with its own
// password.
std::string loginKey(const MailServer& server) {
    return server.user + "@" + server.host + ":" + std::to_string(server.port);
}

// An absent, unparsable or non-map item reads as an empty map, so a lookup in it finds no
// password.
aeris::Value storedLogins() {
    auto bytes = aeris::EncryptedLocalStore::getItem(kLoginsItem);
    if (!bytes) return aeris::Value::map();
    try {
        aeris::Value logins =
            aeris::JSON::parse(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length()));
        if (logins.isMap()) return logins;
    } catch (...) {}
    return aeris::Value::map();
}

// Replaces the whole item, so the map must hold each login that is to survive. Exceptions pass to
// the caller, and saveMailServer calls this within its try blocks.
void storeLogins(const aeris::Value& logins) {
    aeris::ByteArray bytes;
    bytes.writeUTFBytes(aeris::JSON::stringify(logins));
    aeris::EncryptedLocalStore::setItem(kLoginsItem, bytes);
}

}  // namespace

// Without a server, removes settings and passwords; with one, replaces both. An empty password
// means none is kept for that login, not that the old one stays. Returns an empty string on
// success.
std::string saveMailServer(const std::optional<MailServer>& server, const std::string& password) {
    const fs::path path = aeris::File::applicationStoragePath() / kServerFile;
    if (!server) {
        std::error_code error;
        // A file that is already missing is no error here. On a real error the passwords are left
        // alone, so they still match the settings that remain.
        fs::remove(path, error);
        if (error) return "The mail server's settings could not be removed: " + error.message();
        try {
            aeris::EncryptedLocalStore::removeItem(kLoginsItem);
            aeris::EncryptedLocalStore::removeItem(kPasswordItem);
        } catch (const std::exception&) {
            // No server is left to send them to.
        }
        return {};
    }
    const aeris::Value v = aeris::Value::map({{"host", aeris::Value(server->host)},
                                              {"port", aeris::Value(server->port)},
                                              {"tls", aeris::Value(server->tls)},
                                              {"user", aeris::Value(server->user)},
                                              {"sender", aeris::Value(server->sender)}});
    // The new password beside the one of the settings still stored, then the settings: a
    // write that fails leaves each server with its own password.
    aeris::Value logins = aeris::Value::map();
    // Must run before anything is written, since mailServerPassword reads the old file and store.
    // Going from server A to B, the store first holds both logins, then the file changes to B,
    // then A's login is dropped; if the file write fails, A is still found with its password.
    if (const auto before = loadMailServer()) {
        const std::string key = loginKey(*before);
        logins.set(key, aeris::Value(mailServerPassword()));
    }
    // Comes after the old login is put in, so when the key is unchanged the new password, or its
    // absence, wins.
    if (password.empty())
        logins.remove(loginKey(*server));
    else
        logins.set(loginKey(*server), aeris::Value(password));
    try {
        storeLogins(logins);
        aeris::atomicFile::makePrivateDirectories(path.parent_path());
        aeris::atomicFile::write(path, aeris::JSON::stringify(v));
    } catch (const std::exception& error) {
        return std::string("The mail server's settings could not be saved: ") + error.what();
    }
    // Saved: the password before is let go of (a store that refuses it keeps it, unused).
    try {
        aeris::Value kept = aeris::Value::map();
        if (!password.empty()) kept.set(loginKey(*server), aeris::Value(password));
        storeLogins(kept);
        aeris::EncryptedLocalStore::removeItem(kPasswordItem);
    } catch (const std::exception&) {}
    return {};
}

// Once the logins item exists it alone decides, even if this login is not in it. The older item
// names no server, so falling back to it could give one server another's password.
std::string mailServerPassword() {
    const auto server = loadMailServer();
    if (!server) return {};
    if (aeris::EncryptedLocalStore::getItem(kLoginsItem)) return storedLogins().get(loginKey(*server)).stringOr();
    auto bytes = aeris::EncryptedLocalStore::getItem(kPasswordItem);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length()) : std::string();
}

// Blocks until the transfer ends. Returns an empty string when the server took the mail, else a
// sentence for the user.
std::string sendBySmtp(const MailServer& server, const std::string& password, const MailMessage& message) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return "The mail could not be prepared.";
    // Port 465 speaks TLS from the first byte, hence smtps; on other ports, such as 587, the talk
    // starts in clear and is raised to TLS by STARTTLS.
    const bool implicitTls = server.tls && server.port == 465;
    const std::string url =
        std::string(implicitTls ? "smtps://" : "smtp://") + server.host + ":" + std::to_string(server.port);
    Upload upload{mimeText(message, randomBoundary())};
    curl_slist* recipients = nullptr;
    for (const auto& to : message.to) recipients = curl_slist_append(recipients, ("<" + to + ">").c_str());
    // libcurl does not copy this list, so it has to live until the transfer is over; the owner
    // frees it on each way out.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> recipientList(recipients, curl_slist_free_all);
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + server.sender + ">").c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
    // Keeps libcurl from using signals for its timeouts, which would disturb other threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Without TLS no password is sent: the login would travel in clear.
    if (server.tls) {
        // Makes TLS a condition: a server that does not offer STARTTLS ends the transfer before
        // any login, with CURLE_USE_SSL_FAILED.
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 asks that the certificate names this host; the option before it checks that
        // a known authority issued it.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        const std::string ca = aeris::NetworkSettings::certificateAuthorityFile();
        // With no file named, libcurl keeps its default authorities.
        if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
        if (!server.user.empty()) {
            curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
        }
    } else if (!server.user.empty()) {
        // Returned before any connection is made. A server without TLS and without a user is still
        // used, with no sign-in.
        return "The mail server needs TLS to sign in.";
    }
    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK) return {};
    if (result == CURLE_LOGIN_DENIED) return "The mail server refused the sign-in.";
    if (result == CURLE_PEER_FAILED_VERIFICATION) return "The mail server's certificate could not be verified.";
    if (result == CURLE_SEND_FAIL_REWIND || result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR)
        return "The connection to the mail server broke off.";
    // The timeout code stands for both limits set above, 30 seconds to connect and 300 for the
    // whole transfer.
    if (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_OPERATION_TIMEDOUT)
        return "The mail server could not be reached.";
    if (result == CURLE_USE_SSL_FAILED) return "The mail server does not offer TLS.";
    return "The mail server did not take the mail.";
}

}  // namespace extension::native
