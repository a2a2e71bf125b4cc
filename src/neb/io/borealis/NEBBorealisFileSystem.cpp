#include "neb/io/borealis/NEBBorealisFileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "aeris/core/ByteArray.h"
#include "aeris/core/XMLList.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/io/borealis/NEBBorealis.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

namespace {

constexpr const char* kCannotCreateFile = "$$$/FileSystem/Cannot create file !=Cannot create file !";
constexpr const char* kCannotCopy =
    "$$$/filesystem/borealisfilesystem/errormessage/Cannot copy file between filesystems !=Cannot copy file between "
    "filesystems !";
constexpr const char* kCannotMove =
    "$$$/filesystem/borealisfilesystem/errormessage/Cannot move file between filesystems !=Cannot move file between "
    "filesystems !";
constexpr const char* kCannotCreateDirectory = "$$$/filesystem/Cannot create directory !=Cannot create directory !";

std::string text(const aeris::XML& parent, const char* name) {
    const auto list = parent.child(name);
    return list.length() ? list[0].toString() : "";
}

// What follows "prefix/" in a server path, when that is one plain name.
std::optional<std::string> nameUnder(const std::string& path, const std::string& prefix) {
    if (prefix.empty() || path.size() <= prefix.size() + 1 || path.compare(0, prefix.size(), prefix) != 0 ||
        path[prefix.size()] != '/')
        return std::nullopt;
    const std::string name = path.substr(prefix.size() + 1);
    if (!NEBBorealis::joinNames({name})) return std::nullopt;
    return name;
}

double seconds(const std::string& value) {
    return static_cast<double>(static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10))) * 1000;
}

std::string bucketOf(const NEBFile& file) {
    const auto path = file.get_pathArray();
    return path.size() > 1 ? path[1] : "";
}

bool isRoot(const NEBFile& dir) { return dir.get_pathArray().size() == 1 && dir.get_name().empty(); }

}  // namespace

// The message a client answers on: it carries the requester's reply and the file.
class NEBBorealisFileSystem::Request : public NEBStateMessage {
public:
    Request(const std::string& selector, const NEBObjectPtr& target, NEBFileReply r, NEBFilePtr f)
        : NEBStateMessage(selector, target), reply(std::move(r)), file(std::move(f)) {}
    NEBFileReply reply;
    NEBFilePtr file;
    std::shared_ptr<NEBBorealis> client;
};

NEBBorealisFileSystem::NEBBorealisFileSystem() {
    iHasDirectories = true;
    set_threadCount(1);
}

void NEBBorealisFileSystem::configure(NEBBorealis& client) const {
    if (iTimeout != 0) client.set_timeout(static_cast<std::uint32_t>(iTimeout * 1000));
    if (!iServerURL.empty()) client.set_server(iServerURL);
    if (iAuth.iHasAccountInfo) client.setAccountInfo(iAuth.iLogin, iAuth.iPassword);
    if (!iClient_id.empty()) client.set_client_id(iClient_id);
}

void NEBBorealisFileSystem::set_threadCount(double count) {
    NEBFileSystem::set_threadCount(count);
    // At least one client: an operation must always find one in time.
    if (iThreadCount == 0) iThreadCount = 1;
    iBorealisArray.clear();
    for (std::uint32_t i = 0; i < iThreadCount; ++i) {
        auto client = NEBObject::create<NEBBorealis>();
        configure(*client);
        iBorealisArray.push_back(client);
    }
}

void NEBBorealisFileSystem::set_timeout(double secondsValue) {
    NEBFileSystem::set_timeout(secondsValue);
    for (auto& c : iBorealisArray) c->set_timeout(static_cast<std::uint32_t>(secondsValue * 1000));
}

void NEBBorealisFileSystem::set_serverURL(const std::string& url) {
    iServerURL = url;
    for (auto& c : iBorealisArray) c->set_server(url);
}

void NEBBorealisFileSystem::set_client_id(const std::string& id) {
    iClient_id = id;
    for (auto& c : iBorealisArray) c->set_client_id(id);
}

