#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "neb/filesystem/NEBFileSystem.h"

namespace neb {

class NEBBorealis;
class NEBBorealisAuth;

// The photo service as a read-only file system: the root holds "my-gallery" (albums and
// their images), "my-assets", "my-originalassets" and "public-galleries" (range folders of
// 100 profiles, each profile's albums, their images). Every file object keeps where it
// lives on the storage service in its data: internalDomain, internalBucket, internalName
// and the listing element as internalMetadata.
//
// Without an account every waiting operation shares one sign-in dialog; a confirmed
// sign-in asks the service for the home domain and then runs the queue, a cancelled one
// fails it. Credentials never come from the element ("auth" is ignored) and never travel
// in a reply. Entries are kept only when the server's path lies in the bucket it names
// and ends in one plain name.
class NEBKxFileSystem : public NEBFileSystem {
public:
    static constexpr const char* cTrashBucket = "trash";
    static constexpr const char* cKxDomain = "orvane-kx";
    static constexpr const char* cPublicGalleries = "public-galleries";
    static constexpr const char* cMyGallery = "my-gallery";
    static constexpr const char* cKxMyGallery = "orvane-kx-galleries";
    static constexpr const char* cMyAssets = "my-assets";
    static constexpr const char* cKxMyAssets = "orvane-kx-assets";
    static constexpr const char* cMyOriginalAssets = "my-originalassets";
    static constexpr const char* cKxMyOriginalAssets = "orvane-kx-originalAssets";
    // More range folders than this are not made, whatever count the service claims.
    static constexpr double cMaxRangeFolders = 1000;

    // Opens the sign-in dialog (NEBAuthDialog::run unless replaced, e.g. by a test).
    using DialogOpener = std::function<void(const NEBStateMessagePtr& message, const std::string& title,
                                            const std::string& text, const std::string& login)>;
    static void setDialogOpener(DialogOpener opener);

    NEBKxFileSystem();

    void readXML() override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;
    void set_timeout(double seconds) override;
    void set_threadCount(double count) override;
    // Stores the account and asks for its home domain; operations wait until it is known.
    void setAccountInfo(const std::string& login, const std::string& password) override;
    void deleteAccountInfo() override;

    NEBFilePtr getNewFileObject() override;
    NEBFilePtr cloneFile(const NEBFile& file) override;
    NEBFilePtr getParent(const NEBFile& file) override;
    NEBFilePtr appendDir(const NEBFile& directory, const std::string& name) override;
    NEBFilePtr appendFile(const NEBFile& directory, const std::string& name) override;
    aeris::XML serialize(const NEBFile& file) override;
    NEBFilePtr deserialize(const aeris::XML& element) override;
    // Without an account this asks for one (one dialog for everyone waiting).
    bool hasFreeThreads() const override { return const_cast<NEBKxFileSystem*>(this)->getNextFreeBorealis() != nullptr; }

    void exists(const NEBFilePtr& file, NEBFileReply reply) override;
    void getDirectory(const NEBFilePtr& directory, NEBFileReply reply) override;
    void getRootDirectories(NEBFileReply reply) override;
    void loadFile(const NEBFilePtr& file, NEBFileReply reply) override;
    // The file to a place the user picks, offered under its name in the bucket.
    void downloadFile(const NEBFilePtr& file, NEBFileReply reply);

    const std::string& get_serverURL() const { return iServerURL; }
    void set_serverURL(const std::string& url);
    const std::string& get_defaultBucket() const { return iDefaultBucket; }
    void set_defaultBucket(const std::string& bucket) { iDefaultBucket = bucket; }
    const std::string& get_domain() const { return iDomain; }
    void set_domain(const std::string& domain) { iDomain = domain; }
    const std::vector<std::shared_ptr<NEBBorealis>>& get_clients() const { return iBorealisArray; }
    // A free client, or null: without an account (or while signing in) it opens the
    // sign-in dialog unless one is already open.
    std::shared_ptr<NEBBorealis> getNextFreeBorealis();
    // Fills in the internal values a folder's path tells; false when it tells nothing.
    bool checkInternalStructure(NEBFile& file);
    bool get_signingIn() const { return iDialogOpen || iAccountQuery; }

    std::string className() const override { return "NEBKxFileSystem"; }

private:
    class Request;
    struct Waiting {
        std::function<void()> run;
        NEBFileReply reply;
    };
    std::shared_ptr<NEBBorealis> take(const NEBFileReply& reply, std::function<void()> again);
    std::shared_ptr<Request> request(const std::string& selector, const NEBFilePtr& file, const NEBFileReply& reply,
                                     const std::shared_ptr<NEBBorealis>& client);
    std::shared_ptr<NEBBorealis> newClient() const;
    void openDialog(const std::string& textKey);
    void queryAccount();
    void dialogAnswered(const std::shared_ptr<NEBStateMessage>& message);
    void failWaiting();
    void stateGallery(const std::shared_ptr<Request>& msg);

    std::vector<std::shared_ptr<NEBBorealis>> iBorealisArray;
    std::shared_ptr<NEBBorealisAuth> iSharedAuth;
    std::shared_ptr<NEBBorealis> iAccountClient;
    std::deque<Waiting> iWaiting;
    std::string iBucket;
    std::string iDomain;
    std::string iDefaultBucket;
    std::string iServerURL;
    bool iDialogOpen = false;
    bool iAccountQuery = false;
    bool iReadingXML = false;
};

}  // namespace neb
