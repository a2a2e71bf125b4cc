// The tutorial catalogue: each entry's attributes as the catalogue reads them (URLs
// joined to the base, sizes read as parseInt reads them, texts localised), and the
// shipped tutorial resources against the formats' schema.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <fstream>
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XMLList.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "support/ProgramOutput.h"
#include "support/TempDir.h"
#include "tutorial/QKTutorialInfo.h"

namespace app::test {
namespace {

using tutorial::QKTutorialInfo;

// Checks how catalogue XML becomes QKTutorialInfo objects, and that the shipped XML has the form
// the readers expect. Single entries go through read(), which sets up one info from an attribute
// string; whole catalogues are loaded as the resource 'tutorialtoc' and turned into the static
// list by setupTutorialInfos(), so the resource has to be loaded before that call. The last test
// uses no fixture and runs xmllint on the files themselves.
class TutorialCatalogueTest : public ::testing::Test {
protected:
    TutorialCatalogueTest() : loop(aeris::MainLoop::createVirtual()) {
        locale = neb::NEBObject::create<neb::NEBLocale>();
        // The table holds one key, with a text that differs from the one written in the cases.
        // This shows whether a title came from the table or from its own fallback.
        locale->addStringTable("\"$$$/Tutorials/Known=Layers and masks\"");
    }

    static std::shared_ptr<QKTutorialInfo> read(const std::string& attributes) {
        auto info = neb::NEBObject::create<QKTutorialInfo>();
        info->setup(aeris::XML::parse("<t " + attributes + "/>"));
        return info;
    }

    aeris::MainLoop::Scope loop;
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale;
};

TEST_F(TutorialCatalogueTest, AnEntrysAttributesAreReadAsTheCatalogueSays) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const char* attributes;
        double width, height;
        const char* tutorialURL;
        const char* documentURL;
        const char* imageURL;
        const char* thumbnail;
        const char* title;
    };
    // Absent attributes do not all read alike: a missing size is -1, a missing document gives an
    // empty URL, but a missing tutorial or image gives the bare base, "B/". The base is simply put
    // in front, even of a full URL. Sizes stop at the first character that does not fit, so
    // '1024px' is 1024, and '0x10' is read as hexadecimal, 16. For titles the table's text wins,
    // and without one the part after '=' is used.
    const Case cases[] = {
        {"only id and base", "id='a' baseurl='B/'", -1, -1, "B/", "", "B/", "", ""},
        {"sizes: 1024px and 0x10", "id='a' baseurl='B/' width='1024px' height='0x10'", 1024, 16, "B/", "", "B/", "",
         ""},
        {"a size that is no number", "id='a' baseurl='B/' width='abc' height='-7'", nan, -7, "B/", "", "B/", "", ""},
        {"files under the base", "id='a' baseurl='B/' tutorial='s.xml' document='d.kldx' image='p.png'", -1, -1,
         "B/s.xml", "B/d.kldx", "B/p.png", "", ""},
        {"a full URL still gets the base", "id='a' baseurl='B/' image='https://x/p.png'", -1, -1, "B/", "",
         "B/https://x/p.png", "", ""},
        {"the thumbnail as written", "id='a' baseurl='B/' thumbnail='t.png'", -1, -1, "B/", "", "B/", "t.png", ""},
        {"a title key the tables hold", "id='a' title='$$$/Tutorials/Known=Layers'", -1, -1, "", "", "", "",
         "Layers and masks"},
        {"a title key they lack", "id='a' title='$$$/Tutorials/Unknown=Layers'", -1, -1, "", "", "", "", "Layers"},
        {"a plain title", "id='a' title='Layers'", -1, -1, "", "", "", "", "Layers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = read(c.attributes);
        EXPECT_EQ(info->get_id(), "a");
        // NaN is unequal to itself, so EXPECT_EQ could not confirm it. Only the width has this
        // branch; a case that expects NaN as its height would need one too.
        if (std::isnan(c.width)) {
            EXPECT_TRUE(std::isnan(info->documentWidth()));
        } else {
            EXPECT_EQ(info->documentWidth(), c.width);
        }
        EXPECT_EQ(info->documentHeight(), c.height);
        EXPECT_EQ(info->tutorialURL(), c.tutorialURL);
        EXPECT_EQ(info->documentURL(), c.documentURL);
        EXPECT_EQ(info->imageURL(), c.imageURL);
        EXPECT_EQ(info->thumbnail(), c.thumbnail);
        EXPECT_EQ(info->title(), c.title);
    }
    // Before setup the width is NaN, whereas setup without a width attribute makes it -1, so the
    // two states can be told apart.
    auto fresh = neb::NEBObject::create<QKTutorialInfo>();
    EXPECT_TRUE(std::isnan(fresh->documentWidth())) << "no size before setup";
}

// The children have different element names to show that the name plays no part. Looking up an id
// gives the same object that the list holds, and an unknown id gives null.
TEST_F(TutorialCatalogueTest, EveryChildOfTheRootIsOneTutorialInOrder) {
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><xmlResource id='tutorialtoc'><toc><a id='one'/><b id='two'/><c id='three' metrionId='m3'/>"
        "</toc></xmlResource></resource>"));
    QKTutorialInfo::setupTutorialInfos();
    ASSERT_EQ(QKTutorialInfo::infos().size(), 3u);
    EXPECT_EQ(QKTutorialInfo::infos()[0]->get_id(), "one");
    EXPECT_EQ(QKTutorialInfo::infos()[2]->metrionId(), "m3");
    EXPECT_EQ(QKTutorialInfo::infoForID("two"), QKTutorialInfo::infos()[1]);
    EXPECT_FALSE(QKTutorialInfo::infoForID("four"));
}

// No 'tutorialtoc' resource is loaded here, and setup has to cope with that. As the list is
// static, the test also relies on no entries remaining from other tests.
TEST_F(TutorialCatalogueTest, NoCatalogueLeavesTheListEmpty) {
    QKTutorialInfo::setupTutorialInfos();
    EXPECT_TRUE(QKTutorialInfo::infos().empty());
}

// The shipped catalogue, id map, coach-mark sets and step files keep to the formats the
// readers take (xmllint with the schema written from the attribute tables), and a file
// that breaks them is caught.
TEST(TutorialResourcesTest, TheShippedFilesKeepToTheirSchema) {
    const auto root = lumora::test::sourceDir();
    const std::string schema = (root / "tests/tutorial/data/tutorial-resources.rng").string();
    // One run checks the catalogue and the three step files together, so status 0 means that all
    // four are valid. On a failure the program's output names the file and the rule.
    std::vector<std::string> args = {"xmllint", "--noout", "--relaxng", schema,
                                     (root / "resource/ui/tutorials.xml").string()};
    for (const char* name : {"layers", "painting", "selections"})
        args.push_back((root / "resource/tutorials" / name / "steps.xml").string());
    const auto shipped = lumora::test::runProgram(args, true);
    EXPECT_EQ(shipped.status, 0) << shipped.out;

    lumora::test::TempDir dir;
    const auto bad = dir.path() / "steps.xml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(bad) << "<tutorial><step img='p.png' tipid='both'/></tutorial>";
    const auto broken = lumora::test::runProgram({"xmllint", "--noout", "--relaxng", schema, bad.string()}, true);
    // The schema is stricter than the engine here: readSteps accepts such a step and ignores its
    // tip. The passing run above shows that xmllint and the schema work, so a failure status here
    // points to the file.
    EXPECT_NE(broken.status, 0) << "a step with a picture and a tip";
}

}  // namespace
}  // namespace app::test
