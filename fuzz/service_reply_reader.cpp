// The online services' replies as their clients take them, on arbitrary bytes: the first
// byte picks the service and the request the reply answers (a listing, a search, a sign-in,
// a photo list, an album list...), the rest is the reply's body, delivered with status 200.
// No client may crash on it, and a listing it hands on names each file by one entry name.
// fuzz-max-len: 1048576
// fuzz-link: media_dropbox media_skyvault media_bor media_flickr media_facebook
// fuzz-cover: media/dropbox/QKDropboxFilesystem.cpp media/skyvault/QKSkyvaultFilesystem.cpp
// fuzz-cover: media/bor/QKBorClient.cpp media/flickr/QKFlickrClient.cpp media/facebook/QKFacebookClient.cpp

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "media/bor/QKBorClient.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "media/facebook/QKFacebookClient.h"
#include "media/flickr/QKFlickrClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/resource/NEBLocale.h"

namespace fs = std::filesystem;

namespace {

// The requester: keeps the data of the answers it is sent.
class Requester : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        ++answers;
        data = message->get_data();
        return true;
    }
    int answers = 0;
    aeris::Value data;
};

struct Request {
    int service;  // 0 Dropbox, 1 Sky Vault, 2 the photo catalogue, 3 Flickr, 4 Facebook
    const char* selector;
};
// Not "jumpToWeb": its answer opens the system's browser.
constexpr Request kRequests[] = {
    {0, "getDirectory"}, {0, "getRootDirectories"}, {0, "exists"},       {0, "login"},
    {1, "getDirectory"}, {1, "search"},             {1, "getMetadata"},  {1, "nativeLogin"},
    {1, "refreshToken"}, {1, "loadQuotas"},         {2, "getCatalogs"},  {2, "getAssets"},
    {3, "getList"},      {3, "getToken"},           {4, "getAlbums"},    {4, "getAlbum"},
    {4, "getUser"},      {4, "getComments"},        {4, "pictureLikes"}, {4, "uploadPhoto"},
};

const fs::path& workFolder() {
    static const fs::path folder = [] {
        char name[] = "/tmp/lumora-fuzz-services-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        ::setenv("HOME", name, 1);
        aeris::File::setApplicationStoragePath(fs::path(name) / "storage");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(workFolder(), ignored);
        });
        return fs::path(name);
    }();
    return folder;
}

std::shared_ptr<neb::NEBHTTPDelegate> clientOf(int service) {
    switch (service) {
        case 0:
            return neb::NEBObject::createWithXML<media::QKDropboxFilesystem>(
                aeris::XML::parse("<qkdropboxfilesystem id=\"dropbox\" name=\"Dropbox\"/>"));
        case 1: return neb::NEBObject::create<media::QKSkyvaultFilesystem>();
        case 2: return media::QKBorClient::shared();
        case 3: return media::QKFlickrClient::shared();
        default: return media::QKFacebookClient::shared();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        workFolder();
        static aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
        neb::NEBObject::create<neb::NEBLocale>();
        return true;
    }();
    (void)ready;
    if (size == 0 || size > (1u << 20)) return 0;
    const Request& request = kRequests[data[0] % std::size(kRequests)];
    auto requester = neb::NEBObject::create<Requester>();
    auto message = std::make_shared<neb::NEBStateMessage>(request.selector, requester);
    message->set_data(aeris::Value::map());
    auto method = std::make_shared<neb::NEBHTTPMethod>("https://service.invalid/reply");
    method->set_httpStatus(200);
    method->dataMap().set("selector", request.selector);
    method->dataMap().set("msg", aeris::Value(std::static_pointer_cast<aeris::Object>(message)));
    // One client of each service for the whole run, as the program holds them.
    static std::shared_ptr<neb::NEBHTTPDelegate> clients[5];
    auto& client = clients[request.service];
    if (!client) client = clientOf(request.service);
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    client->onHTTPClientComplete(method, neb::NEBHTTPMethod::DATAFORMAT_TEXT, aeris::Value(body),
                                 static_cast<std::uint32_t>(body.size()));
    aeris::MainLoop::instance()->advance(100);
    // A Dropbox listing's files are named by single entries of their folder.
    const aeris::Value files = requester->data.isMap() ? requester->data["fileArray"] : aeris::Value();
    for (std::size_t i = 0; request.service == 0 && files.isArray() && i < files.size(); ++i) {
        auto file = files[i].asObject<neb::NEBFile>();
        if (!file || !neb::isSafeEntryName(file->get_name())) std::abort();
    }
    return 0;
}
