#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/MainLoop.h"
#include "neb/filesystem/NEBFtpReply.h"

namespace aeris {
class Socket;
class Event;
}  // namespace aeris

namespace neb {

// Where and as whom an FTP connection logs in. The account travels in clear: plain FTP
// has no encryption. The password is never logged or shown.
struct NEBFtpSettings {
    std::string host;
    int port = 21;
    std::string login;
    std::string password;
    // Milliseconds one step (a reply, a data connection) may take.
    double timeout = 30000;
};

// One login session with an FTP server: a control connection and, for listings and
// transfers, a passive-mode data connection to the same host the control connection
// reaches (the address a PASV reply names is not followed, only its port).
//
// Operations run one at a time and log in first when needed (USER, PASS only when
// asked for, FEAT, TYPE I). Each calls its callback exactly once, on a later turn.
// A transfer completes only when the server has confirmed it and the data connection
// has ended. A reply of another kind than the command expects, a time-out, or a
// dropped connection ends the operation with an error and the session with it.
class NEBFtpConnection : public std::enable_shared_from_this<NEBFtpConnection> {
public:
    struct Result {
        bool ok = false;
        // The server's reply code, or -1 for an error found here (time-out, socket).
        int code = -1;
        // The reply's last line, or what went wrong.
        std::string text;
        // A listing's text or a file's bytes; for stat the facts line.
        std::string data;
        double size = 0;
    };
    using Done = std::function<void(const Result&)>;

    explicit NEBFtpConnection(NEBFtpSettings settings);
    ~NEBFtpConnection();

    bool busy() const { return static_cast<bool>(iDone); }
    bool loggedIn() const { return iLoggedIn; }
    // Whether the server offers MLST/MLSD (known after login).
    bool hasMLST() const { return iHasMLST; }

    // Logs in (the other operations do so themselves).
    void login(Done done);
    // The folder's listing: MLSD when offered, else LIST.
    void list(const std::string& path, Done done);
    void retrieve(const std::string& path, Done done);
    void store(const std::string& path, std::string bytes, Done done);
    // SIZE: size set from a 213 reply.
    void size(const std::string& path, Done done);
    // MLST when offered (data: the facts line), else SIZE; a missing entry is an error
    // with the server's code (550).
    void stat(const std::string& path, Done done);
    // A command without data that must answer 2xx (MKD, RMD, DELE, CWD).
    void simple(const std::string& word, const std::string& argument, Done done);
    // Ends the session; a running operation ends with an error.
    void close();
    // The account of the next login; a session already logged in keeps its own.
    void setAccount(const std::string& login, const std::string& password) {
        iSettings.login = login;
        iSettings.password = password;
    }

private:
    using ReplyHandler = std::function<void(const NEBFtpReply&)>;
    enum class Transfer { NONE, DOWNLOAD, UPLOAD };

    void start(Done done, std::function<void()> work);
    void ensureLogin(std::function<void()> then);
    void send(const std::string& word, const std::string& argument, ReplyHandler onReply);
    void expect(int low, int high, const std::function<void(const NEBFtpReply&)>& then, const NEBFtpReply& reply);
    // The error a reply other than the expected one stands for (-1 for a positive one).
    static Result refusal(const NEBFtpReply& reply);
    void finish(Result result);
    void fail(int code, const std::string& text);
    void armTimer();
    void onControlData();
    void onDataBytes();
    void runTransfer(const std::string& word, const std::string& path, Transfer kind, std::string upload,
                     std::function<void(Result&)> complete);
    void maybeCompleteTransfer();
    void dropSockets();

    NEBFtpSettings iSettings;
    std::shared_ptr<aeris::Socket> iControl;
    std::shared_ptr<aeris::Socket> iData;
    NEBFtpReplyReader iReader;
    ReplyHandler iOnReply;
    ReplyHandler iOnPreliminary;
    Done iDone;
    aeris::MainLoop::TaskId iTimer = 0;
    bool iLoggedIn = false;
    bool iHasMLST = false;

    // The running transfer: the join of the data connection's end and the final reply.
    Transfer iTransfer = Transfer::NONE;
    std::string iTransferBytes;
    std::string iUpload;
    bool iDataEnded = false;
    std::optional<NEBFtpReply> iFinalReply;
    std::function<void(Result&)> iTransferComplete;
};

// The port of a 227 reply ("... (h1,h2,h3,h4,p1,p2)"), or nullopt.
std::optional<int> ftpPassivePort(const std::string& replyLine);

}  // namespace neb
