#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/URLRequestHeader.h"

namespace aeris {
class XML;
}

namespace neb {

// The account and ticket of one storage client. The password and the ticket stay in
// memory only. A ticket lives 5 minutes after its grant or its last use; new account
// information (another login or password) drops the ticket of the old one.
class NEBBorealisAuth {
public:
    static constexpr const char* cService = "borealis";
    static constexpr double kTicketLifeMs = 300000;

    const std::string& get_login() const { return iLogin; }
    const std::string& get_password() const { return iPassword; }
    bool get_hasAccountInfo() const { return iHasAccountInfo; }
    void setAccountInfo(const std::string& login, const std::string& password);
    // Forgets account information and ticket.
    void deleteAccountInfo();

    std::string get_service() const { return cService; }
    // The account's id while a ticket is held.
    std::optional<std::string> get_account_ID() const;
    const std::string& get_nonce() const { return iAuth_Nonce; }
    const std::string& get_ticket() const { return iAuth_Ticket; }
    std::uint32_t get_count() const { return iAuth_Count; }
    // Uses of a held ticket restart its life.
    void increaseCount();
    // Clears a ticket that has expired (runtime clock).
    bool get_isTicketValid();
    void deleteTicket() { iHasTicket = false; }
    // 0 when the reply's response was taken over, -1 when it could not be read.
    int setTicket(const aeris::XML& result);
    // The nonce header, then the ticket header; empty while no ticket is held.
    std::vector<aeris::URLRequestHeader> getTicketHeader() const;

private:
    std::string iLogin;
    std::string iPassword;
    bool iHasAccountInfo = false;
    bool iHasTicket = false;
    std::uint32_t iAuth_Count = 0;
    std::string iAuth_Ticket;
    std::string iAuth_Nonce;
    double iAuth_Time = 0;
    std::string iAuth_AccountID;
};

}  // namespace neb