void NEBBorealisFileSystem::setAccountInfo(const std::string& login, const std::string& password) {
    NEBFileSystem::setAccountInfo(login, password);
    for (auto& c : iBorealisArray) c->setAccountInfo(login, password);
}

void NEBBorealisFileSystem::deleteAccountInfo() {
    NEBFileSystem::deleteAccountInfo();
    for (auto& c : iBorealisArray) c->deleteAccountInfo();
}

void NEBBorealisFileSystem::readXML() {
    NEBFileSystem::readXML();
    // Credentials never come from a resource.
    if (iXML && iXML.attributeIfPresent("auth")) deleteAccountInfo();
    if (auto v = iXML ? iXML.attributeIfPresent("serverURL") : std::nullopt) set_serverURL(*v);
    if (auto v = iXML ? iXML.attributeIfPresent("domain") : std::nullopt) set_domain(*v);
    if (auto v = iXML ? iXML.attributeIfPresent("defaultbucket") : std::nullopt) set_defaultBucket(*v);
    if (auto v = iXML ? iXML.attributeIfPresent("client_id") : std::nullopt) set_client_id(*v);
}

NEBFilePtr NEBBorealisFileSystem::getNewFileObject() {
    auto file = NEBFileSystem::getNewFileObject();
    if (!iDefaultBucket.empty()) file->set_pathname(fromNativePath("/" + iDefaultBucket));
    return file;
}

std::shared_ptr<NEBBorealis> NEBBorealisFileSystem::getNextFreeBorealis() const {
    for (const auto& c : iBorealisArray)
        if (!c->get_isLocked()) return c;
    return nullptr;
}

std::shared_ptr<NEBBorealis> NEBBorealisFileSystem::take(std::function<void()> again) {
    auto client = getNextFreeBorealis();
    if (!client) {
        addCommandToQueue(std::move(again));
        return nullptr;
    }
    iIsLocked = true;
    return client;
}

std::shared_ptr<NEBStateMessage> NEBBorealisFileSystem::request(const std::string& selector, const NEBFilePtr& file,
                                                                const NEBFileReply& reply) {
    return std::make_shared<Request>(selector, sharedAs<NEBObject>(), reply, file);
}

void NEBBorealisFileSystem::exists(const NEBFilePtr& file, NEBFileReply reply) {
    auto client = take([=, this] { exists(file, reply); });
    if (!client) return;
    auto msg = request("exists", file, reply);
    if (file->get_isDirectory() && file->get_name().empty()) client->getDomain(iDomain, msg);
    else if (file->get_isDirectory()) client->getBucket(iDomain, file->get_name(), msg);
    else client->getFileMetadata(iDomain, bucketOf(*file), file->get_name(), msg);
}

void NEBBorealisFileSystem::getDirectory(const NEBFilePtr& directory, NEBFileReply reply) {
    auto client = take([=, this] { getDirectory(directory, reply); });
    if (!client) return;
    if (isRoot(*directory)) client->listDomainBuckets(iDomain, request("listDomainBuckets", directory, reply));
    else client->listBucketFiles(iDomain, directory->get_name(), request("listBucketFiles", directory, reply));
}

void NEBBorealisFileSystem::getRootDirectories(NEBFileReply reply) {
    auto client = take([=, this] { getRootDirectories(reply); });
    if (!client) return;
    client->listDomainBuckets(iDomain, request("listDomainBuckets", NEBFileSystem::getNewFileObject(), reply));
}

void NEBBorealisFileSystem::loadFile(const NEBFilePtr& file, NEBFileReply reply) {
    auto client = take([=, this] { loadFile(file, reply); });
    if (!client) return;
    auto msg = std::static_pointer_cast<Request>(request("loadfile", file, reply));
    msg->client = client;
    client->getFileMetadata(iDomain, bucketOf(*file), file->get_name(), msg,
                            {"metacomplete", "metaprogress", NEBBorealisStates::STATE_ERROR});
}

void NEBBorealisFileSystem::saveFile(const NEBFilePtr& file, NEBFileReply reply) {
    auto client = take([=, this] { saveFile(file, reply); });
    if (!client) return;
    if (bucketOf(*file).empty()) return sendErrorMsg(reply, -1, NEBLocale::getStringForKey(kCannotCreateFile), true);
    client->updateFile(iDomain, bucketOf(*file), file->get_name(), file->get_filedata(), {}, std::nullopt,
                       request("wrapmessage", file, reply));
}

