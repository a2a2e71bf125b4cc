#include "neb/io/borealis/NEBBorealisAuth.h"

#include <cstdlib>

#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"

namespace neb {

namespace {

double nowMs() { return aeris::MainLoop::instance()->now(); }

std::string childText(const aeris::XML& parent, const char* name) {
    const auto list = parent.child(name);
    return list.length() ? list[0].toString() : "";
}

}  // namespace

void NEBBorealisAuth::setAccountInfo(const std::string& login, const std::string& password) {
    if (login != iLogin || password != iPassword) {
        iHasTicket = false;
        iAuth_Ticket.clear();
        iAuth_Nonce.clear();
        iAuth_AccountID.clear();
    }
    iLogin = login;
    iPassword = password;
    iHasAccountInfo = true;
}

void NEBBorealisAuth::deleteAccountInfo() {
    iLogin.clear();
    iPassword.clear();
    iHasAccountInfo = false;
    iHasTicket = false;
    iAuth_Count = 0;
    iAuth_Ticket.clear();
    iAuth_Nonce.clear();
    iAuth_AccountID.clear();
    iAuth_Time = 0;
}

std::optional<std::string> NEBBorealisAuth::get_account_ID() const {
    if (!iHasTicket) return std::nullopt;
    return iAuth_AccountID;
}

void NEBBorealisAuth::increaseCount() {
    if (!iHasTicket) return;
    ++iAuth_Count;
    iAuth_Time = nowMs();
}

bool NEBBorealisAuth::get_isTicketValid() {
    if (!iHasTicket) return false;
    if (iAuth_Time + kTicketLifeMs < nowMs()) {
        iHasTicket = false;
        return false;
    }
    return true;
}

int NEBBorealisAuth::setTicket(const aeris::XML& result) {
    try {
        const auto responses = result.child("response");
        const aeris::XML response = responses.length() ? responses[0] : aeris::XML();
        iAuth_Ticket = response ? childText(response, "ticket") : "";
        iAuth_Nonce = response ? childText(response, "ticket_nonce") : "";
        const std::string count = response ? childText(response, "start_count") : "";
        iAuth_Count = static_cast<std::uint32_t>(std::strtoul(count.c_str(), nullptr, 10));
        iAuth_AccountID = response ? childText(response, "account_id") : "";
    } catch (...) {
        return -1;
    }
    iAuth_Time = nowMs();
    iHasTicket = true;
    return 0;
}

std::vector<aeris::URLRequestHeader> NEBBorealisAuth::getTicketHeader() const {
    if (!iHasTicket) return {};
    return {{"x_borealis_auth_ticket_nonce", iAuth_Nonce}, {"x_borealis_auth_ticket", iAuth_Ticket}};
}

}  // namespace neb
