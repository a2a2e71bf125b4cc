// The settings' hooks on the application's own clients: the Dropbox line follows the
// volume, and its sign-out empties the encrypted store's record for good.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "app/QKSettingsHooks.h"
#include "gallery/QKGallerySettingsServices.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "utils/QKUtils.h"

namespace app::test {
namespace {

using media::QKDropboxFilesystem;

// The hooks and the file system are reached through statics, so what one test installs would still
// be there for the next unless the destructor clears both.
class SettingsHooksTest : public ShellWorld {
protected:
    ~SettingsHooksTest() override {
        gallery::QKGallerySettingsServices::hooks() = {};
        neb::NEBFileSystem::resetForTesting();
    }
    // Called in mid-test rather than in a constructor, so that the hooks are first asked with no
    // configuration; the same installed hooks must then notice the new entries.
    static void setUpDropbox() {
        for (const char* name : {QKDropboxFilesystem::SETTING_CONSUMER_KEY, QKDropboxFilesystem::SETTING_CONSUMER_SECRET})
            neb::NEBConfiguration::create(aeris::XML::parse(std::string("<entry name=\"") + name + "\" value=\"k0\"/>"));
        // Both hosts name the local machine, so a request to them stays off the real service.
        for (const char* name : {QKDropboxFilesystem::SETTING_API_HOST, QKDropboxFilesystem::SETTING_CONTENT_HOST})
            neb::NEBConfiguration::create(
                aeris::XML::parse(std::string("<entry name=\"") + name + "\" value=\"localhost:1\"/>"));
    }
};

TEST_F(SettingsHooksTest, TheDropboxLineSignsOutForGood) {
    installSettingsServices();
    auto& hooks = gallery::QKGallerySettingsServices::hooks();
    ASSERT_TRUE(hooks.dropboxOffered && hooks.dropboxSignedIn && hooks.dropboxLogout);
    EXPECT_FALSE(hooks.dropboxOffered()) << "not set up: no line";
    EXPECT_FALSE(hooks.dropboxSignedIn());

    setUpDropbox();
    // Stored before the hooks are asked again, so the pair stands in for a login.
    utils::QKUtils::saveToEncryptedStorage("dropboxUser", aeris::Value::map({{"token", "t0"}, {"secret", "s0"}}));
    EXPECT_TRUE(hooks.dropboxOffered());
    EXPECT_TRUE(hooks.dropboxSignedIn()) << "the stored pair";
    hooks.dropboxLogout();
    EXPECT_FALSE(hooks.dropboxSignedIn());
    // Sign-out leaves a map without the two keys, not a missing record.
    const aeris::Value record = utils::QKUtils::readFromEncryptedStorage("dropboxUser");
    ASSERT_TRUE(record.isMap());
    EXPECT_FALSE(record.has("token"));
    EXPECT_FALSE(record.has("secret"));

    // A restart: the volume made again reads the store.
    neb::NEBFileSystem::resetForTesting();
    // The configuration outlives the reset, so the line is still offered; signed out must now come
    // from the store, not from state the old volume held.
    EXPECT_TRUE(hooks.dropboxOffered());
    EXPECT_FALSE(hooks.dropboxSignedIn());
}

}  // namespace
}  // namespace app::test
