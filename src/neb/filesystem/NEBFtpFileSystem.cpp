#include "neb/filesystem/NEBFtpFileSystem.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Date.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFtpListing.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

NEBFtpFileSystem::NEBFtpFileSystem() {
    iHasDirectories = true;
    rebuildPool();
}

NEBFtpFileSystem::~NEBFtpFileSystem() {
    for (auto& connection : iFtpArray) connection->close();
}

NEBFtpSettings NEBFtpFileSystem::settings() const {
    NEBFtpSettings s;
    s.host = iServer;
    s.port = static_cast<int>(iPort);
    s.login = iAuth.iLogin;
    s.password = iAuth.iPassword;
    if (iTimeout > 0) s.timeout = iTimeout * 1000;
    return s;
}

void NEBFtpFileSystem::rebuildPool() {
    for (auto& connection : iFtpArray) connection->close();
    iFtpArray.clear();
    const std::uint32_t count = iThreadCount ? iThreadCount : 1;
    for (std::uint32_t i = 0; i < count; ++i) iFtpArray.push_back(std::make_shared<NEBFtpConnection>(settings()));
}

void NEBFtpFileSystem::readXML() {
    NEBFileSystem::readXML();
    if (auto url = get_xml().attributeIfPresent("serverURL")) set_serverURL(*url);
}

std::string NEBFtpFileSystem::get_serverURL() const {
    std::string url = "ftp://";
    url += iServer;
    url += ':';
    url += std::to_string(iPort);
    url += '/';
    return url;
}

void NEBFtpFileSystem::set_serverURL(const std::string& url) {
    std::string rest = url;
    if (rest.compare(0, 6, "ftp://") == 0) rest.erase(0, 6);
    rest = rest.substr(0, rest.find('/'));
    // A bracketed address keeps its colons.
    std::size_t colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
        auto portText = rest.substr(colon + 1);
        rest.erase(colon);
        unsigned long port = 0;
        bool digits =
            !portText.empty() && portText.find_first_not_of("0123456789") == std::string::npos && portText.size() <= 5;
        if (digits) port = std::stoul(portText);
        iPort = digits && port >= 1 && port <= 65535 ? static_cast<std::uint32_t>(port) : 21;
    } else {
        iPort = 21;
    }
    if (rest.size() > 2 && rest.front() == '[' && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
    iServer = rest;
    rebuildPool();
}

void NEBFtpFileSystem::set_timeout(double seconds) {
    NEBFileSystem::set_timeout(seconds);
    rebuildPool();
}

void NEBFtpFileSystem::set_threadCount(double count) {
    NEBFileSystem::set_threadCount(count);
    rebuildPool();
}

void NEBFtpFileSystem::setAccountInfo(const std::string& login, const std::string& password) {
    NEBFileSystem::setAccountInfo(login, password);
    rebuildPool();
}

void NEBFtpFileSystem::cancel() {
    // Every running operation ends with an error; the pool starts afresh.
    for (auto& connection : iFtpArray) connection->close();
}

bool NEBFtpFileSystem::hasFreeThreads() const {
    for (auto& connection : iFtpArray)
        if (!connection->busy()) return true;
    return false;
}

std::string NEBFtpFileSystem::remotePath(const NEBFile& file) const {
    auto path = toNativePath(file.get_pathname());
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void NEBFtpFileSystem::askForAccount() {
    iAccountDialogOpen = true;
    auto answer = std::make_shared<NEBStateMessage>("accountDialog", sharedAs<NEBObject>(), "None");
    Value data = Value::map({{"wasBusy", false}});
    // The user answers the dialog, not a wait cursor.
    if (auto application = NEBApplicationInterface::get_instance(); application && application->get_busyCount() > 0) {
        application->endBusy();
        data.set("wasBusy", true);
    }
    answer->set_data(data);
    runAccountDialog(answer, NEBLocale::getStringForKey("$$$/KXFileSystem/AuthDialog/Authentification=Autentification"),
                     NEBLocale::getStringForKey(
                         "$$$/KXFileSystem/AuthDialog/Please enter ftp account info:=Please enter ftp account info:"));
}

void NEBFtpFileSystem::giveAccountToPool() {
    for (auto& connection : iFtpArray) {
        if (connection->busy()) {
            connection->setAccount(iAuth.iLogin, iAuth.iPassword);
        } else {
            connection->close();
            connection = std::make_shared<NEBFtpConnection>(settings());
        }
    }
}

bool NEBFtpFileSystem::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    if (message->get_selector() != "accountDialog") return NEBFileSystem::stateMessage(message);
    iAccountDialogOpen = false;
    const Value data = message->get_data();
    const std::string login = data.get("login").stringOr();
    const std::string password = data.get("password").stringOr();
    const bool accepted = message->get_state() == "responseOk" && !login.empty() && !password.empty();
    // The entries are not kept in the answer, which the dialog may still hold.
    message->get_data().set("login", Value());
    message->get_data().set("password", Value());
    if (data.get("wasBusy").isBool() && data.get("wasBusy").asBool()) {
        if (auto application = NEBApplicationInterface::get_instance()) application->startBusy();
    }
    std::vector<AwaitingAccount> waiting;
    waiting.swap(iAwaitingAccount);
    if (accepted) {
        NEBFileSystem::setAccountInfo(login, password);
        giveAccountToPool();
        for (auto& call : waiting) call.again();
        return false;
    }
    iAuth = NEBAuth{};
    giveAccountToPool();
    const std::string text =
        NEBLocale::getStringForKey("$$$/FtpFileSystem/Error/Authentification invalid !=Authentification invalid !");
    for (auto& call : waiting) {
        call.reply.message->set_state(call.reply.error);
        call.reply.message->get_data().set("errorCode", -1);
        call.reply.message->get_data().set("errorDescription", text);
        call.reply.message->send();
    }
    return false;
}

