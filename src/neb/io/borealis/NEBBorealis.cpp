/*
 * Turns storage and account operations into lists of named fields and hands them to the inherited
 * command sender. The public methods that take domain, bucket or file names first join them into
 * one id or path, then go on to send, directly or by way of index or twoPaths. Reading,
 * downloading and uploading a file skip send and use inherited transfer calls instead. A name that
 * cannot be joined ends the operation in refuse, which answers the requester's message without
 * issuing a command. The class adds no data members, so whatever successive calls share lives in
 * the base class.
 */
#include "neb/io/borealis/NEBBorealis.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/ByteArray.h"

namespace neb {

namespace {

// Whole numbers are written without a fraction because std::to_string(double) would add six
// decimals: 20.0 gives "20", while 2.5 gives "2.500000". The isfinite test has to come first,
// since infinity equals its own floor and cannot be converted to an integer.
std::string decimal(double v) {
    if (std::isfinite(v) && v == std::floor(v)) return std::to_string(static_cast<long long>(v));
    return std::to_string(v);
}

}  // namespace

// Both settings are inherited ones, made here so that they are in place before the first operation
// can be called.
NEBBorealis::NEBBorealis() {
    set_getTicketAPI(cGetTicket);
    set_server(serverSetting());
}

// {"a", "b", "c"} gives "a/b/c", while {"a", "b/c"} gives nothing. An empty part is not refused
// and still brings its separator, so {"a", ""} gives "a/"; uploadFile leaves an empty file name
// out of the list for that reason. An empty list gives an empty string, not nullopt.
std::optional<std::string> NEBBorealis::joinNames(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (p.find_first_of("/\\") != std::string::npos || p == "." || p == "..") return std::nullopt;
        // The first part is recognised by its address, not its text, so {"a", "a"} still becomes
        // "a/a". This works only while p is a reference into parts; with a copy the addresses
        // would never match.
        if (&p != &parts.front()) out += '/';
        out += p;
    }
    return out;
}

// Answers on the caller's own stack, so the requester can hear the error before the operation has
// returned. State and envelope are set before msg->send(), because the receiver reads them from
// the message. The message is used without a null test, so callers must pass one.
void NEBBorealis::refuse(const std::string& description, const NEBStateMessagePtr& msg, const States& s) {
    msg->set_state(s.error);
    msg->get_data().set("result", aeris::Value(errorEnvelope("-1", description)));
    msg->send();
}

// The common way out for operations that are plain commands. The entries already in `fields` are
// the operation's own and take precedence; metadata is merged behind them, and the call, flags and
// answer states are then passed on as one Command.
void NEBBorealis::send(const char* call, Fields fields, const Metadata& metadata, bool needTicket, bool ssl,
                       const NEBStateMessagePtr& msg, const States& s, std::shared_ptr<aeris::ByteArray> filedata) {
    if (metadata) {
        // Remembers how many entries belong to the operation before metadata is appended. With
        // fields {path} it is 1, and it stays 1 while the list grows, so metadata can be told from
        // the operation's own fields.
        const std::size_t fixed = fields.size();
        for (std::size_t i = 0; i < metadata->length(); ++i) {
            const aeris::XML element = (*metadata)[i];
            const std::string name = element.localName();
            // Elements without a name and those using a reserved name are dropped silently; the
            // operation still goes ahead with the rest.
            if (name.empty() || name == "auth_ticket" || name == "auth_ticket_nonce" || name == "Filedata") continue;
            // Only the first `fixed` entries are searched. The iterators are computed afresh for
            // each element, because emplace_back below may reallocate the vector and invalidate
            // earlier ones.
            const auto own = std::find_if(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(fixed),
                                          [&](const auto& f) { return f.first == name; });
            if (own != fields.begin() + static_cast<std::ptrdiff_t>(fixed)) continue;
            // The operation's own names are ruled out by now, so a match can only come from an
            // earlier metadata element. The last value wins but keeps the first one's position:
            // tag=a, size=1, tag=b is sent as tag=b, size=1.
            auto earlier = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
            if (earlier != fields.end()) earlier->second = element.toString();
            else fields.emplace_back(name, element.toString());
        }
    }
    Command command;
    command.url = call;
    command.fields = std::move(fields);
    command.filedata = std::move(filedata);
    command.needTicket = needTicket;
    command.ssl = ssl;
    sendBorealisStateCommand(std::move(command), msg, s.complete, s.progress, s.error);
}

// Declares `var` as the joined name and returns from the enclosing method when joining fails, so
// the code after it may dereference `var` without a test. It needs `msg` and `s` in scope and a
// method returning void. It expands to two statements, so it cannot be the unbraced body of an if.
#define NEB_BOREALIS_NAME(var, ...)                                         \
    const auto var = joinNames({__VA_ARGS__});                              \
    if (!var) return refuse("A name holds a path separator", msg, s);

