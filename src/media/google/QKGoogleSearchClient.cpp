/*
 * Builds image search requests from the current query and filter fields, sends one at a time over
 * HTTPS and turns the outcome into states of the requester's message. search() attaches that
 * message to the request, and the HTTP callbacks get it back through requesterOf(), which accepts
 * a request only while it is iPending. cancel() and the two final callbacks clear iPending, so
 * whatever arrives for an ended request is dropped. construct() makes the HTTP client and has to
 * run before a configured search. The setting tables supply the filter ids, and their first rows
 * are the defaults.
 */
#include "media/google/QKGoogleSearchClient.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/ProgressEvent.h"
#include "media/QKServiceClient.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

// Adjacent literals join at compile time: KEY("Red") becomes "$$$/QKGoogleSearchClient/Red=Red".
// The argument therefore has to be a string literal, not a variable.
#define KEY(text) "$$$/QKGoogleSearchClient/" text "=" text

// The match is exact and case-sensitive: "teal" gives 5 in COLORS(), "Teal" gives -1. Callers use
// the result as a popup or swatch position too, so the order of the rows matters as much as their
// ids.
int indexIn(const std::vector<QKSearchSetting>& table, const std::string& id) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (id == table[i].id) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Row 0 has to stay "all". The colour panel shows the rows from 1 on, so its button 0 is "red"
// (row 1) and its button 5 is "blue" (row 6); moving a row moves its swatch.
const std::vector<QKSearchSetting>& QKGoogleSearchClient::COLORS() {
    static const std::vector<QKSearchSetting> table{
        {"all", KEY("Any color"), "colorFieldAll", 0xFFFFFF},   {"red", KEY("Red"), "colorFieldRed", 0xCC0D13},
        {"orange", KEY("Orange"), "colorFieldOrange", 0xFB9236}, {"yellow", KEY("Yellow"), "colorFieldYellow", 0xFEFB55},
        {"green", KEY("Green"), "colorFieldGreen", 0x00CC3F},   {"teal", KEY("Teal"), "colorFieldTeal", 0x00C0C2},
        {"blue", KEY("Blue"), "colorFieldBlue", 0x0D36F4},      {"purple", KEY("Purple"), "colorFieldPurple", 0x762DA0},
        {"pink", KEY("Pink"), "colorFieldPink", 0xFC99BC},      {"white", KEY("White"), "colorFieldWhite", 0xFFFFFF},
        {"gray", KEY("Gray"), "colorFieldGray", 0x999999},      {"black", KEY("Black"), "colorFieldBlack", 0x000000},
        {"brown", KEY("Brown"), "colorFieldBrown", 0x885423},
    };
    return table;
}

// There is no "all" row here, which fits createRequest(): "safe" is sent with each request, while
// the other filters can be left out.
const std::vector<QKSearchSetting>& QKGoogleSearchClient::SAFE() {
    static const std::vector<QKSearchSetting> table{
        {"moderate", KEY("Moderate")}, {"active", KEY("Strict")}, {"off", KEY("Off")}};
    return table;
}

const std::vector<QKSearchSetting>& QKGoogleSearchClient::SIZES() {
    static const std::vector<QKSearchSetting> table{{"all", KEY("Any size")},      {"small", KEY("Small")},
                                                    {"medium", KEY("Medium")},     {"large", KEY("Large")},
                                                    {"xxlarge", KEY("Extra large")}, {"huge", KEY("Huge")}};
    return table;
}

// The type popup is filled in this order, and its selected item is the row number.
const std::vector<QKSearchSetting>& QKGoogleSearchClient::TYPES() {
    static const std::vector<QKSearchSetting> table{{"all", KEY("Any type")},
                                                    {"face", KEY("Face")},
                                                    {"photo", KEY("Photo")},
                                                    {"clipart", KEY("Clip art")},
                                                    {"lineart", KEY("Line drawing")}};
    return table;
}

const std::vector<QKSearchSetting>& QKGoogleSearchClient::USAGE_RIGHTS() {
    static const std::vector<QKSearchSetting> table{
        {"all", KEY("All images are displayed, regardless of license labeling.")},
        {"reuse", KEY("Results shown are labeled for reuse.")},
        {"reuse_commercial", KEY("Results shown are labeled for commercial reuse.")},
        {"reuse_modification", KEY("Results shown are labeled for reuse with modification.")},
        {"reuse_commercial_modification", KEY("Results shown are labeled for commercial reuse with modification.")},
    };
    return table;
}

