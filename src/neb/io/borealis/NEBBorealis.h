/*
 * Declares the client through which the rest of the program reaches the cloud storage service,
 * together with the trio of state names that each request is answered with. An operation takes its
 * arguments, the requester's message and an optional States value, returns nothing, and reports
 * through that message. The private helpers carry the shared work: joining names, refusing bad
 * input, merging metadata and sending. Sending itself, tickets and file transfers come from the
 * base class.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/XMLList.h"
#include "neb/io/borealis/NEBBorealisCore.h"

namespace neb {

// The answer states of one operation.
struct NEBBorealisAnswerStates {
    // Has no default of its own and stands first, so a braced list with one name, such as
    // {STATE_CREATED}, sets only this member and leaves the other two at their defaults. Adding a
    // member before it would change the meaning of every default argument below.
    std::string complete;
    // To replace only the error name, a caller using a braced list must also spell out this one,
    // as the members are filled in order.
    std::string progress = NEBBorealisStates::STATE_PROGRESS;
    std::string error = NEBBorealisStates::STATE_ERROR;
};

// The cloud storage API, one operation per call. Each answers only through the
// requester's message with one of the three state names it is given (defaults: created,
// updated, deleted or complete; progress; error); the reply envelope is in the message's
// data under "result".
//
// Names are joined with "/" into bucket ids and paths only when each part is plain: a
// part holding "/" or "\", or being "." or "..", is answered at once as an error, so no
// outside name can address another object. Metadata elements add fields but never
// replace one the operation sets itself (path, bucket_id, ...) nor the ticket fields.
class NEBBorealis : public NEBBorealisCore {
public:
    using Metadata = std::optional<aeris::XMLList>;

    // Values for the serviceLevel argument. It is a plain string that createBucket and
    // updateBucket pass on without comparing it with these.
    static constexpr const char* BUCKET_SERVICE_TMP = "tmp";
    static constexpr const char* BUCKET_SERVICE_RELIABLE = "reliable";
    // Values for returnAs in searchFiles, sent unchanged as return_as.
    static constexpr const char* SEARCH_RETURN_AS_META = "metadata";
    static constexpr const char* SEARCH_RETURN_AS_FULL = "full";
    // Values for sortDirection in searchFiles, sent unchanged as sort_direction.
    static constexpr const char* SEARCH_SORT_ORDER_DECENDING = "descending";
    static constexpr const char* SEARCH_SORT_ORDER_ASCENDING = "ascending";

    using States = NEBBorealisAnswerStates;

    // Sets the ticket call and the server on the base class, so an object is configured as soon as
    // it exists.
    NEBBorealis();

    // `metadata` may be nullopt; its elements become additional fields, and of two elements with
    // the same name the later value is kept.
    void createBucket(const std::string& domain, const std::string& bucket, const std::string& serviceLevel,
                      const Metadata& metadata, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_CREATED});
    void getBucket(const std::string& domain, const std::string& bucket, const NEBStateMessagePtr& msg,
                   States s = {NEBBorealisStates::STATE_COMPLETE});
    void deleteBucket(const std::string& domain, const std::string& bucket, const NEBStateMessagePtr& msg,
                      States s = {NEBBorealisStates::STATE_DELETED});
    // Sends the service level every time, so a caller who only wants to change metadata must still
    // supply the level to be sent.
    void updateBucket(const std::string& domain, const std::string& bucket, const std::string& serviceLevel,
                      const Metadata& metadata, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_UPDATED});
    // Takes a bare domain name; like the parts of a path, it is refused if it holds a separator.
    void listDomainBuckets(const std::string& domain, const NEBStateMessagePtr& msg,
                           States s = {NEBBorealisStates::STATE_COMPLETE});
    // There is no owner argument: the account of the current authentication is sent as owner, here
    // and in updateDomain.
    void createDomain(const std::string& domain, const Metadata& metadata, const NEBStateMessagePtr& msg,
                      States s = {NEBBorealisStates::STATE_CREATED});
    void getDomain(const std::string& domain, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    void deleteDomain(const std::string& domain, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_DELETED});
    void updateDomain(const std::string& domain, const Metadata& metadata, const NEBStateMessagePtr& msg,
                      States s = {NEBBorealisStates::STATE_UPDATED});
    // `captchaId` must be the id delivered with the captcha whose text the user typed as
    // `captchaPhrase`, so generateCaptcha has to be answered first.
    void createAccount(const std::string& email, const std::string& password, const std::string& firstName,
                       const std::string& lastName, bool emailOk, const Metadata& metadata, const std::string& captchaId,
                       const std::string& captchaPhrase, const NEBStateMessagePtr& msg,
                       States s = {NEBBorealisStates::STATE_CREATED});
    void getAccount(const std::string& email, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    // Sent with a ticket, so the account information must be set on this object beforehand, as the
    // account dialog does with setAccountInfo.
    void deleteAccount(const std::string& email, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_DELETED});
    void reverifyAccount(const std::string& email, const NEBStateMessagePtr& msg,
                         States s = {NEBBorealisStates::STATE_COMPLETE});
    // Unset arguments are not sent.
    void updateAccount(const std::optional<std::string>& email, const std::optional<std::string>& password,
                       const std::optional<std::string>& firstName, const std::optional<std::string>& lastName,
                       std::optional<bool> emailOk, const Metadata& metadata, const NEBStateMessagePtr& msg,
                       States s = {NEBBorealisStates::STATE_UPDATED});
    // Empty criteria are answered at once with "No search criteria specified".
    void createIndex(const std::string& domain, const std::string& bucket, const std::string& indexId,
                     const Metadata& criteria, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_CREATED});
    // Sends the full list of criteria, with the same refusal of empty criteria as createIndex.
    void updateIndex(const std::string& domain, const std::string& bucket, const std::string& indexId,
                     const Metadata& criteria, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_UPDATED});
    // An index is addressed by its id alone, without domain or bucket; the id is sent as given and
    // not checked as a name.
    void getIndex(const std::string& indexId, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    void deleteIndex(const std::string& indexId, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_DELETED});
    void listDomainIndexes(const std::string& domain, const NEBStateMessagePtr& msg,
                           States s = {NEBBorealisStates::STATE_COMPLETE});
    // `data` null sends an empty Filedata.
    void createFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                    const std::shared_ptr<aeris::ByteArray>& data, const Metadata& metadata, const NEBStateMessagePtr& msg,
                    States s = {NEBBorealisStates::STATE_CREATED});
    void deleteFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                    const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_DELETED});
    // Differs from createFile in that null `data` stays null instead of becoming an empty array.
    // An unset contentType is not sent, while an empty one is.
    void updateFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                    const std::shared_ptr<aeris::ByteArray>& data, const Metadata& metadata,
                    const std::optional<std::string>& contentType, const NEBStateMessagePtr& msg,
                    States s = {NEBBorealisStates::STATE_UPDATED});
    // The file to a place the user picks (offered as `localFileName`).
    void downloadFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                      const std::string& localFileName, const NEBStateMessagePtr& msg,
                      States s = {NEBBorealisStates::STATE_COMPLETE});
    // A file the user picks into the bucket (under `fileName`'s folder when not empty).
    void uploadFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                    const Metadata& metadata, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    // The file's bytes as the message's data "result" (a ByteArray).
    void getFile(const std::string& domain, const std::string& bucket, const std::string& fileName,
                 const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    // Answers with the reply envelope, where getFile answers with the bytes.
    void getFileMetadata(const std::string& domain, const std::string& bucket, const std::string& fileName,
                         const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    // Source and destination are checked alike, and one bad part in either refuses the whole
    // operation before a command is sent.
    void moveResource(const std::string& srcDomain, const std::string& srcBucket, const std::string& srcFile,
                      const std::string& destDomain, const std::string& destBucket, const std::string& destFile,
                      const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    void copyResource(const std::string& srcDomain, const std::string& srcBucket, const std::string& srcFile,
                      const std::string& destDomain, const std::string& destBucket, const std::string& destFile,
                      const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    void listBucketFiles(const std::string& domain, const std::string& bucket, const NEBStateMessagePtr& msg,
                         States s = {NEBBorealisStates::STATE_COMPLETE});
    // `pageSize` 0 turns paging off and makes `pageNumber` irrelevant. Unlike createIndex, null or
    // empty criteria are accepted and simply add no fields.
    void searchFiles(const std::string& indexId, const Metadata& criteria, const std::string& returnAs,
                     const std::string& sortDirection, double pageSize, double pageNumber, const NEBStateMessagePtr& msg,
                     States s = {NEBBorealisStates::STATE_COMPLETE});
    // The result goes to the destination path; `maxDim` is passed on without a range check, 0
    // included.
    void makeThumbnail(const std::string& srcDomain, const std::string& srcBucket, const std::string& srcFile,
                       const std::string& destDomain, const std::string& destBucket, const std::string& destFile,
                       std::uint32_t maxDim, const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    // `x` and `y` are sent as separate fields and are not checked here, so 0 is passed on as "0".
    void resizeImage(const std::string& srcDomain, const std::string& srcBucket, const std::string& srcFile,
                     const std::string& destDomain, const std::string& destBucket, const std::string& destFile,
                     std::uint32_t x, std::uint32_t y, const NEBStateMessagePtr& msg,
                     States s = {NEBBorealisStates::STATE_COMPLETE});
    // The reply holds a captcha element whose captcha_id and uri children the account dialog
    // reads; the id is needed again for createAccount.
    void generateCaptcha(const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});
    void generateUUID(const NEBStateMessagePtr& msg, States s = {NEBBorealisStates::STATE_COMPLETE});

    // The parts joined with "/", or nothing when a part is not plain.
    static std::optional<std::string> joinNames(const std::vector<std::string>& parts);

    std::string className() const override { return "NEBBorealis"; }

private:
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Takes `fields` by value because the list is extended with metadata and then moved into the
    // command. `filedata` stays null for operations without file content.
    void send(const char* call, Fields fields, const Metadata& metadata, bool needTicket, bool ssl,
              const NEBStateMessagePtr& msg, const States& s, std::shared_ptr<aeris::ByteArray> filedata = nullptr);
    // Uses only the error name of `s`, and puts an error envelope under "result" so that a refusal
    // is read the same way as an error reply.
    void refuse(const std::string& description, const NEBStateMessagePtr& msg, const States& s);
    // Takes the States by const reference because it finishes its work with them before the public
    // method that owns them returns.
    void index(const char* call, const std::string& domain, const std::string& bucket, const std::string& indexId,
               const Metadata& criteria, const NEBStateMessagePtr& msg, const States& s);
    // Paths arrive as lists of parts, not joined strings, so that every part can be checked on its
    // own.
    void twoPaths(const char* call, const std::vector<std::string>& src, const std::vector<std::string>& dest,
                  Fields extra, const NEBStateMessagePtr& msg, const States& s);
};

}  // namespace neb
