// QKBonjour's names and the lists it sends; without the extension every call is false.

#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/ext/NativeExtensions.h"
#include "extension/QKBonjour.h"
#include "extension/native/LumoraExtension.h"

namespace extension::test {
namespace {

using aeris::Value;

TEST(QKBonjourTest, QualifiesNamesAndTypes) {
    EXPECT_EQ(QKBonjour::fullyQualifiedServiceType(QKBonjour::TYPE_HTTP), "_http._tcp.local.");
    // A given domain takes the place of "local." and brings its own closing dot.
    EXPECT_EQ(QKBonjour::fullyQualifiedServiceType(QKBonjour::TYPE_HTTP, Value("example.org.")),
              "_http._tcp.example.org.");
    const std::string gallery = QKBonjour::fullyQualifiedName("Gallery", QKBonjour::TYPE_WEBDAV);
    EXPECT_EQ(gallery, "Gallery._webdav._tcp.local.");
    EXPECT_EQ(QKBonjour::name(Value(gallery)), "Gallery");
    EXPECT_EQ(QKBonjour::name(Value(nullptr)), "");
    // Without a dot there is nothing to cut at, and the answer is empty rather than the whole
    // text.
    EXPECT_EQ(QKBonjour::name(Value("nodot")), "");
    EXPECT_EQ(QKBonjour::name(Value("My.Gallery._http._tcp.local.")), "My") << "cut at the first dot";
}

// The record becomes one flat list of name, value, name, value, so two entries give four elements.
// A null value keeps its place, or the names after it would shift; a null record stays null
// instead of turning into an empty list.
TEST(QKBonjourTest, FlattensTheTxtRecord) {
    EXPECT_TRUE(QKBonjour::flattenDictionary(Value(nullptr)).isNull());
    const Value list = QKBonjour::flattenDictionary(Value::map({{"q", Value("a\"b")}, {"n", Value(nullptr)}}));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].asString(), "q");
    EXPECT_EQ(list[1].asString(), "a\"b");
    EXPECT_EQ(list[2].asString(), "n");
    EXPECT_TRUE(list[3].isNull());
}

TEST(QKBonjourTest, AnswersFalseWithoutTheExtension) {
    aeris::ClassState::Scope classes;
    aeris::ext::NativeExtensions::unregisterExtension(native::kExtensionID);
    EXPECT_FALSE(QKBonjour::isAvailable());
    EXPECT_FALSE(QKBonjour::open());
    EXPECT_FALSE(QKBonjour::close(false));
    EXPECT_FALSE(QKBonjour::publishService("Gallery", QKBonjour::TYPE_WEBDAV, 8080));
    // Registers the extension again for later tests in the same process. The checks above are
    // EXPECTs, so a failed one does not skip this.
    native::registerLumoraExtension();
}

}  // namespace
}  // namespace extension::test