void NEBBorealisFileSystem::deleteFile(const NEBFilePtr& file, NEBFileReply reply) {
    auto client = take([=, this] { deleteFile(file, reply); });
    if (!client) return;
    client->deleteFile(iDomain, bucketOf(*file), file->get_name(), request("wrapmessage", file, reply));
}

void NEBBorealisFileSystem::deleteDirectory(const NEBFilePtr& directory, bool withContents, NEBFileReply reply) {
    auto client = take([=, this] { deleteDirectory(directory, withContents, reply); });
    if (!client) return;
    client->deleteBucket(iDomain, directory->get_name(), request("wrapmessage", directory, reply));
}

void NEBBorealisFileSystem::moveToTrash(const NEBFilePtr& file, NEBFileReply reply) {
    auto client = take([=, this] { moveToTrash(file, reply); });
    if (!client) return;
    client->moveResource(iDomain, bucketOf(*file), file->get_name(), iDomain, cTrashBucket, file->get_name(),
                         request("wrapmessage", file, reply));
}

void NEBBorealisFileSystem::transfer(const char* key, const NEBFilePtr& source, NEBFilePtr destination,
                                     const NEBFileReply& reply, bool move) {
    auto client = take([=, this] { transfer(key, source, destination, reply, move); });
    if (!client) return;
    if (destination->get_isDirectory()) destination = destination->appendFile(source->get_name());
    auto theirs = destination ? destination->get_fileSystem() : nullptr;
    if (!destination || !theirs || theirs->get_name() != get_name())
        return sendErrorMsg(reply, -1, NEBLocale::getStringForKey(key), true);
    auto msg = request("wrapmessage", source, reply);
    if (move)
        client->moveResource(iDomain, bucketOf(*source), source->get_name(), iDomain, bucketOf(*destination),
                             destination->get_name(), msg);
    else
        client->copyResource(iDomain, bucketOf(*source), source->get_name(), iDomain, bucketOf(*destination),
                             destination->get_name(), msg);
}

void NEBBorealisFileSystem::moveFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply) {
    transfer(kCannotMove, source, destination, reply, true);
}

void NEBBorealisFileSystem::copyFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply) {
    transfer(kCannotCopy, source, destination, reply, false);
}

void NEBBorealisFileSystem::createDirectory(const NEBFilePtr& directory, NEBFileReply reply) {
    auto client = take([=, this] { createDirectory(directory, reply); });
    if (!client) return;
    if (directory->get_pathArray().size() > 1 || directory->get_name().empty())
        return sendErrorMsg(reply, -1, NEBLocale::getStringForKey(kCannotCreateDirectory), true);
    client->createBucket(iDomain, directory->get_name(), NEBBorealis::BUCKET_SERVICE_RELIABLE, {},
                         request("createDir", directory, reply));
}

void NEBBorealisFileSystem::uploadFile(const NEBFilePtr& file, const NEBBorealis_Metadata& metadata, NEBFileReply reply) {
    auto client = take([=, this] { uploadFile(file, metadata, reply); });
    if (!client) return;
    const std::string bucket = file->get_isDirectory() ? file->get_name() : bucketOf(*file);
    client->uploadFile(iDomain, bucket, "", metadata, request("wrapmessage", file, reply));
}

void NEBBorealisFileSystem::downloadFile(const NEBFilePtr& file, NEBFileReply reply) {
    auto client = take([=, this] { downloadFile(file, reply); });
    if (!client) return;
    client->downloadFile(iDomain, bucketOf(*file), file->get_name(), file->get_name(), request("wrapmessage", file, reply));
}

