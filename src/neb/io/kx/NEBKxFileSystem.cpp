#include "neb/io/kx/NEBKxFileSystem.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "aeris/core/ByteArray.h"
#include "aeris/core/XMLList.h"
#include "neb/composite/NEBAuthDialog.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/io/borealis/NEBBorealis.h"
#include "neb/io/borealis/NEBBorealisAuth.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

namespace {

constexpr const char* kCannotMap = "$$$/KxFileSystem/Error/Cannot map path to Kx schema !=Cannot map path to Kx schema !";
constexpr const char* kError = "$$$/KxFileSystem/Error/Error!=Error!";
constexpr const char* kInvalid = "$$$/KxFileSystem/Error/Authentification invalid !=Authentification invalid !";
constexpr const char* kTitle = "$$$/KXFileSystem/AuthDialog/Authentification=Autentification";
constexpr const char* kPrompt = "$$$/KXFileSystem/AuthDialog/Please enter Kx account info:=Please enter Kx account info:";
constexpr const char* kSorry =
    "$$$/KXFileSystem/AuthDialog/Sorry the login or password is invalid !:=Sorry the login or password is invalid !";
constexpr const char* kLastUpload = "$$ggggLastUpload$$";

NEBKxFileSystem::DialogOpener& dialogOpener() {
    static NEBKxFileSystem::DialogOpener opener;
    return opener;
}

std::string text(const aeris::XML& parent, const char* name) {
    if (!parent) return "";
    const auto list = parent.child(name);
    return list.length() ? list[0].toString() : "";
}

// The reply's elements sit in its response (or directly in the result).
aeris::XMLList entries(const aeris::XML& result, const char* name) {
    if (!result) return {};
    const auto responses = result.child("response");
    return (responses.length() ? responses[0] : result).child(name);
}

double seconds(const std::string& value) {
    return static_cast<double>(static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10))) * 1000;
}

std::string get(const NEBFile& file, const char* key) {
    const aeris::Value v = file.get_data()[key];
    return v.stringOr();
}
bool present(const NEBFile& file, const char* key) { return file.get_data()[key].isString(); }
void put(NEBFile& file, const char* key, const std::string& value) { file.get_data().set(key, aeris::Value(value)); }
void drop(NEBFile& file, const char* key) { file.get_data().set(key, aeris::Value::null()); }

// Where a listed element lives: its bucket "domain/bucket" and its one plain name there.
struct Place {
    std::string domain, bucket, name;
};
std::optional<Place> placeOf(const aeris::XML& x) {
    const std::string storage = text(x, "storage_bucket");
    const std::string path = text(x, "path");
    const auto slash = storage.find('/');
    if (slash == std::string::npos || slash == 0 || storage.find('/', slash + 1) != std::string::npos) return std::nullopt;
    if (path.size() <= storage.size() + 1 || path.compare(0, storage.size(), storage) != 0 || path[storage.size()] != '/')
        return std::nullopt;
    Place p{storage.substr(0, slash), storage.substr(slash + 1), path.substr(storage.size() + 1)};
    if (!NEBBorealis::joinNames({p.domain, p.bucket, p.name})) return std::nullopt;
    return p;
}

std::string padded(double value, std::size_t width) {
    std::string s = std::to_string(static_cast<long long>(value));
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

}  // namespace

// The message a client answers on: the requester's reply, the file, the client that
// carries follow-up requests, and an album's image list while it is built.
class NEBKxFileSystem::Request : public NEBStateMessage {
public:
    Request(const std::string& selector, const NEBObjectPtr& target, NEBFileReply r, NEBFilePtr f)
        : NEBStateMessage(selector, target), reply(std::move(r)), file(std::move(f)) {}
    NEBFileReply reply;
    NEBFilePtr file;
    std::shared_ptr<NEBBorealis> client;
    std::vector<NEBFilePtr> images;
    std::size_t index = 0;
};

void NEBKxFileSystem::setDialogOpener(DialogOpener opener) { dialogOpener() = std::move(opener); }

