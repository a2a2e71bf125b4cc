#pragma once

#include <string>

#include "aeris/core/Value.h"
#include "aeris/core/XML.h"
#include "neb/filesystem/NEBFileSystem.h"

namespace media {

// The base of the file systems that front an online service: four reply states of
// service operations, and hooks that keep the account in preferences and sign in. A
// concrete service overrides the hooks; the base is signed in to nothing.
class QKFilesystem : public neb::NEBFileSystem {
public:
    static constexpr const char* STATE_COMPLETE = "QKFilesystem_complete";
    static constexpr const char* STATE_PROGRESS = "QKFilesystem_progress";
    static constexpr const char* STATE_ERROR = "QKFilesystem_error";
    static constexpr const char* STATE_NOT_AUTHENTICATED = "QKFilesystem_notAuthenticated";

    QKFilesystem() = default;

    void readXML() override;
    void postCreate() override;

    virtual void writePrefs() {}
    // Resets the stored account and writes it back.
    virtual void clearPrefs() { writePrefs(); }
    // Runs before readXML: it must not rely on the element.
    virtual void readPrefs() {}
    // Answers false: without a service of its own there is no account to be signed in to.
    virtual bool isLoggedIn() { return false; }
    // Answers `reply` with STATE_NOT_AUTHENTICATED on a later turn, so a caller waiting
    // for the sign-in is not left waiting.
    virtual void doAuthenticate(const aeris::Value& credentials, const neb::NEBStateMessagePtr& reply);

    std::string className() const override { return "QKFilesystem"; }

protected:
    void construct(const aeris::XML& xml) override;
};

}  // namespace media
