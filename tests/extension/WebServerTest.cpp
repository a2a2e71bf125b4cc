// QKWebServer: the option list it sends and the names the server receives.

#include <civetweb.h>

#include <gtest/gtest.h>

#include <set>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "extension/QKWebServer.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"
#include "support/TempDir.h"

namespace extension::test {
namespace {

using aeris::Value;

TEST(QKWebServerTest, EveryOptionNameIsOneTheServerKnows) {
    std::set<std::string> valid;
    // The server's option table ends with an entry whose name is null, so the loop stops on the
    // name and needs no count.
    for (const mg_option* o = mg_get_valid_options(); o->name; ++o) valid.insert(o->name);
    ASSERT_EQ(QKWebServer::optionNames().size(), 23u);
    for (const auto& name : QKWebServer::optionNames())
        EXPECT_TRUE(valid.count(native::webServerOptionName(name))) << name;
    // A few names are translated to the server's own spelling before they are looked up. The rest,
    // such as document_root, pass through unchanged.
    EXPECT_EQ(native::webServerOptionName("global_passwords_file"), "global_auth_file");
    EXPECT_EQ(native::webServerOptionName("put_delete_passwords_file"), "put_delete_auth_file");
    EXPECT_EQ(native::webServerOptionName("ssl_chain_file"), "ssl_certificate_chain");
    EXPECT_EQ(native::webServerOptionName("document_root"), "document_root");
}

TEST(QKWebServerTest, FlattensTheMapIntoNameValueTexts) {
    // A null map gives an empty list and no error.
    EXPECT_EQ(QKWebServer::flattenOptions(Value::null()).size(), 0u);
    const Value list =
        QKWebServer::flattenOptions(Value::map({{"listening_ports", Value(8080)}, {"index_files", Value(nullptr)}}));
    // Two entries become four elements, each name followed by its value. The number 8080 turns
    // into the text "8080", but a null value stays null and does not become text.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].asString(), "listening_ports");
    EXPECT_EQ(list[1].asString(), "8080");
    EXPECT_EQ(list[2].asString(), "index_files");
    EXPECT_TRUE(list[3].isNull());
}

TEST(QKWebServerTest, StartsOnceUntilStoppedAndIsAbsentWithoutTheExtension) {
    aeris::ClassState::Scope classes;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    {
        aeris::ClassState::Scope noExtension;
        aeris::ext::NativeExtensions::unregisterExtension(native::kExtensionID);
        EXPECT_FALSE(QKWebServer::isAvailable());
        // With the extension unregistered, the calls answer false and do not throw.
        EXPECT_FALSE(QKWebServer::start(Value::map({})));
        EXPECT_FALSE(QKWebServer::modifyPasswdFile("x", "y", "z", "w"));
    }
    native::registerLumoraExtension();
    QKWebServer::resetForTesting();
    lumora::test::TempDir dir;
    // Port 0 lets the system pick a free port, so the test cannot collide with another listener.
    const Value options = Value::map({{QKWebServer::CONFIG_DOCUMENT_ROOT, Value(dir.path().string())},
                                      {QKWebServer::CONFIG_LISTENING_PORTS, Value("127.0.0.1:0")}});
    ASSERT_TRUE(QKWebServer::isAvailable());
    EXPECT_TRUE(QKWebServer::start(options));
    // A start while the server is running is refused; after stop the same options work again.
    EXPECT_FALSE(QKWebServer::start(options));
    QKWebServer::stop();
    EXPECT_TRUE(QKWebServer::start(options));
    QKWebServer::stop();
    // The server has just been stopped, so this refusal comes from the null value and not from a
    // server still running.
    EXPECT_FALSE(QKWebServer::start(Value::map({{QKWebServer::CONFIG_DOCUMENT_ROOT, Value(nullptr)},
                                                {QKWebServer::CONFIG_LISTENING_PORTS, Value("127.0.0.1:0")}})))
        << "a null value";
}

}  // namespace
}  // namespace extension::test