NEBKxFileSystem::NEBKxFileSystem() {
    iHasDirectories = true;
    iReadOnly = true;
    set_threadCount(1);
}

std::shared_ptr<NEBBorealis> NEBKxFileSystem::newClient() const {
    auto client = NEBObject::create<NEBBorealis>();
    if (iTimeout != 0) client->set_timeout(static_cast<std::uint32_t>(iTimeout * 1000));
    if (!iServerURL.empty()) client->set_server(iServerURL);
    if (iSharedAuth) client->set_auth(iSharedAuth);
    return client;
}

void NEBKxFileSystem::set_threadCount(double count) {
    NEBFileSystem::set_threadCount(count);
    // The account query needs a client, and so does every operation.
    if (iThreadCount == 0) iThreadCount = 1;
    iBorealisArray.clear();
    for (std::uint32_t i = 0; i < iThreadCount; ++i) iBorealisArray.push_back(newClient());
}

void NEBKxFileSystem::set_timeout(double secondsValue) {
    NEBFileSystem::set_timeout(secondsValue);
    for (auto& c : iBorealisArray) c->set_timeout(static_cast<std::uint32_t>(secondsValue * 1000));
}

void NEBKxFileSystem::set_serverURL(const std::string& url) {
    iServerURL = url;
    for (auto& c : iBorealisArray) c->set_server(url);
}

void NEBKxFileSystem::readXML() {
    // Credentials never come from a resource: the element's "auth" is not taken.
    iReadingXML = true;
    NEBFileSystem::readXML();
    iReadingXML = false;
    iAuth = {};
    if (auto v = iXML ? iXML.attributeIfPresent("serverURL") : std::nullopt) set_serverURL(*v);
    iReadOnly = true;
}

void NEBKxFileSystem::setAccountInfo(const std::string& login, const std::string& password) {
    if (iReadingXML) return;
    NEBFileSystem::setAccountInfo(login, password);
    // One record for the whole pool, so one ticket serves every client.
    iSharedAuth = std::make_shared<NEBBorealisAuth>();
    iSharedAuth->setAccountInfo(login, password);
    for (auto& c : iBorealisArray) c->set_auth(iSharedAuth);
    iDomain.clear();
    queryAccount();
}

void NEBKxFileSystem::deleteAccountInfo() {
    NEBFileSystem::deleteAccountInfo();
    if (iSharedAuth) iSharedAuth->deleteAccountInfo();
    iSharedAuth = nullptr;
    iDomain.clear();
}

void NEBKxFileSystem::queryAccount() {
    iAccountQuery = true;
    // The operations wait for the domain; with every client busy a client of its own asks.
    std::shared_ptr<NEBBorealis> client;
    for (const auto& c : iBorealisArray)
        if (!c->get_isLocked()) client = c;
    if (!client) client = iAccountClient = newClient();
    client->getAccount(iAuth.iLogin, std::make_shared<NEBStateMessage>("getAccount", sharedAs<NEBObject>(), "None"));
}

void NEBKxFileSystem::openDialog(const std::string& textKey) {
    if (iDialogOpen) return;
    iDialogOpen = true;
    auto message = std::make_shared<NEBStateMessage>("accountDialog", sharedAs<NEBObject>(), "None");
    message->get_data().set("wasBusy", aeris::Value(false));
    auto app = NEBApplicationInterface::get_instance();
    if (app && app->get_busyCount() > 0) {
        app->endBusy();
        message->get_data().set("wasBusy", aeris::Value(true));
    }
    const std::string login = textKey == kSorry ? iAuth.iLogin : "";
    if (dialogOpener())
        dialogOpener()(message, NEBLocale::getStringForKey(kTitle), NEBLocale::getStringForKey(textKey), login);
    else
        NEBAuthDialog::run(message, NEBLocale::getStringForKey(kTitle), NEBLocale::getStringForKey(textKey), login, "");
}

std::shared_ptr<NEBBorealis> NEBKxFileSystem::getNextFreeBorealis() {
    if (!iAuth.iHasAccountInfo) {
        openDialog(kPrompt);
        return nullptr;
    }
    if (get_signingIn()) return nullptr;
    for (const auto& c : iBorealisArray)
        if (!c->get_isLocked()) return c;
    return nullptr;
}

