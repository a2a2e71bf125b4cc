/*
 * Follows preferences through their life: values turn into markup and back, stored values are
 * merged over defaults, and stores are saved and found again under versioned names. The root
 * attributes of the main defaults steer this: "sub" is the sub-version that decides whether
 * defaults are merged in again, and the other attribute names, current one first, become prefixes
 * of the storage names. A store is one shared object that callers change in place and savePrefs
 * writes out. Persistence tests act out several runs by calling restart, which drops the state in
 * memory, and then loading the defaults anew.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "ResourceTestSupport.h"
#include "aeris/io/SharedObject.h"

namespace neb::test {
namespace {

class PrefsTest : public ResourceRun {
protected:
    // The defaults resource "mainPrefs": sub-version, then the version names.
    void loadDefaults(const std::string& defaults) {
        // The main and the other defaults go into one resource file, so otherDefaults must be set
        // before this call.
        loadFile("resource/prefs.xml", "<resources><resource id='prefsResource'><xmlResource id='mainPrefs'>" +
                                           defaults + "</xmlResource>" + otherDefaults + "</resource></resources>");
    }
    // A new run of the application over the same storage folder.
    void restart() {
        // Drops the cached stores, the preferences and the loaded resources, but leaves the files
        // on disk. The defaults are gone too, so a test that needs them has to call loadDefaults
        // again.
        aeris::SharedObject::resetForTesting();
        NEBPrefs::resetForTesting();
        NEBResource::resetForTesting();
    }
    static aeris::XML stored(const std::string& ident) {
        // Takes the full storage name, such as "v2.mainPrefs", and reads the markup without going
        // through NEBPrefs.
        return aeris::SharedObject::getLocal(ident)->data().get(NEBPrefs::MARKUP_KEY).asXML();
    }

    // Further xmlResource elements for loadDefaults. They survive restart, so a second run gets
    // the same ones.
    std::string otherDefaults;
};

TEST_F(PrefsTest, ValuesWrittenAndReadBackKeepTheirKinds) {
    struct Case {
        const char* name;
        Value value;
        const char* element;
    };
    // The element follows from the number's value: 3000000000 is above 2147483647 and needs uint,
    // 5e9 is above 4294967295 and becomes num, and 4.0 has no fraction and becomes int.
    const Case cases[] = {
        {"boolean", Value(true), "bool"},
        {"negative whole number", Value(-3), "int"},
        {"whole number past int", Value(3000000000.0), "uint"},
        {"fraction", Value(2.5), "num"},
        {"whole number past uint", Value(5e9), "num"},
        {"text", Value("x"), "str"},
        {"whole double", Value(4.0), "int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        aeris::XML markup = NEBPrefs::objectToMarkup(c.value, "k");
        EXPECT_EQ(markup.localName(), c.element);
        EXPECT_EQ(markup.attribute("name"), "k");
        Value back = NEBPrefs::markupToObject(markup);
        EXPECT_TRUE(aeris::strictEquals(back, c.value)) << back;
        EXPECT_EQ(back.isInt(), c.value.isInt());
        EXPECT_EQ(back.isString(), c.value.isString());
    }
    EXPECT_EQ(NEBPrefs::markupToObject(NEBPrefs::objectToMarkup(Value(4.0))).kind(), Value::Kind::Int);
    // Null has no element of its own, so the result is a null XML and not an empty element.
    EXPECT_TRUE(NEBPrefs::objectToMarkup(Value::null()).isNull());
    EXPECT_FALSE(NEBPrefs::objectToMarkup(Value(1)).hasAttribute("name"));
}

TEST_F(PrefsTest, ReadingFollowsTheLanguagesConversions) {
    struct Case {
        const char* markup;
        Value expected;
    };
    // A bool is true just for the exact text "true". An int drops its fraction, turns unreadable
    // text into 0 and wraps at 32 bits: 3000000000 - 4294967296 = -1294967296. In the same way -1
    // read as uint gives 4294967295. For num, blanks around the number are ignored and an empty
    // text is 0.
    const Case cases[] = {
        {R"(<bool value="TRUE"/>)", Value(false)},
        {R"(<bool/>)", Value(false)},
        {R"(<int value="2.9"/>)", Value(2)},
        {R"(<int value="abc"/>)", Value(0)},
        {R"(<int value="3000000000"/>)", Value(-1294967296)},
        {R"(<uint value="-1"/>)", Value(4294967295u)},
        {R"(<num value=""/>)", Value(0.0)},
        {R"(<num value=" 1e3 "/>)", Value(1000.0)},
        {R"(<str/>)", Value("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        Value v = NEBPrefs::markupToObject(aeris::XML::parse(c.markup));
        EXPECT_TRUE(aeris::strictEquals(v, c.expected)) << v;
    }
    // Stands apart from the table because NaN is not equal to itself, so strictEquals could not
    // confirm it.
    EXPECT_TRUE(std::isnan(NEBPrefs::markupToObject(aeris::XML::parse(R"(<num value="abc"/>)")).asNumber()));

    // The children's names become the keys of an object, while list items go by position and may
    // differ in kind. An xml element hands over the element inside it, so "x" is the layout
    // itself.
    Value object = NEBPrefs::markupToObject(aeris::XML::parse(
        R"(<prefs><int name="zoom" value="2"/><list name="l"><num value="3.5"/><int value="1"/><str value="z"/></list>
           <xml name="x"><layout a="1"/></xml></prefs>)"));
    EXPECT_EQ(object.get("zoom").asInt(), 2);
    ASSERT_EQ(object.get("l").size(), 3u);
    EXPECT_EQ(object.get("l")[0].asNumber(), 3.5);
    EXPECT_EQ(object.get("l")[2].asString(), "z");
    EXPECT_EQ(object.get("x").asXML().attribute("a"), "1");

    aeris::XML list = NEBPrefs::objectToMarkup(object.get("l"), "l");
    ASSERT_EQ(list.elements().length(), 3u);
    // List items are written without names, since their order is what identifies them.
    for (const aeris::XML& child : list.elements()) EXPECT_FALSE(child.hasAttribute("name"));
}

TEST_F(PrefsTest, MergeKeepsStoredValuesOfTheDefaultsKind) {
    // mergePrefs takes the defaults first and the stored copy second; swapping them would turn the
    // precedence round.
    auto parse = [](const char* markup) { return NEBPrefs::markupToObject(aeris::XML::parse(markup)); };
    // Numbers count as one kind whether int or num, so a stored 2.5 beats the default 2, and a
    // stored 1 beats 0.5. Objects are merged key by key at each depth. The text "yes" is not a
    // bool, so flag keeps its default.
    Value merged = NEBPrefs::mergePrefs(parse(R"(<obj><int name="a" value="1"/><str name="b" value="x"/>
                 <obj name="c"><bool name="d" value="true"/><int name="e" value="5"/></obj>
                 <int name="width" value="2"/><num name="ratio" value="0.5"/>
                 <list name="l"><int value="1"/><int value="2"/></list><bool name="flag" value="true"/></obj>)"),
                                        parse(R"(<obj><int name="a" value="7"/><int name="b" value="3"/>
                 <obj name="c"><bool name="d" value="false"/></obj><str name="f" value="y"/>
                 <num name="width" value="2.5"/><int name="ratio" value="1"/>
                 <list name="l"><int value="9"/></list><str name="flag" value="yes"/></obj>)"));
    EXPECT_EQ(merged.get("a").asInt(), 7);
    EXPECT_EQ(merged.get("b").asString(), "x") << "a stored value of another kind loses";
    EXPECT_FALSE(merged.get("c").get("d").asBool());
    EXPECT_EQ(merged.get("c").get("e").asInt(), 5) << "keys only the defaults have are added";
    EXPECT_EQ(merged.get("f").asString(), "y") << "keys only the stored copy has stay";
    EXPECT_EQ(merged.get("width").asNumber(), 2.5) << "2.5 is kept over a whole-number default";
    EXPECT_EQ(merged.get("ratio").asNumber(), 1);
    ASSERT_EQ(merged.get("l").size(), 1u) << "a stored list replaces the default list whole";
    EXPECT_TRUE(merged.get("flag").asBool());
}

TEST_F(PrefsTest, VersionNamesComeFromTheMainDefaults) {
    loadDefaults(R"(<prefs sub="3" current="" older=""><int name="zoom" value="1"/></prefs>)");
    // "sub" is skipped when the names are counted, so index 0 is "current" and index 1 is "older".
    // Past the last name there is no identifier. Other stores such as "tools" use the same version
    // names.
    EXPECT_EQ(NEBPrefs::appPrefIdent("mainPrefs", 0), std::optional<std::string>("current.mainPrefs"));
    EXPECT_EQ(NEBPrefs::appPrefIdent("mainPrefs", 1), std::optional<std::string>("older.mainPrefs"));
    EXPECT_EQ(NEBPrefs::appPrefIdent("mainPrefs", 2), std::nullopt);
    EXPECT_EQ(NEBPrefs::appPrefIdent("tools", 0), std::optional<std::string>("current.tools"));
}

TEST_F(PrefsTest, PreferencesPersistBetweenTwoRuns) {
    const std::string defaults =
        R"(<prefs sub="3" v2=""><int name="zoom" value="1"/><str name="title" value="A"/></prefs>)";
    loadDefaults(defaults);
    Value prefs = NEBPrefs::prefs();
    EXPECT_EQ(prefs.get("zoom").asInt(), 1);
    // With nothing stored yet, the meta record says that defaults are still needed and holds
    // sub-version 0. A successful save changes both, as checked below.
    EXPECT_TRUE(prefs.get("nebMeta").get("needDefaults").asBool());
    EXPECT_EQ(prefs.get("nebMeta").get("currSubVers").asInt(), 0);
    EXPECT_TRUE(aeris::SharedObject::getLocal("v2.mainPrefs")->data().get(NEBPrefs::MARKUP_KEY).isUndefined())
        << "nothing is written before savePrefs";
    prefs.set("zoom", 2.5);
    prefs.set("added", "mine");
    EXPECT_TRUE(aeris::strictEquals(NEBPrefs::prefs(), prefs)) << "every caller shares one object";
    ASSERT_TRUE(NEBPrefs::savePrefs());
    EXPECT_FALSE(prefs.get("nebMeta").get("needDefaults").asBool());
    EXPECT_EQ(prefs.get("nebMeta").get("currSubVers").asInt(), 3);

    // Second run: the stored values come back as they were; a key added to the defaults
    // without a new sub-version does not appear.
    restart();
    loadDefaults(
        R"(<prefs sub="3" v2=""><int name="zoom" value="1"/><str name="title" value="A"/><bool name="new" value="true"/></prefs>)");
    Value second = NEBPrefs::prefs();
    EXPECT_EQ(second.get("zoom").asNumber(), 2.5);
    EXPECT_EQ(second.get("added").asString(), "mine");
    EXPECT_TRUE(second.get("new").isUndefined());

    // Third run with a new sub-version: the defaults are merged in again.
    restart();
    // Sub-version 4 differs from the 3 saved in the first run, which triggers the merge. These
    // defaults no longer have a title, but the merge removes nothing, so the stored "A" stays.
    loadDefaults(R"(<prefs sub="4" v2=""><int name="zoom" value="1"/><bool name="new" value="true"/></prefs>)");
    Value third = NEBPrefs::prefs();
    EXPECT_EQ(third.get("zoom").asNumber(), 2.5);
    EXPECT_TRUE(third.get("new").asBool());
    EXPECT_EQ(third.get("title").asString(), "A");
}

TEST_F(PrefsTest, AStoreReadBeforeTheDefaultsTakesTheStoredValuesOnceTheyAreLoaded) {
    const std::string defaults = R"(<prefs sub="3" v2=""><int name="zoom" value="1"/></prefs>)";
    loadDefaults(defaults);
    NEBPrefs::prefs().set("category", 2);
    NEBPrefs::prefs().set("zoom", 4);
    ASSERT_TRUE(NEBPrefs::savePrefs());

    // The next run reads (and writes) the store before its defaults resource is loaded.
    restart();
    // The storage name is built from the main defaults, so before they are loaded there is no name
    // to look under. The caller still gets an object to work with.
    Value early = NEBPrefs::prefs();
    EXPECT_TRUE(early.get("category").isUndefined()) << "nothing stored can be found yet";
    early.set("zoom", 5);
    loadDefaults(defaults);
    // The first call after the defaults are loaded brings in the stored values. They go into the
    // object already handed out, so holders of early see them too.
    Value later = NEBPrefs::prefs();
    EXPECT_TRUE(aeris::strictEquals(later, early)) << "callers keep sharing one object";
    EXPECT_EQ(later.get("category").asNumber(), 2) << "the stored value";
    // Zoom has three candidates here: 1 from the defaults, 4 from the store and 5 set in this run.
    // The newest one wins.
    EXPECT_EQ(later.get("zoom").asNumber(), 5) << "what was set in between wins";
    ASSERT_TRUE(NEBPrefs::savePrefs());
    // One more run shows that the combined result reached the disk and was not just correct in
    // memory.
    restart();
    loadDefaults(defaults);
    EXPECT_EQ(NEBPrefs::prefs().get("category").asNumber(), 2);
    EXPECT_EQ(NEBPrefs::prefs().get("zoom").asNumber(), 5);
}

TEST_F(PrefsTest, StoreOfAnOlderVersionIsMergedAndSavedUnderTheCurrentName) {
    loadDefaults(R"(<prefs sub="1" v2="" v1=""><int name="zoom" value="1"/><bool name="grid" value="true"/></prefs>)");
    auto old = aeris::SharedObject::getLocal("v1.mainPrefs");
    // This copy already carries sub-version 1, the same as the defaults, and says it needs none.
    // Grid is still added below, so being found under an older name is enough to cause the merge.
    old->data().set(NEBPrefs::MARKUP_KEY, Value(aeris::XML::parse(R"(<obj><int name="zoom" value="3"/>
                        <obj name="nebMeta"><bool name="needDefaults" value="false"/><int name="currSubVers" value="1"/></obj></obj>)")));
    Value prefs = NEBPrefs::prefs();
    EXPECT_EQ(prefs.get("zoom").asInt(), 3);
    EXPECT_TRUE(prefs.get("grid").asBool());
    ASSERT_TRUE(NEBPrefs::savePrefs());
    // Saving uses the first version name, v2, although the values were read from v1.
    EXPECT_EQ(stored("v2.mainPrefs").localName(), "obj");
    EXPECT_FALSE(stored("v1.mainPrefs").isNull()) << "the older copy stays";
}

TEST_F(PrefsTest, OtherStoresLoadTheMainStoreFirst) {
    otherDefaults = R"(<xmlResource id="tools"><prefs><int name="size" value="5"/></prefs></xmlResource>)";
    loadDefaults(R"(<prefs sub="2" v9=""><int name="zoom" value="1"/></prefs>)");
    // Asking for "tools" has to bring in the main store, because the version name for its storage
    // comes from the main defaults.
    Value tools = NEBPrefs::prefs("tools");
    EXPECT_EQ(tools.get("size").asInt(), 5);
    EXPECT_FALSE(NEBPrefs::prefsRoot().get("mainPrefs").isUndefined());
    // Saving a store that was not loaded counts as success and leaves no markup behind.
    EXPECT_TRUE(NEBPrefs::savePrefs("neverLoaded")) << "nothing to write";
    EXPECT_TRUE(aeris::SharedObject::getLocal("v9.neverLoaded")->data().get(NEBPrefs::MARKUP_KEY).isUndefined());
    tools.set("size", 7.5);
    ASSERT_TRUE(NEBPrefs::savePrefs("tools"));
    restart();
    loadDefaults(R"(<prefs sub="2" v9=""><int name="zoom" value="1"/></prefs>)");
    EXPECT_EQ(NEBPrefs::prefs("tools").get("size").asNumber(), 7.5) << "a stored 7.5 stays over the whole default";
}

TEST_F(PrefsTest, FailedSaveIsReported) {
    loadDefaults(R"(<prefs sub="1" v2=""><int name="zoom" value="1"/></prefs>)");
    Value prefs = NEBPrefs::prefs();
    // The store's file is made a folder, so the write cannot replace it.
    auto path = aeris::SharedObject::getLocal("v2.mainPrefs")->filePath();
    // Creating the inner folder also makes the store's path a folder, and one that is not empty,
    // so it cannot simply be removed to make way for a file.
    std::filesystem::create_directories(path / "occupied");
    EXPECT_FALSE(NEBPrefs::savePrefs());
    // The meta record changes only once the write has succeeded. Otherwise the store would claim
    // to be saved with its defaults while the disk holds nothing.
    EXPECT_TRUE(prefs.get("nebMeta").get("needDefaults").asBool()) << "the meta record is left as it was";

    // Without a "mainPrefs" resource there is no name to save under.
    restart();
    EXPECT_EQ(NEBPrefs::prefs().get("nebMeta").get("needDefaults").asBool(), true);
    // Unlike the store that was never loaded, this one has values to write but no name for them,
    // so the save reports failure.
    EXPECT_FALSE(NEBPrefs::savePrefs());
}

}  // namespace
}  // namespace neb::test