#undef KEY

// The restrictions follow the allowed labels as a second group after ".-". For "reuse_commercial"
// the result is "(cc_publicdomain|cc_attribute|cc_sharealike).-(cc_noncommercial)".
std::string QKGoogleSearchClient::rightsFilter(const std::string& usageRights) {
    static const std::string labels = "(cc_publicdomain|cc_attribute|cc_sharealike)";
    if (usageRights == "reuse") return labels;
    if (usageRights == "reuse_commercial") return labels + ".-(cc_noncommercial)";
    if (usageRights == "reuse_modification") return labels + ".-(cc_nonderived)";
    if (usageRights == "reuse_commercial_modification") return labels + ".-(cc_noncommercial|cc_nonderived)";
    return "";
}

std::string QKGoogleSearchClient::setting(const char* name) { return neb::NEBConfiguration::valueOr(name); }

bool QKGoogleSearchClient::configured() { return !setting(SETTING_HOST).empty(); }

int QKGoogleSearchClient::getColorIdx(const std::string& id) { return indexIn(COLORS(), id); }
int QKGoogleSearchClient::getSafeIdx(const std::string& id) { return indexIn(SAFE(), id); }
int QKGoogleSearchClient::getSizeIdx(const std::string& id) { return indexIn(SIZES(), id); }
int QKGoogleSearchClient::getTypeIdx(const std::string& id) { return indexIn(TYPES(), id); }
int QKGoogleSearchClient::getUsageRightsIdx(const std::string& id) { return indexIn(USAGE_RIGHTS(), id); }

// A new client starts from the first row of each table: "moderate" for safe and "all" for the
// rest. Reordering a table changes the default with it.
QKGoogleSearchClient::QKGoogleSearchClient()
    : iSafe(SAFE().front().id),
      iSize(SIZES().front().id),
      iColor(COLORS().front().id),
      iType(TYPES().front().id),
      iUsageRights(USAGE_RIGHTS().front().id) {}

QKGoogleSearchClient::~QKGoogleSearchClient() {
    // cancel() can't serve here: it calls shared_from_this(), which no longer works once the last
    // owner has gone. The client is also null if construct() never ran.
    if (iClient) iClient->release();
}

void QKGoogleSearchClient::construct(const aeris::XML& xml) {
    iClient = neb::NEBObject::create<neb::NEBAerisHTTPClient>();
    // Setting the delegate needs shared_from_this(), which works only once a shared_ptr owns the
    // object, so this can't move into the constructor.
    iClient->set_delegate(std::dynamic_pointer_cast<neb::NEBHTTPDelegate>(shared_from_this()));
    neb::NEBMessageHandler::construct(xml);
}

std::shared_ptr<neb::NEBHTTPMethod> QKGoogleSearchClient::createRequest() const {
    auto method = neb::NEBHTTPClient::createMethod(neb::NEBHTTPMethod::TYPE_GET,
                                                   "https://" + setting(SETTING_HOST) + PATH);
    method->addQueryParameter("v", "1.0");
    method->addQueryParameter("rsz", "large");
    method->addQueryParameter("q", iQuery);
    method->addQueryParameter("safe", iSafe);
    method->addQueryParameter("start", std::to_string(iStart));
    // "all" is the tables' own word for no filter, so the parameter is left out instead of being
    // sent. With size "large" and the other filters at "all", only "imgsz" joins the fixed
    // parameters.
    if (iSize != "all") method->addQueryParameter("imgsz", iSize);
    if (iColor != "all") method->addQueryParameter("imgcolor", iColor);
    if (iType != "all") method->addQueryParameter("imgtype", iType);
    if (iUsageRights != "all") method->addQueryParameter("as_rights", rightsFilter(iUsageRights));
    return method;
}

void QKGoogleSearchClient::search(const std::shared_ptr<neb::NEBStateMessage>& msg) {
    // This comes before the checks, so a null message or a missing host still ends the request in
    // flight; search(nullptr) acts as a plain cancel.
    cancel();
    if (!msg) return;
    if (!configured()) {
        auto data = QKServiceClient::answerData(msg);
        data.set("error", utils::QKUtils::localized(NOT_CONFIGURED));
        data.set("httpStatus", 0);
        msg->set_state(STATE_ERROR);
        msg->send();
        return;
    }
    auto method = createRequest();
    method->set_data(aeris::Value::map({{"msg", aeris::Value(msg)}}));
    // Set before executeMethod(), because a callback that came during that call would otherwise
    // find no matching request and be dropped.
    iPending = method;
    iClient->executeMethod(method);
}