std::shared_ptr<NEBBorealis> NEBKxFileSystem::take(const NEBFileReply& reply, std::function<void()> again) {
    auto client = getNextFreeBorealis();
    if (!client) {
        iWaiting.push_back({std::move(again), reply});
        // The base queue runs ours in step, one entry per waiting operation.
        addCommandToQueue([this] {
            if (iWaiting.empty()) return;
            auto run = std::move(iWaiting.front().run);
            iWaiting.pop_front();
            run();
        });
        return nullptr;
    }
    iIsLocked = true;
    return client;
}

std::shared_ptr<NEBKxFileSystem::Request> NEBKxFileSystem::request(const std::string& selector, const NEBFilePtr& file,
                                                                   const NEBFileReply& reply,
                                                                   const std::shared_ptr<NEBBorealis>& client) {
    auto msg = std::make_shared<Request>(selector, sharedAs<NEBObject>(), reply, file);
    msg->client = client;
    return msg;
}

// --- file objects ------------------------------------------------------------------------

NEBFilePtr NEBKxFileSystem::getNewFileObject() {
    auto file = NEBFileSystem::getNewFileObject();
    if (!iDefaultBucket.empty()) file->set_pathname(fromNativePath("/" + iDefaultBucket));
    put(*file, "internalName", "");
    put(*file, "internalDomain", iDomain);
    put(*file, "internalBucket", iDefaultBucket);
    return file;
}

NEBFilePtr NEBKxFileSystem::appendDir(const NEBFile& directory, const std::string& name) {
    auto entry = NEBFileSystem::appendDir(directory, name);
    entry->get_data().set("internalDomain", directory.get_data()["internalDomain"]);
    entry->get_data().set("internalBucket", directory.get_data()["internalBucket"]);
    return entry;
}

NEBFilePtr NEBKxFileSystem::appendFile(const NEBFile& directory, const std::string& name) {
    auto entry = NEBFileSystem::appendFile(directory, name);
    entry->get_data().set("internalDomain", directory.get_data()["internalDomain"]);
    entry->get_data().set("internalBucket", directory.get_data()["internalBucket"]);
    return entry;
}

NEBFilePtr NEBKxFileSystem::cloneFile(const NEBFile& file) {
    auto copy = NEBFileSystem::cloneFile(file);
    for (const char* key : {"internalDomain", "internalBucket", "internalName"}) copy->get_data().set(key, file.get_data()[key]);
    return copy;
}

NEBFilePtr NEBKxFileSystem::getParent(const NEBFile& file) {
    auto parent = NEBFileSystem::getParent(file);
    drop(*parent, "internalDomain");
    drop(*parent, "internalBucket");
    const auto path = parent->get_pathArray();
    if (path.size() >= 3 && path[1] == cPublicGalleries) {
        parent->get_data().set("internalDomain", file.get_data()["internalDomain"]);
        put(*parent, "internalBucket", cKxMyGallery);
    }
    checkInternalStructure(*parent);
    return parent;
}

aeris::XML NEBKxFileSystem::serialize(const NEBFile& file) {
    auto element = NEBFileSystem::serialize(file);
    for (const char* key : {"internalName", "internalDomain", "internalBucket"}) {
        auto child = aeris::XML::element(key);
        child.appendText(get(file, key));
        element.appendChild(child);
    }
    return element;
}

NEBFilePtr NEBKxFileSystem::deserialize(const aeris::XML& element) {
    auto file = NEBFileSystem::deserialize(element);
    if (!file) return nullptr;
    for (const char* key : {"internalName", "internalDomain", "internalBucket"}) put(*file, key, text(element, key));
    return file;
}

