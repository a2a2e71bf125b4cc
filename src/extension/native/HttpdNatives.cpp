// The "httpd" context: the one embedded web server of the process and its digest password
// file. The script names options as the first embedding library spelled them; the few
// civetweb spells otherwise are mapped, and the password lines are civetweb's. A start
// that would run scripts, serve its own password file, listen without a folder and an
// address, or ask for what the server does not offer (TLS, access lists, rewrites, another
// user) is refused whole. DavConnections carries the connections; every request is
// answered by DavServer (authentication, paths and methods), and what it changes comes
// back as this context's status events.

#include <civetweb.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "aeris/ext/NativeContext.h"
#include "extension/native/DavConnections.h"
#include "extension/native/DavServer.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/ServiceNatives.h"

namespace extension::native {

using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using HttpdArgs = std::span<const NativeValue>;

namespace {

struct ServerSlot {
    std::mutex mutex;
    std::unique_ptr<DavServer> dav;
    std::unique_ptr<DavConnections> connections;
};

std::string serverOptionValue(const std::vector<std::string>& list, const char* name) {
    for (std::size_t i = 0; i + 1 < list.size(); i += 2)
        if (list[i] == name) return list[i + 1];
    return {};
}

ServerSlot& runningServer() {
    static ServerSlot slot;
    return slot;
}

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Names the server takes. The second group changes nothing served (every request is
// answered by DavServer, which lists folders and logs nothing); the third only when empty.
bool isTakenOption(const std::string& name, const std::string& value) {
    if (isOneOf(name, {"document_root", "listening_ports", "global_auth_file", "put_delete_auth_file",
                       "authentication_domain", "extra_mime_types", "num_threads", "enable_keep_alive",
                       "listen_backlog", "request_timeout_ms"}))
        return true;
    if (isOneOf(name, {"index_files", "enable_directory_listing", "cgi_environment", "access_log_file",
                       "error_log_file", "protect_uri", "max_request_size", "connection_queue", "decode_url",
                       "keep_alive_timeout_ms"}))
        return true;
    return value.empty() && isOneOf(name, {"ssl_certificate", "ssl_certificate_chain", "access_control_list",
                                           "run_as_user", "url_rewrite_patterns"});
}

// True when `inner` names a place inside `root` (or root itself), links resolved as far as
// they exist.
bool liesInside(const std::string& inner, const std::string& root) {
    std::error_code error;
    const auto base = std::filesystem::weakly_canonical(std::filesystem::absolute(root, error), error);
    if (error) return true;
    const auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(inner, error), error);
    if (error) return true;
    auto b = base.begin(), p = path.begin();
    for (; b != base.end() && p != path.end(); ++b, ++p)
        if (*b != *p) break;
    return b == base.end() || (std::next(b) == base.end() && b->empty());
}

// A file of digest password lines only ("user:domain:" and 32 hexadecimal digits), or an
// empty one.
bool isPasswordFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return false;
    std::ifstream in(path);
    if (!in) return false;
    static const std::regex line(R"([^:\n]+:[^:\n]+:[0-9a-fA-F]{32}\r?)");
    std::string text;
    while (std::getline(in, text))
        if (!text.empty() && !std::regex_match(text, line)) return false;
    return true;
}

NativeValue start(NativeContext& context, HttpdArgs args) {
    std::vector<std::string> list;
    const NativeValue& options = argument(args, 0);
    std::uint32_t length = 0;
    if (options.getArrayLength(length) == NativeStatus::Ok) {
        for (std::uint32_t i = 0; i < length; ++i) {
            NativeValue element;
            std::string text;
            if (options.getArrayElement(i, element) != NativeStatus::Ok || element.toUTF8(text) != NativeStatus::Ok)
                return NativeValue::fromBool(false);  // a cut list would drop what follows, passwords included
            list.push_back(std::move(text));
        }
    }
    const auto checked = checkedServerOptions(list);
    if (!checked) return NativeValue::fromBool(false);

    auto& slot = runningServer();
    std::lock_guard lock(slot.mutex);
    if (slot.connections) return NativeValue::fromBool(false);
    DavSettings settings;
    settings.root = serverOptionValue(*checked, "document_root");
    settings.passwordsFile = serverOptionValue(*checked, "global_auth_file");
    settings.writePasswordsFile = serverOptionValue(*checked, "put_delete_auth_file");
    settings.realm = serverOptionValue(*checked, "authentication_domain");
    if (settings.realm.empty()) settings.realm = "mydomain.com";
    settings.extraMimeTypes = serverOptionValue(*checked, "extra_mime_types");
    std::weak_ptr<NativeContext> events = context.shared_from_this();
    settings.changed = [events](const std::string& code, const std::string& path) {
        if (auto c = events.lock()) c->dispatchStatusEvent(code, path);
    };
    auto dav = std::make_unique<DavServer>(std::move(settings));
    if (!dav->open()) return NativeValue::fromBool(false);
    DavListenSettings listen;
    listen.listening = serverOptionValue(*checked, "listening_ports");
    const auto number = [&](const char* name, int fallback) {
        const std::string text = serverOptionValue(*checked, name);
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        return !text.empty() && *end == '\0' && value > 0 && value < 1000000 ? int(value) : fallback;
    };
    listen.workers = std::min(number("num_threads", listen.workers), 256);
    listen.backlog = number("listen_backlog", listen.backlog);
    listen.idleSeconds = (number("request_timeout_ms", listen.idleSeconds * 1000) + 999) / 1000;
    listen.keepAlive = serverOptionValue(*checked, "enable_keep_alive") != "no";
    auto connections = DavConnections::start(*dav, listen);
    if (!connections) return NativeValue::fromBool(false);
    slot.dav = std::move(dav);
    slot.connections = std::move(connections);
    return NativeValue::fromBool(true);
}

NativeValue stop(NativeContext&, HttpdArgs) {
    stopWebServer();
    return NativeValue();
}

NativeValue modifyPasswdFile(NativeContext&, HttpdArgs args) {
    auto optionalText = [&](std::size_t i) -> std::optional<std::string> {
        std::string s;
        if (argument(args, i).toUTF8(s) != NativeStatus::Ok) return std::nullopt;
        return s;
    };
    const auto path = optionalText(0), domain = optionalText(1), user = optionalText(2), password = optionalText(3);
    if (!path || path->empty()) return NativeValue::fromBool(false);
    if (!domain || domain->empty() || !user || user->empty()) {
        if (!isPasswordFile(*path)) return NativeValue::fromBool(false);
        std::error_code error;
        return NativeValue::fromBool(std::filesystem::remove(*path, error));
    }
    // ":" or a line break in a name would write a line of another user.
    for (const std::string* s : {&*domain, &*user})
        if (s->find_first_of(":\r\n") != std::string::npos) return NativeValue::fromBool(false);
    const char* pass = password && !password->empty() ? password->c_str() : nullptr;
    // The file holds password digests: the owner's alone, also when made here.
    const int made = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) ::close(made);
    const bool written = mg_modify_passwords_file(path->c_str(), domain->c_str(), user->c_str(), pass) != 0;
    if (written) ::chmod(path->c_str(), 0600);
    return NativeValue::fromBool(written);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& webServerOptionNames() {
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"put_delete_passwords_file", "put_delete_auth_file"},
        {"global_passwords_file", "global_auth_file"},
        {"ssl_chain_file", "ssl_certificate_chain"},
    };
    return names;
}

