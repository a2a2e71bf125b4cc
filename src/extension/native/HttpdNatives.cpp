// The "httpd" context: the one embedded web server of the process (civetweb) and its digest
// password file. The script names options as the first embedding library spelled them;
// the few civetweb spells otherwise are mapped. A start that would run scripts, serve its
// own password file or listen without a folder and an address is refused whole. civetweb
// only carries the connections: every request is answered by DavServer (authentication,
// paths and methods), and what it changes comes back as this context's status events.

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "aeris/ext/NativeContext.h"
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
    mg_context* server = nullptr;
    std::unique_ptr<DavServer> dav;
    std::string listening;  // the "listening_ports" value
};

// The library's listening thread notices a stop only when its wait for connections ends,
// up to two seconds later; connections made while it stops end that wait at once.
void knockWhileStopping(const std::string& listening, const std::atomic<bool>& stopped) {
    std::vector<sockaddr_in> addresses;
    std::size_t start = 0;
    while (start < listening.size()) {
        std::size_t end = listening.find(',', start);
        if (end == std::string::npos) end = listening.size();
        std::string item = listening.substr(start, end - start);
        start = end + 1;
        while (!item.empty() && !std::isdigit(static_cast<unsigned char>(item.back()))) item.pop_back();  // "s", "r"
        const auto colon = item.rfind(':');
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(std::atoi(item.c_str() + (colon == std::string::npos ? 0 : colon + 1))));
        const std::string host = colon == std::string::npos ? "127.0.0.1" : item.substr(0, colon);
        if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (a.sin_port != 0) addresses.push_back(a);
    }
    while (!stopped.load()) {
        for (const auto& a : addresses) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s < 0) continue;
            ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
            ::close(s);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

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
    if (slot.server) return NativeValue::fromBool(false);
    // Every request is answered by our own handling (authentication included), which
    // begin_request takes before the library looks at files or passwords.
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
    std::vector<const char*> pointers;
    for (std::size_t i = 0; i + 1 < checked->size(); i += 2) {
        const std::string& name = (*checked)[i];
        if (name == "global_auth_file" || name == "put_delete_auth_file" || name == "decode_url") continue;
        pointers.push_back(name.c_str());
        pointers.push_back((*checked)[i + 1].c_str());
    }
    // The handling decodes the target itself, once.
    pointers.push_back("decode_url");
    pointers.push_back("no");
    // Connections waiting for a worker queue up instead of timing out on a busy network
    // (the library's defaults let 1,000 clients at once meet time-outs).
    // A Digest client's challenge and its answer share one connection.
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"listen_backlog", "1024"},
                                      {"connection_queue", "512"}, {"enable_keep_alive", "yes"}}) {
        if (!serverOptionValue(*checked, name).empty()) continue;
        pointers.push_back(name);
        pointers.push_back(value);
    }
    pointers.push_back(nullptr);
    mg_callbacks callbacks{};
    callbacks.log_message = [](const mg_connection*, const char*) { return 1; };  // no request lines on stderr
    callbacks.begin_request = [](mg_connection* connection) {
        auto* server = static_cast<DavServer*>(mg_get_request_info(connection)->user_data);
        return server ? server->handle(connection) : 500;
    };
    slot.server = mg_start(&callbacks, dav.get(), pointers.data());
    if (slot.server) {
        slot.dav = std::move(dav);
        slot.listening = serverOptionValue(*checked, "listening_ports");
    }
    return NativeValue::fromBool(slot.server != nullptr);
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
    // civetweb runs scripts and server-side includes by default; nothing here is a script.
    for (const char* pattern : {"cgi_pattern", "ssi_pattern"}) {
        out.push_back(pattern);
        out.push_back("");
    }
    return out;
}

void stopWebServer() {
    auto& slot = runningServer();
    std::lock_guard lock(slot.mutex);
    if (slot.server) {
        std::atomic<bool> stopped{false};
        std::thread knocker(knockWhileStopping, slot.listening, std::cref(stopped));
        mg_stop(slot.server);
        stopped = true;
        knocker.join();
    }
    slot.server = nullptr;
    slot.dav.reset();
}

std::vector<aeris::ext::NativeFunctionEntry> httpdFunctions() {
    return {{"start", start}, {"stop", stop}, {"modifyPasswdFile", modifyPasswdFile}};
}

}  // namespace extension::native
