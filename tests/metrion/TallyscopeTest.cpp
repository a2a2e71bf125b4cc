/*
 * Checks how Tallyscope turns variables into a tracking request, and how its helper classes write
 * lists and settings. Variables go in through set(), are joined into an escaped query string, and
 * requestURL() wraps that text in host, suite and version. The clock, the random source and the
 * sender can be replaced, which keeps the results repeatable. Two tests ask node for the expected
 * text, so node has to be installed where they run. The settings test points a static folder at a
 * temporary one and has to put it back at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "MetrionSupport.h"
#include "aeris/core/UriFunctions.h"
#include "metrion/Tallyscope.h"
#include "metrion/TallyscopeLists.h"
#include "metrion/TallyscopeSettings.h"
#include "support/TempDir.h"

namespace metrion {
namespace {

// The path reads suites, then 5.0 for mobile or 0, then the version with a C appended for
// fromVarnwick. Without trackingServer the host is built: the first suite of the list with _
// turned into -, then a label for dc, then the domain. So suite_one,suite_two gives
// suite-one.112.collect.example. D2 gives 122 whatever its case, d3 stays d3, and visitorNamespace
// replaces the suite label.
TEST(TallyscopeRequest, UrlsAndDerivedHosts) {
    const struct {
        const char* name;
        std::vector<std::pair<const char*, aeris::Value>> vars;
        const char* expected;
    } cases[] = {
        {"named host", {{"trackingServer", "t.example"}, {"account", "A"}},
         "https://t.example/b/ss/A/0/QAS-3.4.4-AS3/s123?AQB=1&ndh=1&t=q&AQE=1"},
        {"mobile and C", {{"trackingServer", "t.example"}, {"account", "A,B"}, {"mobile", true}, {"fromVarnwick", true}},
         "https://t.example/b/ss/A,B/5.0/QAS-3.4.4-AS3C/s123?AQB=1&ndh=1&t=q&AQE=1"},
        {"secure host wins", {{"trackingServer", "t.example"}, {"trackingServerSecure", "s.example"}, {"account", "A"}},
         "https://s.example/b/ss/A/0/QAS-3.4.4-AS3/s123?AQB=1&ndh=1&t=q&AQE=1"},
        {"derived d1", {{"account", "suite_one,suite_two"}},
         "https://suite-one.112.collect.example/b/ss/suite_one,suite_two/0/QAS-3.4.4-AS3/s123?AQB=1&ndh=1&t=q&AQE=1"},
        {"derived D2", {{"account", "suite_one"}, {"dc", "D2"}},
         "https://suite-one.122.collect.example/b/ss/suite_one/0/QAS-3.4.4-AS3/s123?AQB=1&ndh=1&t=q&AQE=1"},
        {"derived d3", {{"account", "suite_one"}, {"dc", "d3"}},
         "https://suite-one.d3.collect.example/b/ss/suite_one/0/QAS-3.4.4-AS3/s123?AQB=1&ndh=1&t=q&AQE=1"},
        {"own base", {{"account", "suite_one"}, {"trackingServerBase", "mine.example"}},
         "https://suite-one.d1.sc.mine.example/b/ss/suite_one/0/QAS-3.4.4-AS3/s123?AQB=1&ndh=1&t=q&AQE=1"},
        {"namespace label", {{"account", "suite_one"}, {"visitorNamespace", "ns"}},
         "https://ns.112.collect.example/b/ss/suite_one/0/QAS-3.4.4-AS3/s123?AQB=1&ndh=1&t=q&AQE=1"},
    };
    for (const auto& c : cases) {
        // A new object for each case, because set() values stay and would leak a host or dc into
        // the next one.
        Tallyscope t;
        // Used by the cases that derive their host; a trackingServer or an own trackingServerBase
        // takes its place.
        t.defaultCollectionDomain = "collect.example";
        for (const auto& [k, v] : c.vars) t.set(k, v);
        EXPECT_EQ(t.requestURL("s123", "t=q"), c.expected) << c.name;
    }
}

// The digit after s follows the time: 10800000 ms, three hours, gives 1, and 0 gives 0. The rest
// comes from the random source, here 0.5 as 5000000000000, so the whole text is s15000000000000.
TEST(TallyscopeRequest, CacheBusterAndTimeText) {
    Tallyscope t;
    t.random = [] { return 0.5; };
    EXPECT_EQ(t.cacheBuster(10800000), "s15000000000000");
    EXPECT_EQ(t.cacheBuster(0).substr(0, 2), "s0");
    // Local fields as node gives them in the same zone.
    const double ms = 1766140000123;
    // The month counts from 0 and the weekday from 0 for Sunday, as JavaScript does. The zone
    // offset is in minutes, positive west of Greenwich. Asking node keeps the test independent of
    // the machine's zone.
    const std::string node = test::runCommand(
        "node -e \"const d = new Date(1766140000123); process.stdout.write(d.getDate()+'/'+d.getMonth()+'/'+"
        "d.getFullYear()+' '+d.getHours()+':'+d.getMinutes()+':'+d.getSeconds()+' '+d.getDay()+' '+"
        "d.getTimezoneOffset())\"");
    EXPECT_EQ(Tallyscope::timeText(ms), node);
}

// The output order is the class's own and not the order of the set() calls: prop12, list2, hier1
// come out as c12, h1, l2. Escaping happens after joining, so the comma between events becomes
// %2C. A product's events reach the events variable by name alone, while their values stay in
// products, as in event1%3D5.
TEST(TallyscopeQuery, AccountVariablesInListOrder) {
    // A null expected text marks the case whose long value is put together at the check below.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, aeris::Value>> vars;
        const char* expected;
    } cases[] = {
        {"page and prop", {{"pageName", "Home"}, {"prop1", "a b"}}, "&pageName=Home&c1=a%20b"},
        {"plus escaped", {{"eVar3", "x+y"}}, "&v3=x%2By"},
        {"families", {{"prop12", "p"}, {"list2", "l"}, {"hier1", std::string(300, 'h')}},
         nullptr},
        {"products and events", {{"events", "event1,event2"}, {"products", ";a;1"}},
         "&events=event1%2Cevent2&products=%3Ba%3B1"},
        {"event list joins events", {{"events", "event1"}, {"eventList", aeris::Value::array({TallyscopeEvent::make("event2")})}},
         "&events=event1%2Cevent2"},
        {"product list", {{"productList", aeris::Value::array({TallyscopeProduct::make("Footwear", "Sneaker", 2, 59.9,
                                                                   aeris::Value::array({TallyscopeEvent::make("event1", 5)}))})}},
         "&events=event1&products=Footwear%3BSneaker%3B2%3B59.9%3Bevent1%3D5"},
        {"unset values left out", {{"prop1", ""}, {"prop2", 0}, {"prop3", false}, {"prop4", std::nan("")}}, ""},
        {"pev values escaped too", {{"pev1", "a&b=c"}}, "&pev1=a%26b%3Dc"},
        {"context data", {{"contextData", aeris::Value::map({{"a", 1}, {"x.y", 2}, {"x.z", 3}})}},
         "&c.&a=1&x.&y=2&z=3&.x&.c"},
        {"migration server under ssl", {{"ssl", true}, {"visitorMigrationServer", "m"}, {"visitorMigrationServerSecure", "ms"}},
         "&vmf=ms"},
    };
    for (const auto& c : cases) {
        Tallyscope t;
        // Zero counts as unset, as the prop2 case shows, so no time pair joins the expected
        // strings.
        t.set("timestamp", 0);
        t.clearVars();  // as every replayed hit has it: no lists
        for (const auto& [k, v] : c.vars) t.set(k, v);
        const std::string q = t.queryStringAccountVariables();
        // hier1 is set to 300 characters and has to come out cut to 255.
        if (c.expected) EXPECT_EQ(q, c.expected) << c.name;
        else EXPECT_EQ(q, "&c12=p&h1=" + std::string(255, 'h') + "&l2=l") << c.name;
    }
}

// Products separate fields with a semicolon and entries within a field with a bar. An empty field
// in the middle keeps its place, but empty fields at the end are dropped.
TEST(TallyscopeLists, ProductsEventsAndVariables) {
    using P = TallyscopeProduct;
    using E = TallyscopeEvent;
    const aeris::Value events = aeris::Value::array({E::make("event1", 5), E::make("event2", 3)});
    const aeris::Value vars = aeris::Value::array({TallyscopeVar::make("eVar1", "red")});
    EXPECT_EQ(P::serialize(P::make("Footwear", "Sneaker", 2, 59.9, events, vars)), "Footwear;Sneaker;2;59.9;event1=5|event2=3;eVar1=red");
    // Null events still leave an empty slot, otherwise the variables would be read as events.
    EXPECT_EQ(P::serialize(P::make("Footwear", "Sneaker", 2, 59.9, nullptr, vars)), "Footwear;Sneaker;2;59.9;;eVar1=red");
    EXPECT_EQ(P::serialize(P::make("Footwear", "Sneaker", 2, 59.9)), "Footwear;Sneaker;2;59.9");
    // The defaults are empty texts and zeros, and both zeros are written out.
    EXPECT_EQ(P::serialize(P::make()), ";;0;0");
    // A bar is put in once the text so far is not empty. An unnamed event in front therefore
    // leaves no trace, while the same event at the end leaves a trailing bar. A value of 0 is
    // written, unlike a missing one.
    EXPECT_EQ(E::serializeList(aeris::Value::array({E::make(""), E::make("e", 0)})), "e=0");
    EXPECT_EQ(E::serializeList(aeris::Value::array({E::make("e", 0), E::make("")})), "e=0|");
    EXPECT_EQ(TallyscopeVar::serialize(TallyscopeVar::make("eVar1", "")), "");
    const aeris::Value one = P::make("", "", 0, 0, aeris::Value::array({E::make("event1")}));
    const aeris::Value none = P::make();
    // A plain string is accepted in place of an event object.
    const aeris::Value two = P::make("", "", 0, 0, aeris::Value::array({"event2"}));
    EXPECT_EQ(P::serializeListEventNames(aeris::Value::array({one, two})), "event1,event2");
    // The comma follows the same rule as the bar: a product without events leaves nothing at the
    // front but a double comma in the middle.
    EXPECT_EQ(P::serializeListEventNames(aeris::Value::array({none, two})), "event2");
    EXPECT_EQ(P::serializeListEventNames(aeris::Value::array({one, none, two})), "event1,,event2");
    EXPECT_EQ(P::serializeList(nullptr), "");
    EXPECT_EQ(E::serializeListEventNames(nullptr), "");
}

// _track() lays the given map over the current variables for one request, then puts back what was
// there. A variable that did not exist before must become undefined again and not an empty text.
TEST(TallyscopeQuery, TrackLaysOverridesOverThePageAndRestoresThem) {
    Tallyscope t;
    t.wallClock = [] { return 1766140000123.0; };
    t.random = [] { return 0.0; };
    t.set("account", "A");
    t.set("trackingServer", "t.example");
    t.set("pageName", "Before");
    t.set("prop1", "kept");
    std::string sent;
    // The sender takes the place of the network; _track() returns the same URL that it hands over.
    t.setSender([&](const std::string& url) { sent = url; });
    const std::string url = t._track(aeris::Value::map({{"pageName", "During"}, {"prop2", "b"}}));
    EXPECT_EQ(url, sent);
    // The unchanged prop1 travels with the overrides, in list order, right up to the closing
    // AQE=1.
    EXPECT_NE(url.find("&pageName=During&c1=kept&c2=b&AQE=1"), std::string::npos) << url;
    EXPECT_EQ(t.get("pageName").asString(), "Before");
    EXPECT_TRUE(t.get("prop2").isUndefined());
    t.clearVars();
    EXPECT_EQ(t.get("pageName").asString(), "Before") << "page name and suites stay";
    EXPECT_TRUE(t.get("prop1").isUndefined());
    // An empty account stops the request even though the tracking server is still set.
    t.set("account", "");
    EXPECT_EQ(t._track(nullptr), "") << "no suite, no request";
}

// The link type is the single letter d or e in either case; everything else, such as the word
// DOWNLOAD, becomes o. The query is cut off at ? unless linkLeaveQueryString is set. For an object
// with htmlText the address comes from its href, found even as HREF, and if none results and the
// name is empty, nothing is written.
TEST(TallyscopeQuery, LinkCalls) {
    const struct {
        aeris::Value link;
        const char* type;
        const char* name;
        bool leaveQuery;
        const char* expected;
    } cases[] = {
        {"http://h/x.pdf?a=1", "DOWNLOAD", "", false, "&pe=lnk_o&pev1=http%3A//h/x.pdf"},
        {"http://h/x.pdf?a=1", "D", "n", true, "&pe=lnk_d&pev1=http%3A//h/x.pdf%3Fa%3D1&pev2=n"},
        {aeris::Value::map({{"htmlText", "<a HREF='x.pdf'>x</a>"}}), "e", "", false, "&pe=lnk_e&pev1=x.pdf"},
        {aeris::Value::map({{"htmlText", "<a href='x'>x</a>"}}), "e", "", false, ""},
        {aeris::Value::map({{"href", "a&b"}}), "o", "", false, "&pe=lnk_o&pev1=a%26b"},
    };
    for (const auto& c : cases) {
        Tallyscope t;
        t.set("linkLeaveQueryString", c.leaveQuery);
        // A string case is wrapped as an object with a url; the others go in as they are, to reach
        // the htmlText and href paths.
        t.set("linkObject", c.link.isString() ? aeris::Value::map({{"url", c.link}}) : c.link);
        t.set("linkType", c.type);
        t.set("linkName", c.name);
        EXPECT_EQ(t.queryStringLinkTracking(), c.expected) << c.type;
    }
    // The same query through the public call, which sets the link members itself and clears them
    // afterwards.
    Tallyscope t;
    t.set("account", "A");
    t.set("trackingServer", "t.example");
    const std::string url = t.trackLink("http://h/", "d", "Get");
    EXPECT_NE(url.find("&pe=lnk_d&pev1=http%3A//h/&pev2=Get&AQE=1"), std::string::npos) << url;
    EXPECT_TRUE(t.get("linkType").isUndefined()) << "link members live for one call";
}

// Compares escape() with JavaScript's for Latin text, characters above 255 and a surrogate pair.
// The text %u20AC is there because its percent sign must itself be escaped, or unescape() would
// turn it into the euro sign.
TEST(TallyscopeQuery, EscapeAgreesWithNode) {
    const std::vector<std::string> texts = {"a b", "x+y", "@*_+-./", "é", "€", "😀", "%u20AC", "a&b=c;d", "~!'()"};
    std::string script = "const t = [";
    for (const auto& text : texts) {
        script += "Buffer.from('";
        // Unsigned matters here: a signed byte such as 0xC3 would be widened and print as
        // ffffffc3. Sending hex keeps quotes and percent signs in the texts away from the shell.
        for (unsigned char c : text) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", c);
            script += hex;
        }
        script += "', 'hex').toString(), ";
    }
    script += "]; for (const s of t) console.log(escape(s) + ' ' + (unescape(escape(s)) === s));";
    std::istringstream node(test::runCommand("node -e \"" + script + "\""));
    // Node prints one line per text in the same order, so the lines can be read in step. The word
    // true at the end says that node's own round trip worked.
    for (const auto& text : texts) {
        std::string line;
        std::getline(node, line);
        EXPECT_EQ(aeris::escape(text) + " true", line) << text;
        EXPECT_EQ(aeris::unescape(aeris::escape(text)), text);
    }
}

// Hashes are compared with fixed texts because a changed hash would turn known visitors into new
// ones.
TEST(TallyscopeSettingsFiles, HashesUuidsAndBuildProperties) {
    EXPECT_EQ(TallyscopeSettings::hash(""), "f64ff60984dba685-86be813094310db6");
    EXPECT_EQ(TallyscopeSettings::hash("abc"), "712d4c8e7ef439db-97f5626ce21c8104");
    double r = 0;
    // The source steps by 0.37 and wraps at 1, so it stays in the range from 0 up to 1 and repeats
    // on each run.
    const std::string a = TallyscopeSettings::createRandomUUID(0x1234ABCDEF, [&] { return r = std::fmod(r + 0.37, 1); });
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(a[i], '-');
        else EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F')) << a;
    }
    // The last group starts with the low 32 bits of the time: of 0x1234ABCDEF the leading 12 is
    // dropped and 34ABCDEF stays.
    EXPECT_EQ(a.substr(24, 8), "34ABCDEF");

    // Lines end with a line feed, with or without a carriage return before it, and those starting
    // with # are skipped.
    BuildPropInformation props;
    props.loadText("# comment\r\nro.product.model=Nexus 7\r\nro.product.manufacturer=a=b\nro.other=x\n"
                   "ro.product.name.suffix=long\n#ro.product.device=hidden\nro.product.device=d\rx\n");
    EXPECT_EQ(props.getProp(BuildPropInformation::MODEL), "Nexus 7");
    EXPECT_EQ(props.getProp(BuildPropInformation::MANUFACTURER), "") << "a second = gives the empty text";
    // The name is matched as a prefix, so ro.product.name finds the line of
    // ro.product.name.suffix.
    EXPECT_EQ(props.getProp("ro.product.name"), "long");
    EXPECT_EQ(props.getProp("ro.product.device"), "d\rx") << "a lone carriage return is no line end";
    // An absent name gives no value at all, which differs from the empty text above.
    EXPECT_EQ(props.getProp("ro.build.id"), std::nullopt);
    EXPECT_THROW(BuildPropInformation("/nonexistent/build.prop").loadFile(), std::exception);

    lumora::test::TempDir dir;
    TallyscopeSettings::setFolderForTesting(dir.path());
    // The default is returned while neither file nor key exists.
    EXPECT_EQ(TallyscopeSettings::readProp("f", "k", 7).asNumber(), 7);
    TallyscopeSettings::writeProp("f", "k", 1);
    // A second write has to keep the first key, so the file is extended and not replaced by one
    // pair.
    TallyscopeSettings::writeProp("f", "other", "x");
    EXPECT_EQ(TallyscopeSettings::readProp("f", "k", 7).asNumber(), 1);
    // A stored null counts as present and is returned instead of the default 7.
    TallyscopeSettings::writeProp("f", "n", nullptr);
    EXPECT_TRUE(TallyscopeSettings::readProp("f", "n", 7).isNull());
    const auto values = test::readBatches({dir.path() / "f"});
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "{\"k\": 1, \"other\": \"x\", \"n\": null}") << "one anonymous object, ints as ints";
    // The folder is static and the temporary one goes away with dir, so a later test must not
    // inherit it.
    TallyscopeSettings::setFolderForTesting(std::nullopt);
}

}  // namespace
}  // namespace metrion