std::string webServerOptionName(const std::string& name) {
    for (const auto& [ours, theirs] : webServerOptionNames())
        if (name == ours) return theirs;
    return name;
}

std::optional<std::vector<std::string>> checkedServerOptions(const std::vector<std::string>& list) {
    if (list.size() % 2 != 0) return std::nullopt;
    std::vector<std::string> out;
    std::string root;
    bool address = false;
    std::vector<std::string> passwordFiles;
    for (std::size_t i = 0; i < list.size(); i += 2) {
        const std::string name = webServerOptionName(list[i]);
        const std::string& value = list[i + 1];
        if (isOneOf(name, {"cgi_pattern", "cgi2_pattern", "ssi_pattern", "cgi_interpreter", "cgi2_interpreter"}))
            return std::nullopt;
        if (!isTakenOption(name, value)) return std::nullopt;
        for (std::size_t j = 0; j < out.size(); j += 2)
            if (out[j] == name) return std::nullopt;  // repeated
        if (name == "document_root") root = value;
        if (name == "listening_ports") address = !value.empty();
        if (isOneOf(name, {"global_auth_file", "put_delete_auth_file"})) passwordFiles.push_back(value);
        out.push_back(name);
        out.push_back(value);
    }
    if (root.empty() || !address) return std::nullopt;
    for (const auto& file : passwordFiles)
        if (file.empty() || liesInside(file, root)) return std::nullopt;
    return out;
}

void stopWebServer() {
    auto& slot = runningServer();
    std::lock_guard lock(slot.mutex);
    slot.connections.reset();  // every connection closed, every worker done
    slot.dav.reset();
}

std::vector<aeris::ext::NativeFunctionEntry> httpdFunctions() {
    return {{"start", start}, {"stop", stop}, {"modifyPasswdFile", modifyPasswdFile}};
}

}  // namespace extension::native