void QKGoogleSearchClient::cancel() {
    // Cleared before the client is told to cancel, so that a callback coming out of that call
    // finds no requester and answers nothing.
    iPending = nullptr;
    if (!iClient) return;
    iClient->cancel();
    iClient->release();
    // The released client is replaced at once, so a search can follow directly; the delegate has
    // to be set again on the new one.
    iClient = neb::NEBObject::create<neb::NEBHTTPClient>();
    iClient->set_delegate(std::dynamic_pointer_cast<neb::NEBHTTPDelegate>(shared_from_this()));
}

std::shared_ptr<neb::NEBStateMessage> QKGoogleSearchClient::requesterOf(const std::shared_ptr<neb::NEBHTTPMethod>& method) {
    // Compares the request itself, not its contents: a late callback of an earlier request with
    // the same query still doesn't match the current one.
    if (!method || method != iPending) return nullptr;
    const aeris::Value data = method->get_data();
    return data.isMap() ? data.get("msg").asObject<neb::NEBStateMessage>() : nullptr;
}

void QKGoogleSearchClient::onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                                const std::string&, const aeris::Value& data, std::uint32_t) {
    auto msg = requesterOf(method);
    if (!msg) return;
    // Cleared before the message goes out. The receiver may start a new search from inside send(),
    // and clearing afterwards would wipe that search's iPending.
    iPending = nullptr;
    aeris::Value answer = aeris::Value::null();
    // The body may come as text or as a byte array. Anything else leaves the answer null and ends
    // in the unknown-error branch.
    if (data.isString()) answer = utils::QKUtils::decodeJSON(data.asString());
    else if (auto bytes = data.asObject<aeris::ByteArray>()) answer = utils::QKUtils::decodeJSON(bytes->toString());
    auto reply = QKServiceClient::answerData(msg);
    // "responseStatus" is a field inside the JSON, separate from the HTTP status, so a delivered
    // reply can still be a failure. isMap() is tested first because the later tests read fields of
    // the answer.
    const bool good = answer.isMap() && answer.get("responseStatus").isNumber() &&
                      answer.get("responseStatus").asNumber() == 200 && !answer.get("responseData").isNullOrUndefined();
    if (good) {
        reply.set("response", answer.get("responseData"));
        msg->set_state(STATE_OK);
    } else {
        reply.set("error", utils::QKUtils::localized(UNKNOWN_ERROR));
        msg->set_state(STATE_ERROR);
    }
    msg->send();
}

void QKGoogleSearchClient::onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                             const std::shared_ptr<aeris::ErrorEvent>& event) {
    auto msg = requesterOf(method);
    if (!msg) return;
    iPending = nullptr;
    auto reply = QKServiceClient::answerData(msg);
    // Without an event the text falls back to the general one and "errorEvent" is null, so all
    // three fields are set either way.
    reply.set("error", event ? event->text() : utils::QKUtils::localized(UNKNOWN_ERROR));
    reply.set("errorEvent", event ? aeris::Value(std::static_pointer_cast<aeris::Object>(event)) : aeris::Value::null());
    reply.set("httpStatus", method->get_httpStatus());
    msg->set_state(STATE_ERROR);
    msg->send();
}

void QKGoogleSearchClient::onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                                const std::shared_ptr<aeris::ProgressEvent>& event) {
    // iPending stays set after a normal report, so further reports and the final callback still
    // find the requester.
    auto msg = requesterOf(method);
    if (!msg || !event) return;
    auto reply = QKServiceClient::answerData(msg);
    // An answer this long is no page of results; it is no missing network either.
    if (event->bytesLoaded() > MAX_REPLY_BYTES || event->bytesTotal() > MAX_REPLY_BYTES) {
        // Ends the request before answering, so it can't report a second time. The message and
        // reply are held in locals and outlive the cancelled request. The announced total counts
        // as well as the bytes received, so a reply can be refused before it has all arrived;
        // exactly 2097152 bytes still passes.
        cancel();
        reply.set("error", utils::QKUtils::localized(TOO_LARGE));
        msg->set_state(STATE_ERROR);
        msg->send();
        return;
    }
    reply.set("loaded", event->bytesLoaded());
    reply.set("total", event->bytesTotal());
    msg->set_state(STATE_PROGRESS);
    msg->send();
}

}  // namespace media