// Domain "d" and bucket "b" are sent as bucket_id "d/b". The service level is one of the
// operation's own fields, so a metadata element named service_level is ignored.
void NEBBorealis::createBucket(const std::string& domain, const std::string& bucket, const std::string& serviceLevel,
                               const Metadata& metadata, const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(id, domain, bucket)
    send(cCreateBucket, {{"bucket_id", *id}, {"service_level", serviceLevel}}, metadata, true, false, msg, s);
}

void NEBBorealis::getBucket(const std::string& domain, const std::string& bucket, const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(id, domain, bucket)
    send(cGetBucket, {{"bucket_id", *id}}, {}, true, false, msg, s);
}

void NEBBorealis::deleteBucket(const std::string& domain, const std::string& bucket, const NEBStateMessagePtr& msg,
                               States s) {
    NEB_BOREALIS_NAME(id, domain, bucket)
    send(cDeleteBucket, {{"bucket_id", *id}}, {}, true, false, msg, s);
}

void NEBBorealis::updateBucket(const std::string& domain, const std::string& bucket, const std::string& serviceLevel,
                               const Metadata& metadata, const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(id, domain, bucket)
    send(cUpdateBucket, {{"bucket_id", *id}, {"service_level", serviceLevel}}, metadata, true, false, msg, s);
}

void NEBBorealis::listDomainBuckets(const std::string& domain, const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(d, domain)
    send(cListDomainBuckets, {{"domain", *d}}, {}, true, false, msg, s);
}

// The owner is the account ID held by the current authentication object, not an argument, and is
// sent as an empty string when there is none. Because it is set here, metadata cannot name another
// owner.
void NEBBorealis::createDomain(const std::string& domain, const Metadata& metadata, const NEBStateMessagePtr& msg,
                               States s) {
    NEB_BOREALIS_NAME(d, domain)
    send(cCreateDomain, {{"domain", *d}, {"owner", get_auth()->get_account_ID().value_or("")}}, metadata, true, false,
         msg, s);
}

void NEBBorealis::getDomain(const std::string& domain, const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(d, domain)
    send(cGetDomain, {{"domain", *d}}, {}, true, false, msg, s);
}

void NEBBorealis::deleteDomain(const std::string& domain, const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(d, domain)
    send(cDeleteDomain, {{"domain", *d}}, {}, true, false, msg, s);
}

void NEBBorealis::updateDomain(const std::string& domain, const Metadata& metadata, const NEBStateMessagePtr& msg,
                               States s) {
    NEB_BOREALIS_NAME(d, domain)
    send(cUpdateDomain, {{"domain", *d}, {"owner", get_auth()->get_account_ID().value_or("")}}, metadata, true, false,
         msg, s);
}

// Asks for no ticket, since the account that would obtain one does not exist yet, but does ask for
// SSL because the password is among the fields. The captcha id and phrase travel together: the id
// comes from an earlier generateCaptcha reply.
void NEBBorealis::createAccount(const std::string& email, const std::string& password, const std::string& firstName,
                                const std::string& lastName, bool emailOk, const Metadata& metadata,
                                const std::string& captchaId, const std::string& captchaPhrase,
                                const NEBStateMessagePtr& msg, States s) {
    send(cCreateAccount,
         {{"email", email}, {"password", password}, {"first_name", firstName}, {"last_name", lastName},
          {"email_ok", emailOk ? "true" : "false"}, {"captcha_id", captchaId}, {"captcha_phrase", captchaPhrase}},
         metadata, false, true, msg, s);
}

// The email is a field value and not part of a joined path, so it does not go through joinNames.
void NEBBorealis::getAccount(const std::string& email, const NEBStateMessagePtr& msg, States s) {
    send(cGetAccount, {{"email", email}}, {}, true, true, msg, s);
}

void NEBBorealis::deleteAccount(const std::string& email, const NEBStateMessagePtr& msg, States s) {
    send(cDeleteAccount, {{"email", email}}, {}, true, true, msg, s);
}

void NEBBorealis::reverifyAccount(const std::string& email, const NEBStateMessagePtr& msg, States s) {
    send(cReverifyAccount, {{"email", email}}, {}, true, false, msg, s);
}

// An argument that is set but empty is sent as an empty value, which differs from leaving it
// unset. Only the arguments present count as the operation's own in send, so a metadata element
// named first_name is taken when firstName is unset and ignored otherwise.
void NEBBorealis::updateAccount(const std::optional<std::string>& email, const std::optional<std::string>& password,
                                const std::optional<std::string>& firstName, const std::optional<std::string>& lastName,
                                std::optional<bool> emailOk, const Metadata& metadata, const NEBStateMessagePtr& msg,
                                States s) {
    Fields fields;
    if (email) fields.emplace_back("email", *email);
    if (password) fields.emplace_back("password", *password);
    if (firstName) fields.emplace_back("first_name", *firstName);
    if (lastName) fields.emplace_back("last_name", *lastName);
    if (emailOk) fields.emplace_back("email_ok", *emailOk ? "true" : "false");
    send(cUpdateAccount, std::move(fields), metadata, true, true, msg, s);
}