bool NEBKxFileSystem::checkInternalStructure(NEBFile& file) {
    if (!get(file, "internalDomain").empty()) return true;
    const auto path = file.get_pathArray();
    if (file.get_isDirectory() && path.size() == 1) {
        const std::string name = file.get_name();
        const std::pair<const char*, const char*> mapped[] = {
            {cMyAssets, cKxMyAssets}, {cMyGallery, cKxMyGallery}, {cMyOriginalAssets, cKxMyOriginalAssets}};
        if (name.empty()) put(file, "internalDomain", iDomain);
        else if (name == cPublicGalleries) put(file, "internalDomain", cKxDomain);
        for (const auto& [folder, bucket] : mapped)
            if (name == folder) {
                put(file, "internalDomain", iDomain);
                put(file, "internalBucket", bucket);
            }
        return true;
    }
    if (file.get_isDirectory()) {
        if (path.size() > 1 && path[1] == cMyGallery) {
            put(file, "internalDomain", iDomain);
            put(file, "internalBucket", cKxMyGallery);
            return true;
        }
        if (path.size() > 1 && path.size() < 4 && path[1] == cPublicGalleries) {
            put(file, "internalDomain", cKxDomain);
            return true;
        }
        return false;
    }
    return present(file, "internalDomain") && present(file, "internalBucket") && present(file, "internalName");
}

// --- operations --------------------------------------------------------------------------

void NEBKxFileSystem::exists(const NEBFilePtr& file, NEBFileReply reply) {
    if (!checkInternalStructure(*file)) return sendErrorMsg(reply, -1, NEBLocale::getStringForKey(kCannotMap), false);
    auto client = take(reply, [=, this] { exists(file, reply); });
    if (!client) return;
    auto msg = request("exists", file, reply, client);
    const std::string domain = get(*file, "internalDomain"), bucket = get(*file, "internalBucket");
    if (file->get_isDirectory() && bucket.empty()) client->getDomain(domain, msg);
    else if (file->get_isDirectory()) client->getBucket(domain, bucket, msg);
    else client->getFileMetadata(domain, bucket, get(*file, "internalName"), msg);
}

void NEBKxFileSystem::loadFile(const NEBFilePtr& file, NEBFileReply reply) {
    if (!checkInternalStructure(*file)) return sendErrorMsg(reply, -1, NEBLocale::getStringForKey(kCannotMap), false);
    auto client = take(reply, [=, this] { loadFile(file, reply); });
    if (!client) return;
    client->getFileMetadata(get(*file, "internalDomain"), get(*file, "internalBucket"), get(*file, "internalName"),
                            request("loadfile", file, reply, client),
                            {"metacomplete", "metaprogress", NEBBorealisStates::STATE_ERROR});
}

void NEBKxFileSystem::downloadFile(const NEBFilePtr& file, NEBFileReply reply) {
    auto client = take(reply, [=, this] { downloadFile(file, reply); });
    if (!client) return;
    iBucket = get(*file, "internalBucket");
    const std::string name = get(*file, "internalName");
    client->downloadFile(get(*file, "internalDomain"), iBucket, name, name, request("wrapmessage", file, reply, client));
}

void NEBKxFileSystem::getRootDirectories(NEBFileReply reply) {
    auto client = take(reply, [=, this] { getRootDirectories(reply); });
    if (!client) return;
    auto root = NEBFileSystem::getNewFileObject();
    put(*root, "internalDomain", iDomain);
    client->listDomainBuckets(iDomain, request("listDomainBuckets", root, reply, client));
}

