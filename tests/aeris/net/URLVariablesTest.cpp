#include <gtest/gtest.h>

#include "aeris/core/Errors.h"
#include "aeris/net/URLVariables.h"
#include "support/ErrorId.h"

using aeris::URLVariables;

namespace {

TEST(URLVariablesTest, EncodesNamesAndValuesAsUTF8) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{{"a", "1"}, {"b", "two"}}, "a=1&b=two"},
        {{{"q", "x y&z=1"}}, "q=x%20y%26z%3D1"},
        {{{"city", "Z\xC3\xBCrich"}}, "city=Z%C3%BCrich"},
        {{{"safe", "A-z_0.9~"}}, "safe=A-z_0.9~"},
        {{{"k", ""}}, "k="},
    };
    for (const auto& c : cases) {
        URLVariables vars;
        for (const auto& [n, v] : c.pairs) vars.set(n, v);
        EXPECT_EQ(vars.toString(), c.text);
        URLVariables back(c.text);
        for (const auto& [n, v] : c.pairs) EXPECT_EQ(back.get(n), v) << c.text;
    }
}

TEST(URLVariablesTest, DecodesRepeatedNamesPlusSignsAndStrayEscapes) {
    URLVariables vars("a=1&b=x+y&a=2&&c=%zz&d=%E2%82%AC");
    EXPECT_EQ(vars.getAll("a"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(vars.get("b"), "x y");
    EXPECT_EQ(vars.get("c"), "%zz");
    EXPECT_EQ(vars.get("d"), "\xE2\x82\xAC");
    EXPECT_EQ(vars.names(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(URLVariablesTest, RejectsTextWithoutPairsAndKeepsWhatItHad) {
    URLVariables vars("keep=1");
    for (std::string bad : {"justtext", "a=1&broken", "=&x"}) {
        if (bad == "=&x") {
            EXPECT_THROW(vars.decode(bad), aeris::Error);
            continue;
        }
        EXPECT_THROWS_ERROR_ID(vars.decode(bad), aeris::Error, aeris::errorIds::MALFORMED_URL_VARIABLES) << bad;
    }
    EXPECT_EQ(vars.names(), (std::vector<std::string>{"keep"}));
}

TEST(URLVariablesTest, HiddenNamesStayReadableButAreNotSent) {
    URLVariables vars;
    vars.set("Filedata", "bytes");
    vars.set("name", "pic.png");
    vars.setPropertyIsEnumerable("Filedata", false);
    EXPECT_EQ(vars.toString(), "name=pic.png");
    EXPECT_EQ(vars.get("Filedata"), "bytes");
    EXPECT_FALSE(vars.propertyIsEnumerable("Filedata"));
    vars.setPropertyIsEnumerable("Filedata", true);
    EXPECT_EQ(vars.toString(), "Filedata=bytes&name=pic.png");
}

}  // namespace
