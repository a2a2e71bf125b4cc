// The clients that sign in on their service's page in the web view (the cloud, the photo
// service, the social network): a page whose host cannot be reached, and one whose host
// never answers, end the sign-in with the same words of what failed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/io/File.h"
#include "aeris/window/StageWebView.h"
#include "media/QKServiceClient.h"
#include "media/facebook/QKFacebookClient.h"
#include "media/flickr/QKFlickrClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "support/PagelessWebEngine.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"
#include "ui/QKHTMLView.h"
#include "utils/QKUtils.h"

namespace media::test {
namespace {

// A page engine whose pages never come: refused on the next turn of the loop, or never
// answered at all.
class NoPageEngine : public lumora::test::PagelessWebEngine {
public:
    NoPageEngine(Client& client, bool refused) : PagelessWebEngine(client), refused_(refused) {}
    ~NoPageEngine() override {
        if (pending_) aeris::MainLoop::instance()->cancel(pending_);
    }
    void loadURL(const std::string& url) override {
        if (!refused_) return;
        pending_ = aeris::MainLoop::instance()->callLater([this, url] {
            pending_ = 0;
            client.failed(std::string(aeris::StageWebView::UNREACHABLE) + " (refused): " + url);
        });
    }

private:
    bool refused_;
    aeris::MainLoop::TaskId pending_ = 0;
};

class PageSignInRequester : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override {
        const aeris::Value data = msg->get_data();
        answers.push_back(msg->get_state() + " " +
                          (data.isMap() && data.get("error").isString() ? data.get("error").asString() : ""));
        return true;
    }
    std::vector<std::string> answers;
};

TEST(SignInPageFailureTest, EveryClientSaysWhetherThePagesHostCannotBeReachedOrDoesNotAnswer) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir home;
    aeris::File::setApplicationStoragePath(home.path());
    const std::string host = "localhost:" + std::to_string(ts::test::FreePort());
    const std::string callback = "http://127.0.0.1:" + std::to_string(ts::test::FreePort()) + "/flickr";
    neb::NEBConfiguration::initConfigs(aeris::XML::parse(
        "<config><entry name='Tosk_clientID' value='c1'/><entry name='Tosk_secret' value='s1'/>"
        "<entry name='Tosk_host' value='" +
        host + "'/><entry name='Skyvault_host' value='" + host +
        "'/><entry name='Flickr_apiKey' value='k1'/><entry name='Flickr_secret' value='s1'/>"
        "<entry name='Flickr_host' value='" +
        host + "'/><entry name='Flickr_photoHost' value='" + host + "'/><entry name='Flickr_callbackURL' value='" +
        callback + "'/><entry name='Facebook_appID' value='a1'/><entry name='Facebook_graphHost' value='" + host +
        "'/><entry name='Facebook_webHost' value='" + host + "'/></config>"));
    const struct {
        const char* name;
        std::shared_ptr<QKServiceClient> (*make)();
    } clients[] = {
        {"cloud", [] { return std::shared_ptr<QKServiceClient>(neb::NEBObject::create<QKSkyvaultFilesystem>()); }},
        {"photos", [] { return std::shared_ptr<QKServiceClient>(neb::NEBObject::create<QKFlickrClient>()); }},
        {"social", [] { return std::shared_ptr<QKServiceClient>(neb::NEBObject::create<QKFacebookClient>()); }},
    };
    const struct {
        bool refused;
        double waitMs;
        const char* words;
    } pages[] = {
        {true, 10, QKServiceClient::PAGE_UNREACHABLE},
        {false, ui::QKHTMLView::DEFAULT_ANSWER_SECONDS * 1000, QKServiceClient::PAGE_NO_ANSWER},
    };
    for (const auto& page : pages) {
        const bool refused = page.refused;
        aeris::StageWebView::setEngine(
            {[] { return true; },
             [refused](aeris::WebEngine::Client& client) { return std::make_unique<NoPageEngine>(client, refused); }});
        for (const auto& c : clients) {
            SCOPED_TRACE(std::string(c.name) + (refused ? ", refused" : ", no answer"));
            auto client = c.make();
            auto view = neb::NEBObject::create<ui::QKHTMLView>();
            auto requester = neb::NEBObject::create<PageSignInRequester>();
            client->login(std::make_shared<neb::NEBStateMessage>("login", requester), view);
            if (!refused) {
                loop->advance(page.waitMs - 10);
                EXPECT_TRUE(requester->answers.empty()) << "answered before the time was up";
            }
            loop->advance(10);
            EXPECT_EQ(requester->answers, (std::vector<std::string>{std::string(QKServiceClient::STATE_ERROR) + " " +
                                                                    utils::QKUtils::localized(page.words)}));
            client->cancelLogin();
            view->deleteView();
        }
    }
    aeris::StageWebView::setEngine({});
    aeris::File::setApplicationStoragePath({});
}

}  // namespace
}  // namespace media::test