void NEBFtpFileSystem::runOnConnection(const std::function<void()>& again, const NEBFileReply& reply,
                                       Operation operation, Finish finish, bool retried) {
    if (!iAuth.iHasAccountInfo) {
        iAwaitingAccount.push_back({again, reply});
        if (!iAccountDialogOpen) askForAccount();
        return;
    }
    std::shared_ptr<NEBFtpConnection> free;
    for (auto& connection : iFtpArray)
        if (!connection->busy()) {
            free = connection;
            break;
        }
    if (!free) {
        addCommandToQueue(again);
        return;
    }
    std::weak_ptr<NEBFtpFileSystem> weak = sharedAs<NEBFtpFileSystem>();
    operation(*free, [weak, again, reply, operation, finish, retried](const NEBFtpConnection::Result& result) {
        auto self = weak.lock();
        if (!self) return;
        if (result.code == 421 && !retried) {
            // The server ended that session; once more on a fresh one.
            self->runOnConnection(again, reply, operation, finish, true);
            return;
        }
        if (result.code == 530) {
            // The account is wrong: the next operation asks for another.
            self->deleteAccountInfo();
            self->giveAccountToPool();
        }
        finish(result);
    });
    // Busy while no connection is free; the reply operations clear it.
    iIsLocked = !hasFreeThreads();
}

void NEBFtpFileSystem::exists(const NEBFilePtr& file, NEBFileReply reply) {
    auto path = remotePath(*file);
    // A folder exists when it can be entered: SIZE knows only files. A file's folder is
    // entered first: when it cannot be, that is an error, not a file that is not there.
    const bool directory = file->get_isDirectory();
    auto folderRefused = std::make_shared<bool>(false);
    runOnConnection([=, this] { exists(file, reply); }, reply,
                    [path, directory, folderRefused](NEBFtpConnection& c, NEBFtpConnection::Done done) {
                        *folderRefused = false;
                        if (directory) return c.simple("CWD", path, done);
                        const auto slash = path.rfind('/');
                        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
                        auto connection = c.shared_from_this();
                        c.simple("CWD", folder,
                                 [connection, path, done, folderRefused](const NEBFtpConnection::Result& r) {
                                     if (!r.ok) {
                                         *folderRefused = r.code != 421;
                                         return done(r);
                                     }
                                     connection->stat(path, done);
                                 });
                    },
                    [this, reply, folderRefused](const NEBFtpConnection::Result& r) {
                        if (r.ok || (r.code == 550 && !*folderRefused)) {
                            reply.message->get_data().set("exists", r.ok);
                            return sendCompleteMsg(reply, false);
                        }
                        sendErrorMsg(reply, r.code, r.text, false);
                    });
}