bool NEBBorealisFileSystem::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    auto msg = std::dynamic_pointer_cast<Request>(message);
    if (!msg) return NEBFileSystem::stateMessage(message);
    const std::string selector = msg->get_selector();
    const std::string state = msg->get_state();
    const NEBFileReply& reply = msg->reply;
    auto data = msg->get_data();
    const aeris::XML result = data["result"].asXML();
    if (state == NEBBorealisStates::STATE_PROGRESS) {
        sendProgressMsg(reply, data["bytesloaded"].asNumber(), data["bytestotal"].asNumber());
        return true;
    }
    const auto fail = [&] {
        std::string code = text(result, "code");
        code.erase(std::remove(code.begin(), code.end(), '"'), code.end());
        sendErrorMsg(reply, std::atoi(code.c_str()), text(result, "description"), false);
    };
    const bool done = state == NEBBorealisStates::STATE_COMPLETE || state == NEBBorealisStates::STATE_CREATED ||
                      state == NEBBorealisStates::STATE_DELETED || state == NEBBorealisStates::STATE_UPDATED ||
                      state == NEBBorealisStates::STATE_LOADED || state == NEBBorealisStates::STATE_SAVED;
    if (selector == "loadfile") {
        if (state == "metaprogress") return true;
        if (state == "metacomplete") {
            const auto responses = result.child("response");
            const aeris::XML holder = responses.length() ? responses[0] : result;
            const auto resources = holder.child("resource");
            if (resources.length()) {
                msg->file->set_creationDate(seconds(text(resources[0], "contents_created")));
                msg->file->set_modificationDate(seconds(text(resources[0], "contents_modified")));
            }
            auto client = std::exchange(msg->client, nullptr);
            client->getFile(iDomain, bucketOf(*msg->file), msg->file->get_name(), msg);
            return true;
        }
        if (state == NEBBorealisStates::STATE_COMPLETE || state == NEBBorealisStates::STATE_LOADED) {
            auto bytes = data["result"].asObject<aeris::ByteArray>();
            msg->file->set_filedata(bytes);
            msg->file->set_size(bytes ? static_cast<double>(bytes->length()) : 0);
            sendCompleteMsg(reply, false);
            return true;
        }
        fail();
        return true;
    }
    if (selector == "exists") {
        if (state == NEBBorealisStates::STATE_COMPLETE) {
            reply.message->get_data().set("exists", aeris::Value(true));
            sendCompleteMsg(reply, false);
        } else if (state == NEBBorealisStates::STATE_ERROR && text(result, "code") == "1003") {
            reply.message->get_data().set("exists", aeris::Value(false));
            sendCompleteMsg(reply, false);
        } else if (state == NEBBorealisStates::STATE_ERROR) {
            fail();
        }
        return true;
    }
    if (!done) {
        fail();
        return true;
    }
    if (selector == "listBucketFiles" || selector == "listDomainBuckets") {
        const bool files = selector == "listBucketFiles";
        aeris::Value list = aeris::Value::array();
        const auto responses = result.child("response");
        const aeris::XML holder = responses.length() ? responses[0] : result;
        const auto entries = holder.child(files ? "file" : "bucket");
        for (std::size_t i = 0; i < entries.length(); ++i) {
            const aeris::XML x = entries[i];
            const auto name = files ? nameUnder(text(x, "path"), text(x, "storage_bucket"))
                                    : nameUnder(text(x, "bucket_id"), text(x, "of_domain"));
            if (!name) continue;
            auto entry = files ? msg->file->appendFile(*name) : msg->file->appendDir(*name);
            if (!entry) continue;
            if (files) {
                entry->set_creationDate(seconds(text(x, "contents_created")));
                entry->set_modificationDate(seconds(text(x, "contents_modified")));
                entry->set_size(std::strtod(text(x, "contents_size").c_str(), nullptr));
            } else {
                entry->set_creationDate(seconds(text(x, "metadata_created")));
                entry->set_isDirectory(true);
            }
            entry->set_fileSystem(sharedAs<NEBFileSystem>());
            list.push(aeris::Value(std::static_pointer_cast<aeris::Object>(entry)));
        }
        reply.message->get_data().set("fileArray", list);
    } else if (selector == "createDir") {
        reply.message->get_data().set("file", aeris::Value(std::static_pointer_cast<aeris::Object>(msg->file)));
    }
    sendCompleteMsg(reply, false);
    return true;
}

}  // namespace neb
