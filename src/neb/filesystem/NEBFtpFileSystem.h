#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/filesystem/NEBFileSystem.h"
#include "neb/filesystem/NEBFtpConnection.h"

namespace neb {

// The files of one FTP server, reached over a pool of `threadCount` connections in
// passive mode. A framework path is the id followed by the server's path. Built from
// "<ftpFileSystem serverURL="ftp://host:port/" .../>"; the account comes from
// setAccountInfo or from the account dialog (plain FTP: it travels in clear, and is
// never logged or stored here).
//
// An operation without an account waits for the account dialog (one dialog asks for
// every operation waiting meanwhile): accepted with a login and a password, they start;
// refused or left empty, each is answered its error state, -1 "Authentification
// invalid !". A login refused by the server (530) forgets the account: that operation
// gets the error, the next one asks again.
//
// exists, getDirectory, loadFile, saveFile, deleteFile and createDirectory run on a
// free connection, or wait in the queue until one is free. A server that closes a
// connection with 421 gets the operation once more on a fresh login. Listing entries
// whose names could leave the folder are skipped, and so are machine-readable entries
// that are neither files nor folders.
//
// saveFile and loadFile send progress ("bytesloaded", "bytestotal") about once a
// megabyte; a saved file replaces the old one only when it arrived whole (see
// NEBFtpConnection). A loaded file gets its size and, when the server tells it, its date.
// createDirectory of a folder that exists already completes.
class NEBFtpFileSystem : public NEBFileSystem {
public:
    NEBFtpFileSystem();
    ~NEBFtpFileSystem() override;

    void readXML() override;

    // "ftp://host:port/": the port is kept, 21 when none is given.
    std::string get_serverURL() const;
    void set_serverURL(const std::string& url);
    const std::string& get_server() const { return iServer; }
    std::uint32_t get_port() const { return iPort; }
    // Seconds each step may take (0: the connections' default of 30).
    void set_timeout(double seconds) override;
    // A new pool of that many connections; the old one's sessions end.
    void set_threadCount(double count) override;
    bool hasFreeThreads() const override;
    void setAccountInfo(const std::string& login, const std::string& password) override;
    void cancel() override;
    // The account dialog's answer ("accountDialog").
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    void exists(const NEBFilePtr& file, NEBFileReply reply) override;
    void getDirectory(const NEBFilePtr& directory, NEBFileReply reply) override;
    void loadFile(const NEBFilePtr& file, NEBFileReply reply) override;
    // loadFile into the local file `destination`, streamed and put in place only whole
    // (NEBFtpConnection::retrieveToFile): the file object gets its size and date, not
    // its bytes.
    void loadFileTo(const NEBFilePtr& file, const std::string& destination, NEBFileReply reply);
    void saveFile(const NEBFilePtr& file, NEBFileReply reply) override;
    void deleteFile(const NEBFilePtr& file, NEBFileReply reply) override;
    void createDirectory(const NEBFilePtr& directory, NEBFileReply reply) override;

    // The server's path of a file object.
    std::string remotePath(const NEBFile& file) const;

    std::string className() const override { return "NEBFtpFileSystem"; }

private:
    using Operation = std::function<void(NEBFtpConnection&, NEBFtpConnection::Done)>;
    using Finish = std::function<void(const NEBFtpConnection::Result&)>;
    // Runs `operation` on a free connection (queued with `again` when none is free);
    // 421 retries once; `finish` answers the requester.
    void runOnConnection(const std::function<void()>& again, const NEBFileReply& reply, Operation operation,
                         Finish finish, bool retried = false);
    void rebuildPool();
    void askForAccount();
    // Idle connections are replaced (their sessions may belong to another account);
    // busy ones log in with the new account next time.
    void giveAccountToPool();
    NEBFtpSettings settings() const;

    std::string iServer;
    std::uint32_t iPort = 21;
    std::vector<std::shared_ptr<NEBFtpConnection>> iFtpArray;
    struct AwaitingAccount {
        std::function<void()> again;
        NEBFileReply reply;
    };
    std::vector<AwaitingAccount> iAwaitingAccount;
    bool iAccountDialogOpen = false;
};

}  // namespace neb