void NEBFtpFileSystem::getDirectory(const NEBFilePtr& directory, NEBFileReply reply) {
    auto path = remotePath(*directory);
    runOnConnection([=, this] { getDirectory(directory, reply); }, reply,
                    [path](NEBFtpConnection& c, NEBFtpConnection::Done done) { c.list(path, done); },
                    [this, directory, reply](const NEBFtpConnection::Result& r) {
                        if (!r.ok) return sendErrorMsg(reply, r.code, r.text, false);
                        const double now = aeris::Date().getTime();
                        Value array = Value::array();
                        for (auto line : NEBFtpListing::listingLines(r.data)) {
                            auto entry = r.machineReadable ? NEBFtpListing::parseMLSDResponseLine(line)
                                                           : NEBFtpListing::parseListResponseLine(line, now);
                            if (!entry) continue;
                            const Value& e = *entry;
                            if (r.machineReadable) {
                                // Only files and folders; links, devices and unknown kinds are left out.
                                auto type = e["type"].asString();
                                for (auto& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                                if (type != "file" && type != "dir") continue;
                            }
                            auto name = e["name"].asString();
                            auto file = e["dir"].asBool() ? appendDir(*directory, name) : appendFile(*directory, name);
                            file->set_isDirectory(e["dir"].asBool());
                            if (e["size"].isNumber()) file->set_size(e["size"].asNumber());
                            if (e.has("year")) {
                                const double time =
                                    aeris::Date::UTC(e["year"].asNumber(), e["month"].asNumber(), e["day"].asNumber(),
                                                     e["hour"].asNumber(), e["min"].asNumber(), e["sec"].asNumber());
                                file->set_creationDate(time);
                                file->set_modificationDate(time);
                            }
                            array.push(file);
                        }
                        reply.message->get_data().set("fileArray", array);
                        sendCompleteMsg(reply, false);
                    });
}

void NEBFtpFileSystem::loadFile(const NEBFilePtr& file, NEBFileReply reply) { loadFileTo(file, {}, reply); }

void NEBFtpFileSystem::loadFileTo(const NEBFilePtr& file, const std::string& destination, NEBFileReply reply) {
    auto path = remotePath(*file);
    std::weak_ptr<NEBFtpFileSystem> weak = sharedAs<NEBFtpFileSystem>();
    runOnConnection(
        [=, this] { loadFileTo(file, destination, reply); }, reply,
        [path, destination, weak, reply](NEBFtpConnection& c, NEBFtpConnection::Done done) {
            auto progress = [weak, reply](double loaded, double total) {
                if (auto self = weak.lock()) self->sendProgressMsg(reply, loaded, total);
            };
            if (destination.empty())
                c.retrieve(path, done, progress);
            else
                c.retrieveToFile(path, destination, done, progress);
        },
        [this, file, reply, toFile = !destination.empty()](const NEBFtpConnection::Result& r) {
            if (!r.ok) return sendErrorMsg(reply, r.code, r.text, false);
            if (!toFile) file->set_filedata(r.bytes ? r.bytes : std::make_shared<aeris::ByteArray>());
            file->set_size(r.size);
            reply.message->get_data().set("bytestotal", r.size);
            if (!std::isnan(r.modified)) {
                // The server keeps one time: the file's change.
                file->set_creationDate(r.modified);
                file->set_modificationDate(r.modified);
            }
            sendCompleteMsg(reply, false);
        });
}

void NEBFtpFileSystem::saveFile(const NEBFilePtr& file, NEBFileReply reply) {
    auto data = file->get_filedata();
    if (!data) return sendErrorMsg(reply, -1, "There is no content to save.", true);
    auto path = remotePath(*file);
    std::weak_ptr<NEBFtpFileSystem> weak = sharedAs<NEBFtpFileSystem>();
    // The file's own bytes are sent as they stand: no copy of the content is made.
    std::shared_ptr<const aeris::ByteArray> bytes = data;
    runOnConnection(
        [=, this] { saveFile(file, reply); }, reply,
        [path, bytes, weak, reply](NEBFtpConnection& c, NEBFtpConnection::Done done) {
            c.store(path, bytes, done, [weak, reply](double loaded, double total) {
                if (auto self = weak.lock()) self->sendProgressMsg(reply, loaded, total);
            });
        },
        [this, file, reply, size = data->length()](const NEBFtpConnection::Result& r) {
            if (!r.ok) return sendErrorMsg(reply, r.code, r.text, false);
            file->set_size(static_cast<double>(size));
            sendCompleteMsg(reply, false);
        });
}

void NEBFtpFileSystem::deleteFile(const NEBFilePtr& file, NEBFileReply reply) {
    auto path = remotePath(*file);
    runOnConnection([=, this] { deleteFile(file, reply); }, reply,
                    [path](NEBFtpConnection& c, NEBFtpConnection::Done done) { c.simple("DELE", path, done); },
                    [this, reply](const NEBFtpConnection::Result& r) {
                        if (!r.ok) return sendErrorMsg(reply, r.code, r.text, false);
                        sendCompleteMsg(reply, false);
                    });
}

void NEBFtpFileSystem::createDirectory(const NEBFilePtr& directory, NEBFileReply reply) {
    auto path = remotePath(*directory);
    runOnConnection(
        [=, this] { createDirectory(directory, reply); }, reply,
        [path](NEBFtpConnection& c, NEBFtpConnection::Done done) {
            // A folder that is there already is what was asked for: MKD's refusal stands
            // only when the folder cannot be entered either.
            auto connection = c.shared_from_this();
            c.simple("MKD", path, [connection, path, done](const NEBFtpConnection::Result& made) {
                if (made.ok || made.code < 500 || made.code == 530) return done(made);
                // Answers come on a later turn with the connection free again: it is
                // still this operation's.
                connection->simple("CWD", path, [done, made](const NEBFtpConnection::Result& entered) {
                    done(entered.ok ? entered : made);
                });
            });
        },
        [this, reply](const NEBFtpConnection::Result& r) {
            if (!r.ok) return sendErrorMsg(reply, r.code, r.text, false);
            sendCompleteMsg(reply, false);
        });
}

}  // namespace neb