void NEBKxFileSystem::getDirectory(const NEBFilePtr& dir, NEBFileReply reply) {
    if (!checkInternalStructure(*dir)) return sendErrorMsg(reply, -1, NEBLocale::getStringForKey(kCannotMap), false);
    auto client = take(reply, [=, this] { getDirectory(dir, reply); });
    if (!client) return;
    const auto pa = dir->get_pathArray();
    const std::string name = dir->get_name();
    const std::string domain = get(*dir, "internalDomain"), bucket = get(*dir, "internalBucket");
    const auto publicProfiles = aeris::XML::parse("<c><meta_public>true</meta_public></c>").elements();
    using B = NEBBorealis;
    if (pa.size() == 1 && name.empty()) {
        client->listDomainBuckets(domain, request("listDomainBuckets", dir, reply, client));
    } else if (pa.size() == 1 && name == cPublicGalleries) {
        client->searchFiles(domain + "/profiles-alphabetical", publicProfiles, B::SEARCH_RETURN_AS_META,
                            B::SEARCH_SORT_ORDER_ASCENDING, 1, 0, request("listPublicGalleriesIndex", dir, reply, client));
    } else if (pa.size() == 1) {
        client->listBucketFiles(domain, bucket, request("listBucketFiles", dir, reply, client));
    } else if (pa.size() == 2 && pa[1] == cPublicGalleries) {
        const double from = std::strtod(name.substr(0, name.find('-')).c_str(), nullptr);
        client->searchFiles(domain + "/profiles-alphabetical", publicProfiles, B::SEARCH_RETURN_AS_META,
                            B::SEARCH_SORT_ORDER_ASCENDING, 100, std::floor(from / 100),
                            request("listPublicGalleries", dir, reply, client));
    } else if (pa.size() == 3 && pa[1] == cPublicGalleries) {
        // The owner is the profile's domain without its five-character prefix, placed as text.
        auto criteria = aeris::XML::parse("<c><meta_empty_album>false</meta_empty_album><owner/></c>");
        criteria.elements()[1].appendText(domain.size() > 5 ? domain.substr(5) : "");
        client->searchFiles(std::string(cKxDomain) + "/galleries-alphabetical_owner", criteria.elements(),
                            B::SEARCH_RETURN_AS_META, B::SEARCH_SORT_ORDER_ASCENDING, 0, 0,
                            request("listOwnerGallery", dir, reply, client));
    } else if (get(*dir, "internalName").empty()) {
        client->listBucketFiles(domain, bucket, request("listGallerie", dir, reply, client),
                                {"LIST_COMPLETE", NEBBorealisStates::STATE_PROGRESS, NEBBorealisStates::STATE_ERROR});
    } else {
        client->getFile(domain, bucket, get(*dir, "internalName"), request("listGallerie", dir, reply, client),
                        {"GETUIDS_COMPLETE", NEBBorealisStates::STATE_PROGRESS, NEBBorealisStates::STATE_ERROR});
    }
}

// --- replies -----------------------------------------------------------------------------

void NEBKxFileSystem::failWaiting() {
    std::deque<Waiting> waiting;
    waiting.swap(iWaiting);
    iCommandQueue.clear();
    for (auto& w : waiting) sendErrorMsg(w.reply, -1, NEBLocale::getStringForKey(kInvalid), false);
}

void NEBKxFileSystem::dialogAnswered(const std::shared_ptr<NEBStateMessage>& message) {
    iDialogOpen = false;
    auto data = message->get_data();
    if (data["wasBusy"].isBool() && data["wasBusy"].asBool())
        if (auto app = NEBApplicationInterface::get_instance()) app->startBusy();
    if (message->get_state() == NEBDialog::RESPONSE_OK) {
        const std::string login = data["login"].asString(), password = data["password"].asString();
        // The entries go no further than the account record.
        data.set("login", aeris::Value::null());
        data.set("password", aeris::Value::null());
        setAccountInfo(login, password);
        return;
    }
    // The account goes first, so that a requester asking again from its answer is asked to sign in.
    deleteAccountInfo();
    failWaiting();
}

