#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"
#include "neb/net/NEBHTTPClient.h"

namespace media {

// One row of a search-setting table: "id" is what the service is sent ("all": no
// filter), "name" the localisation key of its label; the colour rows also name the
// artwork of their field and their swatch colour (24-bit RGB).
struct QKSearchSetting {
    const char* id;
    const char* name;
    const char* resId = "";
    std::uint32_t color = 0;
};

// The client of the image web search (JSON, one page of results a request). Exactly one
// request runs at a time: a new search cancels the one in flight, and a cancelled
// request answers nothing. The requester's message is sent once per progress report
// (STATE_PROGRESS, "loaded"/"total") and once at the end: STATE_OK with "response" (the
// answer's "responseData") or STATE_ERROR with "error" (and, for a transport failure,
// "errorEvent" and "httpStatus"; 0 is no network).
//
// The host is the setting "GoogleSearch_host" (host[:port]), shipped empty: without it
// nothing is sent and the search answers STATE_ERROR at once with "httpStatus" 0. Only
// https is spoken; a reply longer than MAX_REPLY_BYTES ends the request as
// STATE_ERROR without "httpStatus" (it is no missing network). Main thread only.
class QKGoogleSearchClient : public neb::NEBMessageHandler, public neb::NEBHTTPDelegate {
public:
    static constexpr const char* STATE_OK = "QKGoogleSearchClient_ok";
    static constexpr const char* STATE_ERROR = "QKGoogleSearchClient_error";
    static constexpr const char* STATE_PROGRESS = "QKGoogleSearchClient_progress";
    static constexpr const char* PATH = "/ajax/services/search/images";
    static constexpr const char* SETTING_HOST = "GoogleSearch_host";
    static constexpr const char* UNKNOWN_ERROR = "$$$/QKGoogleSearchClient/Unknown Error=Unknown Error";
    static constexpr const char* NOT_CONFIGURED =
        "$$$/QKGoogleSearchClient/Not configured=Image search is not set up on this device.";
    static constexpr const char* TOO_LARGE =
        "$$$/QKGoogleSearchClient/Answer too large=The search service's answer is too large.";
    static constexpr double MAX_REPLY_BYTES = 2 * 1024 * 1024;

    static const std::vector<QKSearchSetting>& COLORS();
    static const std::vector<QKSearchSetting>& SAFE();
    static const std::vector<QKSearchSetting>& SIZES();
    static const std::vector<QKSearchSetting>& TYPES();
    static const std::vector<QKSearchSetting>& USAGE_RIGHTS();
    // The "as_rights" value a usage-rights id sends; empty for "all" and for an unknown id.
    static std::string rightsFilter(const std::string& usageRights);
    // A setting of NEBConfig.xml; empty when it is not there.
    static std::string setting(const char* name);
    // The host is set.
    static bool configured();

    QKGoogleSearchClient();
    ~QKGoogleSearchClient() override;

    const std::string& get_query() const { return iQuery; }
    void set_query(const std::string& v) { iQuery = v; }
    const std::string& get_safe() const { return iSafe; }
    void set_safe(const std::string& v) { iSafe = v; }
    const std::string& get_size() const { return iSize; }
    void set_size(const std::string& v) { iSize = v; }
    const std::string& get_color() const { return iColor; }
    void set_color(const std::string& v) { iColor = v; }
    const std::string& get_type() const { return iType; }
    void set_type(const std::string& v) { iType = v; }
    const std::string& get_usageRights() const { return iUsageRights; }
    void set_usageRights(const std::string& v) { iUsageRights = v; }
    int get_start() const { return iStart; }
    void set_start(int v) { iStart = v; }
    int get_pageSize() const { return iPageSize; }
    void set_pageSize(int v) { iPageSize = v; }
    // The request in flight, null when idle.
    std::shared_ptr<neb::NEBHTTPMethod> get_pending() const { return iPending; }

    // The request the current fields make (not sent).
    std::shared_ptr<neb::NEBHTTPMethod> createRequest() const;
    virtual void search(const std::shared_ptr<neb::NEBStateMessage>& msg);
    virtual void cancel();

    void onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& dataFormat,
                              const aeris::Value& data, std::uint32_t bytesTotal) override;
    void onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                           const std::shared_ptr<aeris::ErrorEvent>& event) override;
    void onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                              const std::shared_ptr<aeris::ProgressEvent>& event) override;

    static int getColorIdx(const std::string& id);
    static int getSafeIdx(const std::string& id);
    static int getSizeIdx(const std::string& id);
    static int getTypeIdx(const std::string& id);
    static int getUsageRightsIdx(const std::string& id);

    std::string className() const override { return "QKGoogleSearchClient"; }

protected:
    void construct(const aeris::XML& xml) override;

private:
    std::shared_ptr<neb::NEBStateMessage> requesterOf(const std::shared_ptr<neb::NEBHTTPMethod>& method);

    std::string iQuery;
    std::string iSafe;
    std::string iSize;
    std::string iColor;
    std::string iType;
    int iStart = 0;
    int iPageSize = 8;
    std::string iUsageRights;
    std::shared_ptr<neb::NEBHTTPClient> iClient;
    std::shared_ptr<neb::NEBHTTPMethod> iPending;
};

}  // namespace media