// Shared body of createIndex and updateIndex, which differ only in the call name. Names are
// checked before criteria, so when both are bad the requester hears about the name.
void NEBBorealis::index(const char* call, const std::string& domain, const std::string& bucket,
                        const std::string& indexId, const Metadata& criteria, const NEBStateMessagePtr& msg,
                        const States& s) {
    NEB_BOREALIS_NAME(id, domain, bucket)
    if (!criteria || criteria->length() == 0) return refuse("No search criteria specified", msg, s);
    std::string searchOn;
    // Packs the criteria into one string in element order: <color>red</color><size>big</size>
    // becomes "color:red,size:big". The comma goes before every element but the first, so none
    // trails.
    for (std::size_t i = 0; i < criteria->length(); ++i)
        searchOn += (i ? "," : "") + (*criteria)[i].localName() + ":" + (*criteria)[i].toString();
    // The criteria are already inside search_on, so no metadata is passed; otherwise each
    // criterion would be sent a second time as a separate field.
    send(call, {{"index_id", indexId}, {"in_bucket", *id}, {"search_on", searchOn}}, {}, true, false, msg, s);
}

void NEBBorealis::createIndex(const std::string& domain, const std::string& bucket, const std::string& indexId,
                              const Metadata& criteria, const NEBStateMessagePtr& msg, States s) {
    index(cCreateIndex, domain, bucket, indexId, criteria, msg, s);
}

void NEBBorealis::updateIndex(const std::string& domain, const std::string& bucket, const std::string& indexId,
                              const Metadata& criteria, const NEBStateMessagePtr& msg, States s) {
    index(cUpdateIndex, domain, bucket, indexId, criteria, msg, s);
}

void NEBBorealis::getIndex(const std::string& indexId, const NEBStateMessagePtr& msg, States s) {
    send(cGetIndex, {{"index_id", indexId}}, {}, true, false, msg, s);
}

void NEBBorealis::deleteIndex(const std::string& indexId, const NEBStateMessagePtr& msg, States s) {
    send(cDeleteIndex, {{"index_id", indexId}}, {}, true, false, msg, s);
}

void NEBBorealis::listDomainIndexes(const std::string& domain, const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(d, domain)
    send(cListDomainIndexes, {{"domain", *d}}, {}, true, false, msg, s);
}

// A null `data` is replaced by an empty array, so the command carries file data even for an empty
// file. updateFile passes a null pointer on unchanged.
void NEBBorealis::createFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                             const std::shared_ptr<aeris::ByteArray>& data, const Metadata& metadata,
                             const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(path, domain, bucket, fileName)
    send(cCreateFile, {{"path", *path}}, metadata, true, false, msg, s,
         data ? data : std::make_shared<aeris::ByteArray>());
}

void NEBBorealis::deleteFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                             const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(path, domain, bucket, fileName)
    send(cDeleteFile, {{"path", *path}}, {}, true, false, msg, s);
}

void NEBBorealis::updateFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                             const std::shared_ptr<aeris::ByteArray>& data, const Metadata& metadata,
                             const std::optional<std::string>& contentType, const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(path, domain, bucket, fileName)
    Fields fields = {{"path", *path}};
    // Added before send, so it counts as the operation's own field and a content_type element in
    // the metadata cannot override it. When it is unset, such an element is sent.
    if (contentType) fields.emplace_back("content_type", *contentType);
    send(cUpdateFile, std::move(fields), metadata, true, false, msg, s, data);
}

// Takes the inherited transfer call instead of send, with the three states handed over one by one;
// no field list or metadata is involved.
void NEBBorealis::getFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                          const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(path, domain, bucket, fileName)
    getBorealisStateFile(*path, msg, s.complete, s.progress, s.error);
}

void NEBBorealis::downloadFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                               const std::string& localFileName, const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(path, domain, bucket, fileName)
    downloadBorealisStateFile(*path, localFileName, msg, s.complete, s.progress, s.error);
}

// The macro is not used because the number of parts varies: an empty fileName gives "d/b", a file
// name "f" gives "d/b/f".
void NEBBorealis::uploadFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                             const Metadata& metadata, const NEBStateMessagePtr& msg, States s) {
    const auto path = fileName.empty() ? joinNames({domain, bucket}) : joinNames({domain, bucket, fileName});
    if (!path) return refuse("A name holds a path separator", msg, s);
    std::vector<std::pair<std::string, std::string>> fields;
    if (metadata)
        for (std::size_t i = 0; i < metadata->length(); ++i)
            fields.emplace_back((*metadata)[i].localName(), (*metadata)[i].toString());
    uploadBorealisStateFile(*path, fields, msg, s.complete, s.progress, s.error);
}