bool NEBKxFileSystem::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string selector = message->get_selector();
    const std::string state = message->get_state();
    if (selector == "accountDialog") {
        dialogAnswered(message);
        return false;
    }
    if (selector == "getAccount") {
        if (state == NEBBorealisStates::STATE_PROGRESS) return true;
        iAccountQuery = false;
        iAccountClient = nullptr;
        const aeris::XML result = message->get_data()["result"].asXML();
        const std::string domain = text(entries(result, "account").length() ? entries(result, "account")[0] : aeris::XML(),
                                        "home_domain");
        if (state == NEBBorealisStates::STATE_COMPLETE && !domain.empty()) {
            iDomain = domain;
            for (std::size_t i = 0; i < iBorealisArray.size(); ++i) runNextCommandFromQueue();
        } else {
            openDialog(kSorry);
        }
        return true;
    }
    auto msg = std::dynamic_pointer_cast<Request>(message);
    if (!msg) return NEBFileSystem::stateMessage(message);
    const NEBFileReply& reply = msg->reply;
    auto data = msg->get_data();
    const aeris::XML result = data["result"].asXML();
    const auto fail = [&] {
        sendErrorMsg(reply, std::atoi(text(result, "code").c_str()), text(result, "description"), false);
    };
    const auto complete = [&](const std::vector<NEBFilePtr>& list) {
        aeris::Value array = aeris::Value::array();
        for (const auto& f : list) array.push(aeris::Value(std::static_pointer_cast<aeris::Object>(f)));
        reply.message->get_data().set("fileArray", array);
        sendCompleteMsg(reply, false);
    };
    if (state == NEBBorealisStates::STATE_PROGRESS) {
        sendProgressMsg(reply, data["bytesloaded"].asNumber(), data["bytestotal"].asNumber());
        return true;
    }
    if (state == "metaprogress") return true;
    const bool ok = state == NEBBorealisStates::STATE_COMPLETE;
    const NEBFilePtr& folder = msg->file;

    if (selector == "exists") {
        if (ok || (state == NEBBorealisStates::STATE_ERROR && text(result, "code") == "1003")) {
            reply.message->get_data().set("exists", aeris::Value(ok));
            sendCompleteMsg(reply, false);
        } else {
            fail();
        }
        return true;
    }
    if (selector == "wrapmessage") {
        const bool done = ok || state == NEBBorealisStates::STATE_CREATED || state == NEBBorealisStates::STATE_DELETED ||
                          state == NEBBorealisStates::STATE_LOADED || state == NEBBorealisStates::STATE_SAVED ||
                          state == NEBBorealisStates::STATE_UPDATED;
        if (done) sendCompleteMsg(reply, false);
        else fail();
        return true;
    }
    if (selector == "loadfile") {
        if (state == "metacomplete") {
            const auto resources = entries(result, "resource");
            if (resources.length()) {
                folder->set_creationDate(std::strtod(text(resources[0], "contents_created").c_str(), nullptr) * 1000);
                folder->set_modificationDate(std::strtod(text(resources[0], "contents_modified").c_str(), nullptr) * 1000);
            }
            auto client = msg->client;
            client->getFile(get(*folder, "internalDomain"), get(*folder, "internalBucket"), get(*folder, "internalName"), msg);
        } else if (ok || state == NEBBorealisStates::STATE_LOADED) {
            auto bytes = data["result"].asObject<aeris::ByteArray>();
            folder->set_filedata(bytes);
            folder->set_size(bytes ? static_cast<double>(bytes->length()) : 0);
            sendCompleteMsg(reply, false);
        } else {
            fail();
        }
        return true;
    }
    if (selector == "listGallerie") {
        stateGallery(msg);
        return true;
    }
    if (!ok) {
        fail();
        return selector != "listPublicGalleriesIndex";
    }
    std::vector<NEBFilePtr> list;
    if (selector == "listDomainBuckets") {
        const std::pair<const char*, const char*> folders[] = {
            {cKxMyAssets, cMyAssets}, {cKxMyGallery, cMyGallery}, {cKxMyOriginalAssets, cMyOriginalAssets}};
        const auto buckets = entries(result, "bucket");
        for (std::size_t i = 0; i < buckets.length(); ++i) {
            const aeris::XML x = buckets[i];
            const std::string id = text(x, "bucket_id"), of = text(x, "of_domain");
            // Only buckets of the listed domain.
            if (of.empty() || of != get(*folder, "internalDomain") || id.rfind(of + "/", 0) != 0) continue;
            const std::string name = id.substr(of.size() + 1);
            for (const auto& [bucket, shown] : folders) {
                if (name != bucket) continue;
                auto entry = appendDir(*folder, shown);
                put(*entry, "internalName", "");
                put(*entry, "internalDomain", of);
                put(*entry, "internalBucket", name);
                entry->get_data().set("internalMetadata", aeris::Value(x));
                entry->set_creationDate(seconds(text(x, "metadata_created")));
                entry->set_modificationDate(seconds(text(x, "metadata_modified")));
                list.push_back(entry);
            }
        }
        auto pub = appendDir(*folder, cPublicGalleries);
        put(*pub, "internalName", "");
        put(*pub, "internalDomain", cKxDomain);
        put(*pub, "internalBucket", "galleries");
        list.push_back(pub);
        complete(list);
        return true;
    }
    if (selector == "listPublicGalleriesIndex") {
        const auto total = result ? result.attributeIfPresent("total_count") : std::nullopt;
        char* end = nullptr;
        const double count = total ? std::strtod(total->c_str(), &end) : 0;
        // A count that is no whole number, or claims more folders than are made, is refused.
        const double pages = std::ceil(count / 100);
        if (!total || total->empty() || *end != '\0' || !(count >= 0) || count != std::floor(count) ||
            pages > cMaxRangeFolders) {
            sendErrorMsg(reply, -1, NEBLocale::getStringForKey(kError), false);
            return false;
        }
        for (double i = 0; i < pages; ++i) {
            auto range = appendDir(*folder, padded(i * 100, total->size()) + "-" + padded(i * 100 + 99, total->size()));
            put(*range, "internalName", "");
            list.push_back(range);
        }
        complete(list);
        return false;
    }
    // Bucket, profile and album listings: one entry per element that lies where it says.
    const bool albums = get(*folder, "internalBucket") == cKxMyGallery && selector == "listBucketFiles";
    const auto files = entries(result, "file");
    for (std::size_t i = 0; i < files.length(); ++i) {
        const aeris::XML x = files[i];
        const auto place = placeOf(x);
        if (!place) continue;
        NEBFilePtr entry;
        if (selector == "listBucketFiles") {
            // Only what lies in the listed bucket.
            if (place->domain != get(*folder, "internalDomain") || place->bucket != get(*folder, "internalBucket")) continue;
            if (albums) {
                const std::string title = text(x, "meta_title");
                entry = appendDir(*folder, title == kLastUpload ? "LastUpload" : title);
            } else {
                const std::string shown = text(x, "meta_name");
                entry = appendFile(*folder, shown.empty() ? place->name : shown);
            }
        } else if (selector == "listPublicGalleries") {
            entry = appendDir(*folder, text(x, "meta_kx_personal_domain"));
        } else if (selector == "listOwnerGallery") {
            entry = appendDir(*folder, text(x, "meta_title"));
        } else {
            return false;
        }
        if (!isSafeEntryName(entry->get_name())) continue;
        put(*entry, "internalName", place->name);
        put(*entry, "internalDomain", place->domain);
        put(*entry, "internalBucket", selector == "listPublicGalleries" ? std::string(cKxMyGallery) : place->bucket);
        entry->get_data().set("internalMetadata", aeris::Value(x));
        entry->set_creationDate(seconds(text(x, "contents_created")));
        entry->set_modificationDate(seconds(text(x, "contents_modified")));
        entry->set_size(std::strtod(text(x, "contents_size").c_str(), nullptr));
        entry->set_fileSystem(sharedAs<NEBFileSystem>());
        list.push_back(entry);
    }
    complete(list);
    return true;
}

