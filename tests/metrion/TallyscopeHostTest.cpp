/*
 * Checks how a tracker takes values from outside and what it lets them change: overrides for one
 * call, a remote configuration, the page's answers to scripts, the movie, and method calls
 * requested through variables. Most tests hand in documents, maps in place of movies and a host
 * function in place of a page; only the TallyscopeHost fixture downloads from the collector. Two
 * limits recur: a downloaded configuration cannot change the account, the server or the debug
 * switch, and a host cannot call the methods that manage the variables.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ClientFixture.h"
#include "aeris/core/ClassLookup.h"
#include "aeris/core/XML.h"
#include "aeris/ext/ExternalInterface.h"
#include "metrion/Tallyscope.h"
#include "metrion/TallyscopeXML.h"

namespace metrion {
namespace {

using aeris::Value;

// The query of the URL a call sends, decoded, for one key.
std::string sent(const std::string& url, const std::string& key) { return test::Hit::parse(url).get(key); }

// Gives the tracker a server and an account to send to. The server is also the value that a
// downloaded configuration must not replace.
Tallyscope& account(Tallyscope& t) {
    t.set("trackingServer", "t.example");
    t.set("account", "suite");
    return t;
}

TEST(TallyscopeOverrides, OneCallThenThePreviousStateBack) {
    Tallyscope t;
    account(t);
    t.set("pageName", "Y");
    t.set("contextData", Value::map({{"a", "1"}}));
    // Context data is overridden in two ways at once: a whole map, merged with the stored one, and
    // a dotted name that adds a single key. The order in the URL follows from that: k from the
    // override, a from the stored map, then n.
    const std::string url = t.track(Value::map({{"pageName", "X"},
                                                {"prop3", "only now"},
                                                {"contextData", Value::map({{"k", "2"}})},
                                                {"contextData.n", "3"}}));
    EXPECT_EQ(sent(url, "pageName"), "X");
    EXPECT_EQ(sent(url, "c3"), "only now");
    EXPECT_NE(url.find("&c.&k=2&a=1&n=3&.c"), std::string::npos) << url;
    EXPECT_EQ(t.get("pageName").asString(), "Y");
    EXPECT_FALSE(Tallyscope::isSet(t.get("prop3"))) << "an unset variable stays unset";
    // The merge was for the one call, so neither k nor n may remain in the stored map.
    EXPECT_EQ(t.get("contextData").keys(), std::vector<std::string>{"a"});
}

TEST(TallyscopeOverrides, FlagsAndNumbersAreNormalised) {
    const struct {
        const char* name;
        Value given;
        Value expected;
    } cases[] = {
        {"trackClickMap", "TRUE", true},
        {"trackClickMap", "yes", false},
        {"autoTrack", 1, true},
        {"delayTracking", "12ab", 12},
        {"delayTracking", true, 0},
    };
    // A flag accepts the word true in any case and the number 1, while another word such as yes
    // gives false. A number takes the leading digits, so 12ab gives 12, and a boolean given for a
    // number becomes 0.
    for (const auto& c : cases) {
        Tallyscope t;
        // Kept in a variable because the call writes the normalised value back into the map it
        // gets, which is read again below.
        Value overrides = Value::map({{c.name, c.given}});
        t.variableOverridesApply(overrides);
        EXPECT_TRUE(t.get(c.name) == c.expected) << c.name << " " << c.given.asString();
        EXPECT_TRUE(overrides.get(c.name) == c.expected) << "the override object is changed too";
    }
}

TEST(TallyscopeOverrides, BackupMarksUnsetAndRestoreDoesNotMerge) {
    Tallyscope t;
    t.set("pageName", "P");
    const Value saved = Value::map({{"a", "1"}});
    t.set("contextData", saved);
    Value backup = Value::map();
    // An unset variable is written as its name with a leading ! and the value 1, so that a later
    // restore knows to unset it. With true as the second argument these marks are left out, as the
    // snapshot below shows.
    t.variableOverridesBuild(backup, false);
    EXPECT_EQ(backup.get("pageName").asString(), "P");
    EXPECT_TRUE(backup.get("!prop1") == Value(1));
    Value snapshot = Value::map();
    t.variableOverridesBuild(snapshot, true);
    EXPECT_FALSE(snapshot.has("!prop1"));

    t.variableOverridesApply(Value::map({{"prop1", "x"}, {"contextData", Value::map({{"b", "2"}})}}));
    // An ordinary apply merges context data, with the override's keys ahead of the stored ones.
    EXPECT_EQ(t.get("contextData").keys(), (std::vector<std::string>{"b", "a"}));
    // This mark turns the apply into a restore: contextData is replaced as a whole. Merged as
    // before, it would keep the b that the override brought in.
    backup.set("^restoring", true);
    t.variableOverridesApply(backup);
    EXPECT_FALSE(Tallyscope::isSet(t.get("prop1")));
    EXPECT_TRUE(t.get("contextData") == saved);
    // The merge must not have written into the map that was handed over earlier, or the backup
    // would have changed with it.
    EXPECT_EQ(saved.keys(), std::vector<std::string>{"a"});
}

// The configuration documents a loader hands over, without the network.
TEST(TallyscopeRemoteConfig, DocumentsBecomeValuesAndNeverMoveTheHost) {
    const struct {
        const char* name;
        const char* xml;
        const char* expectedJsonish;  // members of "config" as key=value, in order
    } cases[] = {
        {"item named", "<config><item name=\"pageName\">home</item></config>", "pageName=home"},
        {"item without name", "<config><item>x</item></config>", "item=x"},
        {"only an attribute", "<config><a b=\"1\"/><c>2</c></config>", "c=2"},
        {"later sibling wins", "<config><a>1</a><a>2</a></config>", "a=2"},
        {"first child text only", "<config><a>t<b>u</b></a></config>", "a=t"},
        {"nested", "<config>\n  <contextData>\n    <k>v</k>\n  </contextData>\n</config>", "contextData={k=v}"},
        {"comments and whitespace", "<config><!-- c --><a> 1 </a></config>", "a=1"},
        {"host, account and debug dropped",
         "<config><account>theirs</account><trackingServer>evil.example</trackingServer><dc>d2</dc>"
         "<debugTracking>true</debugTracking><configURL>x.example</configURL><pageName>kept</pageName></config>",
         "pageName=kept"},
    };
    // Writes a map as key=value pairs in their stored order, with a nested map in braces, as in
    // contextData={k=v}. A lambda cannot call itself by name, so it gets itself as the second
    // argument.
    auto flat = [](const Value& v, auto& self) -> std::string {
        std::string out;
        for (const auto& [k, value] : v.entries()) {
            if (!out.empty()) out += ",";
            out += k + "=" + (value.isMap() ? "{" + self(value, self) + "}" : value.asString());
        }
        return out;
    };
    for (const auto& c : cases) {
        Tallyscope t;
        t.set("account", "mine");
        Tallyscope_XML xml(t);
        // Names the tracker method that receives the finished data. With it, the checks below see
        // what the document does to t, and not only what was parsed.
        xml.onDataReady = "variableOverridesApply";
        // Called directly with the text, in the place of the loader.
        xml.onComplete(c.xml);
        EXPECT_TRUE(xml.loaded) << c.name;
        // The host, account and debug members are already missing from the data itself, so
        // whatever receives the data never sees them.
        EXPECT_EQ(flat(xml.data.get("config"), flat), c.expectedJsonish) << c.name;
        EXPECT_EQ(t.get("account").asString(), "mine") << c.name;
        EXPECT_FALSE(Tallyscope::isSet(t.get("trackingServer"))) << c.name;
        EXPECT_FALSE(Tallyscope::isSet(t.get("debugTracking"))) << c.name;
    }

    Tallyscope t;
    Tallyscope_XML xml(t);
    xml.onDataReady = "variableOverridesApply";
    xml.onComplete("<config/>");
    EXPECT_TRUE(xml.data.isMap() && xml.data.empty()) << "no children: an empty result, still handed over";
    // The root element must be config. A well-formed document with another root gives no data and
    // sets no variable.
    xml.onComplete("<other><pageName>x</pageName></other>");
    EXPECT_TRUE(xml.data.empty());
    EXPECT_FALSE(Tallyscope::isSet(t.get("pageName")));

    // A damaged document applies nothing and leaves the class-wide parser settings alone.
    aeris::XML::Settings mine = aeris::XML::settings();
    // Set to the opposite of what a parse that skips comments needs, so that a setting left behind
    // by the failed parse would show.
    mine.ignoreComments = false;
    aeris::XML::setSettings(mine);
    // Cleared by hand, as the documents before may have left it true; the check below then shows
    // that a damaged document does not set it.
    xml.loaded = false;
    xml.onComplete("<config><pageName>x</config>");
    EXPECT_FALSE(xml.loaded);
    EXPECT_FALSE(aeris::XML::settings().ignoreComments);
    EXPECT_FALSE(Tallyscope::isSet(t.get("pageName")));
    // The settings belong to the class and not to one document, so later tests would parse with
    // them.
    aeris::XML::setSettings(aeris::XML::defaultSettings());
}

TEST(TallyscopeRemoteConfig, EveryAddressBecomesSecure) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"HTTP://a.example/c.xml", "https://a.example/c.xml"},
        {"http://a.example/c.xml", "https://a.example/c.xml"},
        {"https://a.example/c.xml", "https://a.example/c.xml"},
        {"HTTPS://A.example/c.xml", "HTTPS://A.example/c.xml"},
        {"a.example/c.xml", "https://a.example/c.xml"},
        {"ftp://a.example/c.xml", "https://ftp://a.example/c.xml"},
    };
    for (const auto& c : cases) {
        Tallyscope t;
        Tallyscope_XML xml(t);
        xml.setUrl(c.given);
        EXPECT_EQ(xml.url(), c.expected);
        // Nothing runs the loop here, so the download stays unfinished and loaded stays false.
        EXPECT_FALSE(xml.loaded) << "a download started";
    }
    Tallyscope t;
    Tallyscope_XML xml(t);
    // With nothing to wait for, loaded is true at once and no answer has to arrive.
    xml.setUrl("");
    EXPECT_TRUE(xml.loaded) << "an unset address loads nothing";
}

class TallyscopeHost : public test::ClientFixture {};

TEST_F(TallyscopeHost, TheRemoteConfigurationArrivesOverHttps) {
    collector().setConfig("<config><pageName>From afar</pageName><trackingServer>evil.example</trackingServer>"
                          "<item name=\"prop5\">five</item></config>");
    Tallyscope t;
    account(t);
    // The address has no scheme, so it is completed to https, which is what the collector speaks.
    t.set("configURL", collector().host() + "/config");
    // Setting configURL creates this object. The test must stop here if it is null, because the
    // wait below reads through it.
    ASSERT_NE(t.configXML(), nullptr);
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return t.configXML()->loaded; }, 20000));
    EXPECT_EQ(t.get("pageName").asString(), "From afar");
    EXPECT_EQ(t.get("prop5").asString(), "five");
    EXPECT_EQ(t.get("trackingServer").asString(), "t.example");
}

// Plays the page behind ExternalInterface: it keeps the text of each script and returns answer,
// which a test may change between calls. The host function captures this, so the object must not
// be copied or moved, and the destructor has to remove the function before the members go.
struct StandInPage {
    std::vector<std::string> scripts;
    Value answer = nullptr;
    StandInPage() {
        aeris::ExternalInterface::setHost([this](const std::string& function, std::span<const Value>) {
            scripts.push_back(function);
            return answer;
        });
    }
    ~StandInPage() { aeris::ExternalInterface::setHost({}); }
};

TEST(TallyscopePage, WithoutAPageEveryScriptCallIsNull) {
    Tallyscope t;
    // Without a page the address comes back as empty text but the referrer as null, so a caller
    // has to test the two differently.
    EXPECT_EQ(t.getMovieURL(), "");
    EXPECT_TRUE(t.getMovieReferrer().isNull());
    std::vector<std::string> traced;
    t.debugTrace = [&](const std::string& m) { traced.push_back(m); };
    // The message still reaches the trace when there is no console to write to.
    t.logDebug("a");
    EXPECT_EQ(traced, std::vector<std::string>{"a"});
}

TEST(TallyscopePage, ScriptsReachThePageAndItsAnswersCount) {
    StandInPage page;
    Tallyscope t;
    std::vector<std::string> traced;
    t.debugTrace = [&](const std::string& m) { traced.push_back(m); };
    t.logDebug("line\n\"quoted\"");
    ASSERT_EQ(page.scripts.size(), 1u);
    // The message becomes a string literal inside the script, so its line break and quotes must be
    // escaped; a raw line break would end the literal and spoil the script. The trace gets the
    // text unchanged.
    EXPECT_EQ(page.scripts[0], "function s_logDebug(){var e;try{console.log(\"line\\n\\\"quoted\\\"\");}catch(e){}}");
    EXPECT_EQ(traced, std::vector<std::string>{"line\n\"quoted\""});

    page.answer = "https://page.example/x";
    EXPECT_EQ(t.getMovieURL(), "https://page.example/x");
    page.answer = "https://from.example/";
    EXPECT_EQ(t.getMovieReferrer().asString(), "https://from.example/");
    // A reference into the list, valid because no further script runs in this test.
    const std::string& script = page.scripts.back();
    EXPECT_EQ(script.rfind("function s_Tallyscope_r(){\tvar \t\tr = '',", 0), 0u);
    // Start, end and number of tabs together pin the layout of the script without repeating its
    // whole text.
    EXPECT_EQ(std::count(script.begin(), script.end(), '\t'), 49);
    EXPECT_EQ(script.substr(script.size() - 11), "\treturn r;}");
}

TEST(TallyscopePage, TheMovieDecidesSecurityAndPassesVariables) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    Tallyscope t;
    // Stands in for a movie with a map that holds the address and the parameters under loaderInfo.
    auto movie = [](const char* url, Value parameters = Value::map()) {
        return Value::map({{"loaderInfo", Value::map({{"loaderURL", url}, {"parameters", parameters}})}});
    };
    t.setMovie(movie("HTTPS://h.example/m.cmf"));
    EXPECT_TRUE(t.get("ssl") == Value(true));
    t.setMovie(movie("http://h.example/m.cmf"));
    // The flag follows the scheme of the newest movie, so it must also go back to false.
    EXPECT_TRUE(t.get("ssl") == Value(false));

    t.setUseExternalVariables(true);
    // A name counts when it begins with s_ or s., and loses that prefix; x has neither. Values in
    // the address are decoded, with + as a space, and a second question mark ends them, so prop2
    // is "a b".
    t.setMovie(movie("http://h.example/m.cmf?s_pageName=Home%20Page&x=1&s.prop2=a+b?ignored",
                     Value::map({{"s.channel", "a%20b"}, {"s_n", 5}, {"s_pageName", "Param"}})));
    EXPECT_EQ(t.externalVariables.get("prop2").asString(), "a b");
    EXPECT_EQ(t.externalVariables.get("channel").asString(), "a%20b") << "parameters are not decoded";
    // s_n has the right prefix but holds the number 5, and only text is taken from the parameters.
    EXPECT_FALSE(t.externalVariables.has("n"));
    EXPECT_FALSE(t.externalVariables.has("x"));
    EXPECT_EQ(t.get("pageName").asString(), "Param") << "parameters win over the URL";
    EXPECT_EQ(t.get("channel").asString(), "a%20b");

    // Without parameters the address decides again, and its decoded value replaces the Param of
    // the movie before.
    t.setMovie(movie("http://h.example/m.cmf?s_pageName=Home%20Page", Value::map()));
    EXPECT_EQ(t.get("pageName").asString(), "Home Page");
}

// A player whose stage is missing at first. It keeps the function passed to onComplete(), so that
// the test chooses the moment at which the player is ready.
class Player : public TallyscopePlayerHost {
public:
    Value stage = nullptr;
    std::function<void()> ready;
    Value experienceStage() override { return stage; }
    void onComplete(std::function<void()> r) override { ready = std::move(r); }
};

TEST(TallyscopePage, InterfacesAttachTheirRootOrWaitForThePlayer) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    Tallyscope t;
    const Value root = Value::map({{"name", "root1"}});
    // An interface that has a root gives it to the tracker at once, as its movie.
    t.setInterface(Value::map({{"root", root}}));
    EXPECT_TRUE(t.movie() == root);

    Tallyscope u;
    auto player = std::make_shared<Player>();
    u.setInterface(Value(player));
    EXPECT_FALSE(Tallyscope::isSet(u.movie()));
    // With no stage to attach, the tracker must have left a function to be called later.
    ASSERT_TRUE(player->ready);
    // The stage must be in place before ready() runs, since the tracker takes it during that call.
    player->stage = Value::map({{"name", "stage"}});
    player->ready();
    EXPECT_TRUE(u.movie() == player->stage);
}

TEST(TallyscopePage, TheHostCallsTrackingAndModuleMethodsOnly) {
    auto loopOwner = aeris::MainLoop::createVirtual();
    aeris::MainLoop::Scope loop{loopOwner};
    Tallyscope t;
    account(t);
    std::vector<std::string> urls;
    t.setSender([&](const std::string& url) { urls.push_back(url); });
    std::vector<std::string> stopped;
    // The module method is registered as stop under Media and requested below as Media_dot_stop,
    // where _dot_ stands for the dot.
    t.setModuleMethods("Media", {{"stop", [&](std::span<const Value> args) {
                                      stopped.push_back(args.empty() ? "" : args[0].asString());
                                      return Value(true);
                                  }}});
    const Value movie = Value::map();
    t.setMovie(movie);

    // A method is requested by a variable with its name between _svc_ and _call. Arguments are
    // numbered from 0 in variables ending in _param_ and the number, and the result appears under
    // the same name with _result.
    t.set("_svc_track_call", true);
    t.set("_svc_Media_dot_stop_call", true);
    t.set("_svc_Media_dot_stop_param_0", "clip");
    // This and the next request name methods of the tracker that a host may not call. Had
    // clearVars run, pageName would not be kept at the end.
    t.set("_svc_clearVars_call", true);
    t.set("_svc_variableOverridesApply_call", true);
    t.set("_svc_trackLink_call", true);
    for (int i = 0; i < 4; ++i) t.set("_svc_trackLink_param_" + std::to_string(i), "x");
    t.set("pageName", "kept");
    // The requests are served while the clock runs, after all the variables above have been set.
    loopOwner->advance(1000);

    EXPECT_EQ(urls.size(), 1u) << "track ran; trackLink with four arguments did not";
    EXPECT_TRUE(Tallyscope::isSet(t.get("_svc_track_result")));
    // The result was written into the map that was passed as the movie, so a host can read it from
    // its own object.
    EXPECT_TRUE(Tallyscope::isSet(movie.get("_svc_track_result"))) << "published on the host";
    EXPECT_EQ(stopped, std::vector<std::string>{"clip"});
    // A refused request is removed as well, so it is not left to be tried again.
    for (const char* consumed : {"_svc_track_call", "_svc_Media_dot_stop_call", "_svc_clearVars_call",
                                 "_svc_variableOverridesApply_call", "_svc_trackLink_call"})
        EXPECT_FALSE(t.vars().has(consumed)) << consumed;
    EXPECT_FALSE(t.vars().has("_svc_clearVars_result")) << "no host reaches the variables' machinery";
    EXPECT_TRUE(t.vars().has("_svc_Media_dot_stop_param_0")) << "arguments stay";
    EXPECT_EQ(t.get("pageName").asString(), "kept");
}

TEST(TallyscopePage, ClassesByName) {
    EXPECT_TRUE(Tallyscope::getClass("com.nowhere::Missing").isNull());
    // Registered with a dot before the class name and looked up with two colons: both spellings
    // lead to the same entry.
    aeris::registerDefinition("com.metrion.Tallyscope_Module_Media", "media class");
    EXPECT_EQ(Tallyscope::getClass("com.metrion::Tallyscope_Module_Media").asString(), "media class");
    // The registration is not tied to this test, so it is taken back here; this time the other
    // spelling is used to remove it.
    aeris::unregisterDefinition("com.metrion::Tallyscope_Module_Media");
    EXPECT_TRUE(Tallyscope::getClass("com.metrion::Tallyscope_Module_Media").isNull());
    const struct {
        Value value;
        const char* name;
    } cases[] = {{Value(), "void"}, {nullptr, "null"}, {true, "Boolean"}, {3, "int"}, {2.5, "Number"},
                 {"s", "String"},   {Value::array(), "Array"}, {Value::map(), "Object"}};
    // Unset and null have names of their own, and a number is int or Number depending on how it is
    // held: 3 gives int, 2.5 gives Number.
    for (const auto& c : cases) EXPECT_EQ(Tallyscope::getClassName(c.value), c.name);
}

}  // namespace
}  // namespace metrion