void NEBBorealis::getFileMetadata(const std::string& domain, const std::string& bucket, const std::string& fileName,
                                  const NEBStateMessagePtr& msg, States s) {
    NEB_BOREALIS_NAME(path, domain, bucket, fileName)
    send(cGetFileMetadata, {{"path", *path}}, {}, true, false, msg, s);
}

// Shared by the operations that read one resource and write another. Both paths are joined before
// either is tested, so two bad names still produce a single answer. The `extra` fields follow src
// and dest and count as the operation's own.
void NEBBorealis::twoPaths(const char* call, const std::vector<std::string>& src, const std::vector<std::string>& dest,
                           Fields extra, const NEBStateMessagePtr& msg, const States& s) {
    const auto from = joinNames(src);
    const auto to = joinNames(dest);
    if (!from || !to) return refuse("A name holds a path separator", msg, s);
    Fields fields = {{"src", *from}, {"dest", *to}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    send(call, std::move(fields), {}, true, false, msg, s);
}

void NEBBorealis::moveResource(const std::string& srcDomain, const std::string& srcBucket, const std::string& srcFile,
                               const std::string& destDomain, const std::string& destBucket, const std::string& destFile,
                               const NEBStateMessagePtr& msg, States s) {
    twoPaths(cMoveResource, {srcDomain, srcBucket, srcFile}, {destDomain, destBucket, destFile}, {}, msg, s);
}

void NEBBorealis::copyResource(const std::string& srcDomain, const std::string& srcBucket, const std::string& srcFile,
                               const std::string& destDomain, const std::string& destBucket, const std::string& destFile,
                               const NEBStateMessagePtr& msg, States s) {
    twoPaths(cCopyResource, {srcDomain, srcBucket, srcFile}, {destDomain, destBucket, destFile}, {}, msg, s);
}

void NEBBorealis::listBucketFiles(const std::string& domain, const std::string& bucket, const NEBStateMessagePtr& msg,
                                  States s) {
    NEB_BOREALIS_NAME(id, domain, bucket)
    send(cListBucketFiles, {{"bucket_id", *id}}, {}, true, false, msg, s);
}

// The criteria take the metadata route here, so each becomes a field of its own, unlike in index.
// One named index_id, return_as or sort_direction is dropped in favour of the argument.
void NEBBorealis::searchFiles(const std::string& indexId, const Metadata& criteria, const std::string& returnAs,
                              const std::string& sortDirection, double pageSize, double pageNumber,
                              const NEBStateMessagePtr& msg, States s) {
    Fields fields = {{"index_id", indexId}, {"return_as", returnAs}, {"sort_direction", sortDirection}};
    // A page size of 0 means no paging fields at all, and pageNumber is then ignored. Size 20 and
    // number 2 are sent as "20" and "2".
    if (pageSize != 0) {
        fields.emplace_back("page_size", decimal(pageSize));
        fields.emplace_back("page_number", decimal(pageNumber));
    }
    send(cSearchFiles, std::move(fields), criteria, true, false, msg, s);
}

// The limit is sent as decimal text, for example max_dim "128", next to the two paths.
void NEBBorealis::makeThumbnail(const std::string& srcDomain, const std::string& srcBucket, const std::string& srcFile,
                                const std::string& destDomain, const std::string& destBucket,
                                const std::string& destFile, std::uint32_t maxDim, const NEBStateMessagePtr& msg,
                                States s) {
    twoPaths(cMakeThumbnail, {srcDomain, srcBucket, srcFile}, {destDomain, destBucket, destFile},
             {{"max_dim", std::to_string(maxDim)}}, msg, s);
}

void NEBBorealis::resizeImage(const std::string& srcDomain, const std::string& srcBucket, const std::string& srcFile,
                              const std::string& destDomain, const std::string& destBucket, const std::string& destFile,
                              std::uint32_t x, std::uint32_t y, const NEBStateMessagePtr& msg, States s) {
    twoPaths(cResizeImage, {srcDomain, srcBucket, srcFile}, {destDomain, destBucket, destFile},
             {{"x", std::to_string(x)}, {"y", std::to_string(y)}}, msg, s);
}

// Needs neither ticket nor SSL, so it can run before there is an account; the account creation
// dialog starts with it.
void NEBBorealis::generateCaptcha(const NEBStateMessagePtr& msg, States s) {
    send(cGenerateCaptcha, {}, {}, false, false, msg, s);
}

void NEBBorealis::generateUUID(const NEBStateMessagePtr& msg, States s) { send(cUUIDGeneration, {}, {}, false, false, msg, s); }

#undef NEB_BOREALIS_NAME

}  // namespace neb