void NEBKxFileSystem::stateGallery(const std::shared_ptr<Request>& msg) {
    const std::string state = msg->get_state();
    auto data = msg->get_data();
    const aeris::XML result = data["result"].asXML();
    const NEBFilePtr& album = msg->file;
    const NEBFileReply& reply = msg->reply;
    const auto fail = [&] {
        sendErrorMsg(reply, std::atoi(text(result, "code").c_str()), text(result, "description"), false);
    };
    const auto complete = [&] {
        aeris::Value array = aeris::Value::array();
        for (const auto& f : msg->images) array.push(aeris::Value(std::static_pointer_cast<aeris::Object>(f)));
        reply.message->get_data().set("fileArray", array);
        sendCompleteMsg(reply, false);
    };
    const auto describe = [&](NEBFile& entry, const aeris::XML& x) {
        const std::string shown = text(x, "meta_name");
        if (!shown.empty() && isSafeEntryName(shown)) entry.set_name(shown);
        entry.get_data().set("internalMetadata", aeris::Value(x));
        entry.set_creationDate(seconds(text(x, "metadata_created")));
        entry.set_modificationDate(seconds(text(x, "metadata_modified")));
        entry.set_size(std::strtod(text(x, "contents_size").c_str(), nullptr));
    };
    const auto askMetadata = [&] {
        const NEBFilePtr& next = msg->images[msg->index];
        msg->client->getFileMetadata(get(*next, "internalDomain"), cKxMyAssets, get(*next, "internalName"), msg,
                                     {"GET_IMAGEMETA", NEBBorealisStates::STATE_PROGRESS, NEBBorealisStates::STATE_ERROR});
    };
    if (state == "LIST_COMPLETE") {
        const auto files = entries(result, "file");
        for (std::size_t i = 0; i < files.length(); ++i) {
            if (text(files[i], "meta_title") != album->get_name()) continue;
            if (auto place = placeOf(files[i])) put(*album, "internalName", place->name);
            break;
        }
        msg->client->getFile(get(*album, "internalDomain"), get(*album, "internalBucket"), get(*album, "internalName"), msg,
                             {"GETUIDS_COMPLETE", NEBBorealisStates::STATE_PROGRESS, NEBBorealisStates::STATE_ERROR});
    } else if (state == "GETUIDS_COMPLETE") {
        auto bytes = data["result"].asObject<aeris::ByteArray>();
        const std::string content = bytes ? bytes->toString() : "";
        std::vector<std::string> pieces;
        for (std::size_t start = 0;;) {
            const auto space = content.find(' ', start);
            pieces.push_back(content.substr(start, space == std::string::npos ? std::string::npos : space - start));
            if (space == std::string::npos) break;
            start = space + 1;
        }
        msg->images.clear();
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            std::string id;
            for (char c : pieces[i])
                if (c != '\r' && c != '\n' && c != '\t' && c != ' ') id += c;
            // Ids name objects of the assets bucket: one plain name each.
            if (!isSafeEntryName(id) || !NEBBorealis::joinNames({id})) continue;
            auto entry = appendFile(*album, id);
            put(*entry, "internalName", id);
            put(*entry, "internalDomain", get(*album, "internalDomain"));
            put(*entry, "internalBucket", cKxMyAssets);
            entry->set_fileSystem(sharedAs<NEBFileSystem>());
            msg->images.push_back(entry);
        }
        if (get(*album, "internalDomain") == iDomain && !iDomain.empty()) {
            msg->client->listBucketFiles(iDomain, cKxMyAssets, msg);
        } else if (!msg->images.empty()) {
            msg->index = 0;
            askMetadata();
        } else {
            complete();
        }
    } else if (state == "GET_IMAGEMETA") {
        const auto resources = entries(result, "resource");
        if (resources.length()) describe(*msg->images[msg->index], resources[0]);
        if (++msg->index < msg->images.size()) askMetadata();
        else complete();
    } else if (state == NEBBorealisStates::STATE_COMPLETE) {
        // The user's own album: details from one listing of the assets bucket; images it
        // does not hold are left out.
        const auto files = entries(result, "file");
        std::vector<NEBFilePtr> kept;
        for (const auto& entry : msg->images) {
            const std::string key = get(*entry, "internalDomain") + "/" + get(*entry, "internalBucket") + "/" +
                                    get(*entry, "internalName");
            for (std::size_t i = 0; i < files.length(); ++i) {
                if (text(files[i], "path") != key) continue;
                describe(*entry, files[i]);
                kept.push_back(entry);
                break;
            }
        }
        msg->images = std::move(kept);
        complete();
    } else {
        fail();
    }
}

}  // namespace neb
