#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/ByteArray.h"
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
    // Milliseconds one step (a reply, a data connection, a piece of a transfer) may take.
    double timeout = 30000;
    // Milliseconds a logged-in session may stay unused before it says "quit" to the server.
    double idleTime = 10000;
    // A folder listing longer than this is refused: an endless one must not fill memory.
    std::size_t listingLimit = std::size_t{64} << 20;
};

// One login session with an FTP server: a control connection and, for listings and
// transfers, a passive-mode data connection to the same host the control connection
// reaches (the address a PASV reply names is not followed, only its port).
//
// Operations run one at a time and log in first when needed (USER, PASS only when
// asked for, FEAT, TYPE I). Each calls its callback exactly once, on a later turn.
// A transfer completes only when the server has confirmed it and the data connection
// has ended. A reply of another kind than the command expects, a time-out, or a
// dropped connection ends the operation with an error and the session with it; a
// transfer the server refuses ends only the operation. A session left unused for
// `idleTime` sends "quit" and is not used again; what the server answers to it (221, or
// the 421 of a server that closes idle sessions itself) ends the session and reaches no
// one, and the next operation logs in afresh.
//
// Transfers stream: the data connection's worker fills a download's byte array or local
// file itself; an upload is handed to the data connection piece by piece, never more
// than `kUploadWindow` bytes ahead of what the connection has sent. The time-out counts from the last progress, so a slow transfer
// runs as long as it moves. An upload goes to a hidden temporary name beside the target
// and is renamed over it only when complete, so a failed one leaves the old file as it
// was; a server that refuses the temporary name or the rename gets the file directly.
class NEBFtpConnection : public std::enable_shared_from_this<NEBFtpConnection> {
public:
    struct Result {
        bool ok = false;
        // The server's reply code, or -1 for an error found here (time-out, socket).
        int code = -1;
        // The reply's last line, or what went wrong.
        std::string text;
        // A listing's text; for stat the facts line.
        std::string data;
        double size = 0;
        // A downloaded file's bytes (none when it went into a local file).
        std::shared_ptr<aeris::ByteArray> bytes;
        // The listing is in the machine-readable form (MLSD).
        bool machineReadable = false;
        // A downloaded file's modification time (ms since 1970 UTC) when the server told
        // it, else NaN.
        double modified = std::numeric_limits<double>::quiet_NaN();
    };
    using Done = std::function<void(const Result&)>;
    // Bytes moved so far and the total (0 when unknown).
    using Progress = std::function<void(double loaded, double total)>;

    static constexpr std::size_t kUploadPiece = 64 * 1024;
    static constexpr std::size_t kUploadWindow = 4 << 20;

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
    // SIZE (for the progress total), RETR, then MDTM for the date.
    void retrieve(const std::string& path, Done done, Progress progress = {});
    // The same into the local file `destination`, written as the bytes arrive (by the
    // data connection's worker, in large blocks: the file is never held in memory). They
    // go to a hidden temporary beside it that takes the destination's name, keeping the
    // mode of a file it replaces and the server's date, only when the whole file is
    // confirmed; any failure removes it and leaves the destination as it was. A
    // destination that cannot be written fails before the server is asked anything.
    // size: the bytes written.
    void retrieveToFile(const std::string& path, const std::string& destination, Done done, Progress progress = {});
    // The bytes are read as they are sent: they must not change until the answer.
    void store(const std::string& path, std::shared_ptr<const aeris::ByteArray> bytes, Done done,
               Progress progress = {});
    void store(const std::string& path, std::string bytes, Done done) {
        store(path, std::make_shared<aeris::ByteArray>(std::string_view(bytes)), std::move(done));
    }
    // Upload bytes handed to the data connection that it has not sent yet.
    std::size_t uploadQueued() const;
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
    enum class Transfer { NONE, LISTING, DOWNLOAD, UPLOAD };
    using TransferEnd = std::function<void(Result)>;

    void start(Done done, std::function<void()> work);
    void ensureLogin(std::function<void()> then);
    void send(const std::string& word, const std::string& argument, ReplyHandler onReply);
    void expect(int low, int high, const std::function<void(const NEBFtpReply&)>& then, const NEBFtpReply& reply);
    // The error a reply other than the expected one stands for (-1 for a positive one).
    static Result refusal(const NEBFtpReply& reply);
    void finish(Result result);
    void armIdleTimer();
    void cancelIdleTimer();
    void onIdle();
    void fail(int code, const std::string& text);
    void armTimer();
    void onControlData();
    void onDataBytes();
    // Fails the transfer with the data connection's own write error, if it met one.
    bool failOnReceiveError(const aeris::Socket& data);
    // `end` gets the completed transfer or the server's refusal; other failures end the
    // operation by themselves.
    void runTransfer(const std::string& word, const std::string& argument, Transfer kind, TransferEnd end);
    void maybeCompleteTransfer();
    void pumpUpload();
    void reportProgress(double loaded);
    void storeDirectly(const std::string& path);
    void retrieveNow(const std::string& path, Progress progress);
    // Ends a download into a file: put in place when `result` is a success (which it
    // stops being when that fails), else removed.
    void settleFile(Result& result);
    void dropData();
    void dropSockets();

    NEBFtpSettings iSettings;
    std::shared_ptr<aeris::Socket> iControl;
    std::shared_ptr<aeris::Socket> iData;
    NEBFtpReplyReader iReader;
    ReplyHandler iOnReply;
    ReplyHandler iOnPreliminary;
    Done iDone;
    aeris::MainLoop::TaskId iTimer = 0;
    aeris::MainLoop::TaskId iIdleTimer = 0;
    bool iLoggedIn = false;
    bool iHasMLST = false;
    // The server refused "LIST -a" or an upload's temporary name or rename: not asked again.
    bool iPlainList = false;
    bool iNoRename = false;

    // The running transfer: the join of the data connection's end and the final reply.
    Transfer iTransfer = Transfer::NONE;
    std::string iTransferText;
    std::shared_ptr<aeris::ByteArray> iDownload;
    // A download into a file: the temporary the data connection writes, and its target.
    int iFileFd = -1;
    std::string iFileTemporary;
    std::string iFileDestination;
    std::shared_ptr<const aeris::ByteArray> iUpload;
    std::size_t iUploadAt = 0;
    bool iUploadStarted = false;
    bool iUploadEnded = false;
    bool iDataEnded = false;
    std::optional<NEBFtpReply> iFinalReply;
    TransferEnd iTransferEnd;
    Progress iProgress;
    double iProgressTotal = 0;
    double iProgressReported = 0;
};

// The port of a 227 reply ("... (h1,h2,h3,h4,p1,p2)"), or nullopt.
std::optional<int> ftpPassivePort(const std::string& replyLine);

}  // namespace neb
