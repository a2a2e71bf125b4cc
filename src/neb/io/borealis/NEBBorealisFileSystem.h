#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/XMLList.h"
#include "neb/filesystem/NEBFileSystem.h"

namespace neb {

class NEBBorealis;
using NEBBorealis_Metadata = std::optional<aeris::XMLList>;

// The buckets of one domain of the cloud storage service as a file system: the root
// holds the buckets, each bucket its files. Operations run on a pool of API clients
// (threadCount); with none free they wait in the queue and each answer starts the next.
// Server, client id and account come from settings or the setters, never from the
// element ("auth" is ignored). Listed entries are kept only when the server's path
// starts with the listed bucket (or domain) and what follows is one plain name.
class NEBBorealisFileSystem : public NEBFileSystem {
public:
    static constexpr const char* cTrashBucket = "trash";

    NEBBorealisFileSystem();

    void readXML() override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;
    void set_timeout(double seconds) override;
    void set_threadCount(double count) override;
    void setAccountInfo(const std::string& login, const std::string& password) override;
    void deleteAccountInfo() override;
    NEBFilePtr getNewFileObject() override;
    bool hasFreeThreads() const override { return getNextFreeBorealis() != nullptr; }

    const std::string& get_serverURL() const { return iServerURL; }
    void set_serverURL(const std::string& url);
    const std::string& get_defaultBucket() const { return iDefaultBucket; }
    void set_defaultBucket(const std::string& bucket) { iDefaultBucket = bucket; }
    const std::string& get_domain() const { return iDomain; }
    void set_domain(const std::string& domain) { iDomain = domain; }
    const std::string& get_client_id() const { return iClient_id; }
    void set_client_id(const std::string& id);
    const std::vector<std::shared_ptr<NEBBorealis>>& get_clients() const { return iBorealisArray; }
    std::shared_ptr<NEBBorealis> getNextFreeBorealis() const;

    void exists(const NEBFilePtr& file, NEBFileReply reply) override;
    void getDirectory(const NEBFilePtr& directory, NEBFileReply reply) override;
    void getRootDirectories(NEBFileReply reply) override;
    // The metadata's dates, then the bytes: no progress until the bytes come.
    void loadFile(const NEBFilePtr& file, NEBFileReply reply) override;
    void saveFile(const NEBFilePtr& file, NEBFileReply reply) override;
    void deleteFile(const NEBFilePtr& file, NEBFileReply reply) override;
    void deleteDirectory(const NEBFilePtr& directory, bool withContents, NEBFileReply reply) override;
    void moveToTrash(const NEBFilePtr& file, NEBFileReply reply) override;
    void moveFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply) override;
    void copyFile(const NEBFilePtr& source, const NEBFilePtr& destination, NEBFileReply reply) override;
    void createDirectory(const NEBFilePtr& directory, NEBFileReply reply) override;
    // A file the user picks, into the bucket of `file` (a bucket directory, or a file in one).
    void uploadFile(const NEBFilePtr& file, const NEBBorealis_Metadata& metadata, NEBFileReply reply);
    // The file to a place the user picks, offered under its own name.
    void downloadFile(const NEBFilePtr& file, NEBFileReply reply);

    std::string className() const override { return "NEBBorealisFileSystem"; }

private:
    class Request;
    // A free client, or null after queueing `again`; takes the busy flag.
    std::shared_ptr<NEBBorealis> take(std::function<void()> again);
    std::shared_ptr<NEBStateMessage> request(const std::string& selector, const NEBFilePtr& file, const NEBFileReply& reply);
    void configure(NEBBorealis& client) const;
    void transfer(const char* key, const NEBFilePtr& source, NEBFilePtr destination, const NEBFileReply& reply, bool move);

    std::vector<std::shared_ptr<NEBBorealis>> iBorealisArray;
    std::string iDomain;
    std::string iDefaultBucket;
    std::string iServerURL;
    std::string iClient_id;
};

}  // namespace neb
