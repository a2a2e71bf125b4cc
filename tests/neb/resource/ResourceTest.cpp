#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ResourceTestSupport.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/Font.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/resource/NEBBinaryResource.h"
#include "neb/resource/NEBDocumentResource.h"
#include "neb/resource/NEBFontResource.h"
#include "neb/resource/NEBModuleResource.h"
#include "neb/resource/NEBResourceItem.h"
#include "neb/resource/NEBStringTableResource.h"
#include "neb/resource/NEBTextResource.h"
#include "neb/resource/NEBXMLResource.h"

namespace neb::test {
namespace {

using ResourceTest = ResourceRun;

std::vector<std::string> ids(const std::vector<NEBModuleResourcePtr>& modules) {
    std::vector<std::string> out;
    for (const auto& m : modules) out.push_back(m->get_id());
    return out;
}

TEST_F(ResourceTest, InlineItemsAnswerAtOnceAndAreFoundById) {
    struct DocInfo {
        std::string type, resource, icon, extension, selector;
        bool autoNew;
    };
    std::vector<DocInfo> documents;
    NEBDocumentResource::set_addDocumentInfoFunction([&](const std::string& type, const std::string& resource,
                                                         const std::string& icon, const std::string& extension,
                                                         const std::string& selector, bool autoNew) {
        documents.push_back({type, resource, icon, extension, selector, autoNew});
    });

    auto made = loadFile("resource/ui.xml", R"(<resources>
      <resource id="r1">
        <xmlResource id="layout"><window id="w"><view/></window></xmlResource>
        <stringTableResource id="strings">"$$$/A=Alpha"</stringTableResource>
        <textResource id="text">inline text is not read</textResource>
        <binaryResource id="bin"/>
        <moduleResource id="m1" moduleType="tool" autoLoad="true"><module/></moduleResource>
        <documentResource id="doc" documentType="image" icon="docIcon" extension="PNG"
                          newSelector="newImage" autoNew="true"><document/></documentResource>
        <notAResourceItem id="ghost"/>
        <xmlResource id="dup"><first/></xmlResource>
        <xmlResource id="dup"><second/></xmlResource>
      </resource>
      <resource id="r2">
        <xmlResource id="layout"><later/></xmlResource>
        <moduleResource id="m2" moduleType="filter"><module/></moduleResource>
        <moduleResource id="m3" moduleType="tool" autoLoad="TRUE"><module/></moduleResource>
      </resource>
    </resources>)");
    NEBDocumentResource::set_addDocumentInfoFunction(nullptr);

    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(recorder->answers.size(), 2u) << "nothing to load: both answer inside loadResource";
    EXPECT_EQ(recorder->answers[0].state, NEBResource::STATE_LOADED);
    EXPECT_EQ(recorder->answers[0].sender, made[0].get());
    EXPECT_EQ(recorder->answers[1].sender, made[1].get());
    EXPECT_EQ(NEBResource::get_resourceStack(), made);
    EXPECT_EQ(made[0]->get_resourceList().size(), 8u) << "the unknown element is skipped";

    // The first resource keeps an id across resources; within one the later item wins.
    EXPECT_EQ(NEBXMLResource::getXML("layout").localName(), "window");
    EXPECT_EQ(NEBXMLResource::getXML("dup").localName(), "first");
    EXPECT_EQ(std::dynamic_pointer_cast<NEBXMLResource>(made[0]->getOwnResourceForID("dup"))->get_xmlData().localName(),
              "second");

    // Each getXML is a copy of its own.
    aeris::XML copy = NEBXMLResource::getXML("layout");
    copy.setAttribute("id", "changed");
    EXPECT_EQ(NEBXMLResource::getXML("layout").attribute("id"), "w");
    EXPECT_FALSE(NEBXMLResource::getXML("layout") == NEBXMLResource::getXML("layout"));

    EXPECT_EQ(NEBStringTableResource::getStringData("strings"), std::optional<std::string>("\"$$$/A=Alpha\""));
    EXPECT_EQ(NEBTextResource::getTextData("text"), std::optional<std::string>(""));
    EXPECT_EQ(NEBBinaryResource::getBinaryData("bin"), nullptr);

    // Look-ups answer null for another kind of item and for unknown ids.
    EXPECT_TRUE(NEBXMLResource::getXML("strings").isNull());
    EXPECT_EQ(NEBDocumentResource::getDocumentResource("layout"), nullptr);
    EXPECT_NE(NEBDocumentResource::getDocumentResource("doc"), nullptr);
    EXPECT_EQ(NEBTextResource::getTextData("nothing"), std::nullopt);
    EXPECT_EQ(NEBResource::getResourceForID("ghost"), nullptr);

    EXPECT_EQ(ids(NEBModuleResource::getModuleResourceList("")), (std::vector<std::string>{"m1", "m2", "m3"}));
    EXPECT_EQ(ids(NEBModuleResource::getModuleResourceList("tool")), (std::vector<std::string>{"m1", "m3"}));
    EXPECT_EQ(ids(NEBModuleResource::getAutoLoadList()), (std::vector<std::string>{"m1"}));
    EXPECT_EQ(NEBModuleResource::getModuleResource("m2")->get_moduleType(), "filter");

    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].type, "image");
    EXPECT_EQ(documents[0].resource, "doc");
    EXPECT_EQ(documents[0].icon, "docIcon");
    EXPECT_EQ(documents[0].extension, "PNG");
    EXPECT_EQ(documents[0].selector, "newImage");
    EXPECT_TRUE(documents[0].autoNew);

    // Taking a resource off the stack twice changes nothing the second time.
    NEBResource::unloadResource(made[1]);
    NEBResource::unloadResource(made[1]);
    EXPECT_EQ(NEBResource::get_resourceStack().size(), 1u);
    EXPECT_EQ(ids(NEBModuleResource::getModuleResourceList("")), (std::vector<std::string>{"m1"}));
}

TEST_F(ResourceTest, ElementThatMakesNoResourceAnswersNull) {
    EXPECT_EQ(NEBResource::loadResource(aeris::XML::parse("<xmlResource id='x'/>"), recorder->message()), nullptr);
    EXPECT_EQ(NEBResource::loadResource(aeris::XML::parse("<nothingKnown/>"), recorder->message()), nullptr);
    EXPECT_TRUE(NEBResource::get_resourceStack().empty());
}

TEST_F(ResourceTest, ItemsLoadTheirFilesBesideTheResourceFile) {
    writeFile("resource/data/layout.xml", "\xEF\xBB\xBF<layout><row/></layout>");
    writeFile("resource/data/strings.txt", "\"$$$/B=Beta\"\n");
    writeFile("resource/data/windows.txt", "one\r\ntwo\nthree\rfour");
    writeFile("resource/data/blob.bin", std::string("\x00\x01\x02\xFF", 4));
    auto made = loadFile("resource/ui.xml", R"(<resources><resource id="files">
        <xmlResource id="layout" url="data/layout.xml"/>
        <stringTableResource id="strings" url="data/strings.txt"/>
        <textResource id="notes" url="data/windows.txt"/>
        <binaryResource id="blob" url="data/blob.bin"/>
      </resource></resources>)");
    EXPECT_TRUE(recorder->answers.empty()) << "files load on later turns";
    EXPECT_FALSE(NEBResource::getResourceForID("layout")->get_isInitialized());
    ASSERT_TRUE(waitForAnswers(1));
    ASSERT_EQ(recorder->answers.size(), 1u);
    EXPECT_EQ(recorder->answers[0].state, NEBResource::STATE_LOADED) << recorder->answers[0].errorDescription;

    EXPECT_EQ(NEBResource::getResourceForID("layout")->get_url(), "resource/data/layout.xml");
    EXPECT_EQ(NEBXMLResource::getXML("layout").localName(), "layout");
    EXPECT_EQ(NEBStringTableResource::getStringData("strings"), std::optional<std::string>("\"$$$/B=Beta\"\n"));
    EXPECT_EQ(NEBTextResource::getTextData("notes"), std::optional<std::string>("one\rtwo\nthree\rfour"))
        << "CR LF becomes CR; lone LF and CR stay";

    auto item = std::dynamic_pointer_cast<NEBBinaryResource>(NEBResource::getResourceForID("blob"));
    auto copy = NEBBinaryResource::getBinaryData("blob");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->length(), 4u);
    EXPECT_EQ(copy->position(), 0u);
    EXPECT_NE(copy, item->get_binaryData());
    copy->readInt();
    EXPECT_EQ(item->get_binaryData()->position(), 0u) << "reading the copy leaves the item's bytes alone";
    EXPECT_EQ((*item->get_binaryData())[3], 0xFF);
}

// Every failure answers "resourceError" once the other items are done, names what failed,
// and leaves the other items their data.
TEST_F(ResourceTest, FailuresAnswerResourceErrorNamingTheItem) {
    writeFile("resource/bad/broken.xml", "<layout><unclosed></layout>");
    struct Case {
        const char* name;
        const char* item;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {"missing XML file",
         R"(<xmlResource id="goneXml" url="bad/none.xml"/>)",
         {"item 'goneXml'", "resource/bad/none.xml"}},
        {"missing string table",
         R"(<stringTableResource id="goneTable" url="bad/none.txt"/>)",
         {"item 'goneTable'", "resource/bad/none.txt"}},
        {"missing binary", R"(<binaryResource id="goneBin" url="bad/none.bin"/>)", {"item 'goneBin'"}},
        {"missing text", R"(<textResource id="goneText" url="bad/none.txt"/>)", {"item 'goneText'"}},
        {"malformed XML", R"(<xmlResource id="broken" url="bad/broken.xml"/>)", {"item 'broken'", "does not parse"}},
        {"network data",
         R"(<xmlResource id="remote" url="https://example.org/ui.xml"/>)",
         {"item 'remote'", "network"}},
        {"network library", "", {"library https://example.org/lib.cmf", "network"}},
        {"URL leaving the application folder",
         R"(<xmlResource id="escape" url="../../../etc/passwd"/>)",
         {"item 'escape'"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->answers.clear();
        const std::string id = "case" + std::to_string(n++);
        const std::string library =
            std::string(c.name) == "network library" ? R"( libraryUrl="https://example.org/lib.cmf")" : "";
        auto made = loadFile("resource/ui.xml", "<resources><resource id=\"" + id + "\"" + library + ">" + c.item +
                                                    "<xmlResource id=\"keep" + id + "\"><kept/></xmlResource>" +
                                                    "</resource></resources>");
        ASSERT_TRUE(waitForAnswers(1));
        ASSERT_EQ(recorder->answers.size(), 1u);
        EXPECT_EQ(recorder->answers[0].state, NEBResource::STATE_ERROR);
        const std::string& description = recorder->answers[0].errorDescription;
        EXPECT_NE(description.find("resource '" + id + "'"), std::string::npos) << description;
        for (const char* part : c.expected) EXPECT_NE(description.find(part), std::string::npos) << description;
        EXPECT_EQ(made[0]->get_errorDescription(), description);
        EXPECT_EQ(NEBXMLResource::getXML("keep" + id).localName(), "kept");
    }
}

// A load that never ends is ended by the time limit, on the loop's clock.
TEST_F(ResourceTest, LoadThatNeverAnswersEndsAtTheTimeLimit) {
    class SilentQueue : public NEBLoadManager {
    public:
        void executeRequest(const RequestPtr&) override {}
    };
    NEBLoadManager::set_instance(std::make_shared<SilentQueue>());
    const double limit = NEBLoadManager::get_timeLimit();
    NEBLoadManager::set_timeLimit(5000);
    loadFile("resource/ui.xml", R"(<resources><resource id="slow">
        <xmlResource id="late" url="late.xml"/></resource></resources>)");
    loop->advance(4999);
    EXPECT_TRUE(recorder->answers.empty());
    loop->advance(1);
    NEBLoadManager::set_timeLimit(limit);
    ASSERT_EQ(recorder->answers.size(), 1u);
    EXPECT_EQ(recorder->answers[0].state, NEBResource::STATE_ERROR);
    EXPECT_NE(recorder->answers[0].errorDescription.find("5000 ms"), std::string::npos);
    EXPECT_NE(recorder->answers[0].errorDescription.find("resource/late.xml"), std::string::npos);
    EXPECT_TRUE(NEBLoadManager::get_instance()->get_requests().empty());
}

// The time-limit text names a data request's address without its password.
TEST_F(ResourceTest, TimeLimitTextHidesTheAddressPassword) {
    class SilentQueue : public NEBLoadManager {
    public:
        void executeRequest(const RequestPtr&) override {}
    };
    auto queue = std::make_shared<SilentQueue>();
    NEBLoadManager::set_instance(queue);
    std::string text;
    queue->addDataRequest(
        "http://user:secret@127.0.0.1:9/late.xml", [](const aeris::EventPtr&) {},
        [&text](const aeris::EventPtr& e) { text = std::static_pointer_cast<aeris::ErrorEvent>(e)->text(); });
    loop->advance(NEBLoadManager::get_timeLimit());
    EXPECT_NE(text.find("http://user:***@127.0.0.1:9/late.xml"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

// With the resource package items fill synchronously and answers come one turn later;
// resources that share the start-up message each deliver their own outcome.
TEST_F(ResourceTest, PackageItemsAnswerOnTheNextTurnEachWithItsOwnState) {
    configure(R"(<entry name="useResourcePackage" value="true"/>)");
    framework->addToPackage("pkg/good.xml", "\xEF\xBB\xBF<good/>");
    framework->addToPackage("pkg/bad.xml", "<bad>");
    framework->addToPackage("pkg/text.txt", "a\r\nb");
    framework->addToPackage("pkg/blob.bin", "xyz");
    auto made = loadFile("resource/ui.xml", R"(<resources>
        <resource id="failing"><xmlResource id="bad" url="pkg/bad.xml"/></resource>
        <resource id="fine">
          <xmlResource id="good" url="pkg/good.xml"/>
          <textResource id="text" url="pkg/text.txt"/>
          <binaryResource id="blob" url="pkg/blob.bin"/>
        </resource>
      </resources>)");
    EXPECT_TRUE(recorder->answers.empty()) << "package answers wait for a later turn";
    EXPECT_TRUE(NEBResource::getResourceForID("good")->get_isInitialized());
    loop->runUntilIdle();
    ASSERT_EQ(recorder->answers.size(), 2u);
    EXPECT_EQ(recorder->answers[0].state, NEBResource::STATE_ERROR);
    EXPECT_EQ(recorder->answers[0].sender, made[0].get());
    EXPECT_NE(recorder->answers[0].errorDescription.find("item 'bad'"), std::string::npos);
    EXPECT_EQ(recorder->answers[1].state, NEBResource::STATE_LOADED);
    EXPECT_EQ(recorder->answers[1].sender, made[1].get());
    EXPECT_EQ(recorder->answers[1].errorDescription, "");

    EXPECT_EQ(NEBXMLResource::getXML("good").localName(), "good");
    EXPECT_EQ(NEBTextResource::getTextData("text"), std::optional<std::string>("a\rb"));
    auto blob = std::dynamic_pointer_cast<NEBBinaryResource>(NEBResource::getResourceForID("blob"));
    EXPECT_EQ(blob->get_binaryData(), framework->package["pkg/blob.bin"]) << "the package's own buffer";
}

// A resource whose library has loaded, with the class domain the library brought.
class LibraryResource : public NEBResource {
public:
    void setLibraryDomain(std::shared_ptr<NEBClassDomain> domain) { iContentDomain = std::move(domain); }
};

// Loaded libraries are asked in load order; one that defines the name as something other
// than a class does not end the search, unlike the program's own domain.
TEST_F(ResourceTest, ALibrarysDefinitionThatIsNoClassLeavesTheNameToTheNext) {
    NEBClasses::registerClass("libraryResource", NEBClass::define<LibraryResource, NEBResource>("test::LibraryResource"));
    NEBClasses::consolidateClasses();
    auto library = [](const char* xml) {
        auto resource = std::dynamic_pointer_cast<LibraryResource>(NEBResource::loadResource(aeris::XML::parse(xml)));
        EXPECT_TRUE(resource);
        auto domain = std::make_shared<NEBClassDomain>();
        resource->setLibraryDomain(domain);
        return domain;
    };
    auto sprite = [](const std::string& name) {
        return [name]() -> std::shared_ptr<aeris::Object> {
            auto made = std::make_shared<aeris::Sprite>();
            made->setName(name);
            return made;
        };
    };
    auto first = library("<libraryResource id='first'/>");
    auto second = library("<libraryResource id='second'/>");
    first->define(std::make_shared<NEBDefinition>("Skin", sprite("first"), false));
    second->define("Skin", sprite("second"));
    first->define("Both", sprite("first"));
    second->define("Both", sprite("second"));
    NEBClassDomain::currentDomain()->define(std::make_shared<NEBDefinition>("Own", sprite("own"), false));
    second->define("Own", sprite("second"));

    auto nameOf = [](const NEBResource::ClassRef& cls) {
        auto made = cls ? std::dynamic_pointer_cast<aeris::Sprite>(cls->newInstance()) : nullptr;
        return made ? made->name() : std::string("null");
    };
    EXPECT_EQ(nameOf(NEBResource::getClassForName("Skin")), "second");
    EXPECT_EQ(nameOf(NEBResource::getClassForName("Both")), "first") << "the first loaded";
    EXPECT_EQ(nameOf(NEBResource::getClassForName("Own")), "null") << "the program's own answer is final";
}

TEST_F(ResourceTest, ClassLookupOrder) {
    auto makeSprite = [](const std::string& name) {
        return [name]() -> std::shared_ptr<aeris::Object> {
            auto sprite = std::make_shared<aeris::Sprite>();
            sprite->setName(name);
            return sprite;
        };
    };
    auto current = NEBClassDomain::currentDomain();
    auto library = std::make_shared<NEBClassDomain>();
    NEBResource::set_libDomain(library);
    current->define("Shared", makeSprite("current"));
    library->define("Shared", makeSprite("library"));
    library->define("OnlyInLibrary", makeSprite("library"));
    current->define(std::make_shared<NEBDefinition>("NotAClass", makeSprite("x"), false));
    library->define("NotAClass", makeSprite("library"));
    current->addProvider([&](const std::string& name) -> NEBDefinitionPtr {
        if (name.rfind("clip.", 0) != 0) return nullptr;
        return std::make_shared<NEBDefinition>(name, makeSprite(name));
    });

    auto nameOf = [](const NEBResource::ClassRef& cls) {
        auto sprite = cls ? std::dynamic_pointer_cast<aeris::Sprite>(cls->newInstance()) : nullptr;
        return sprite ? sprite->name() : std::string("null");
    };
    EXPECT_EQ(nameOf(NEBResource::getClassForName("Shared")), "current");
    EXPECT_EQ(nameOf(NEBResource::getClassForName("OnlyInLibrary")), "library");
    EXPECT_EQ(nameOf(NEBResource::getClassForName("clip.star")), "clip.star");
    EXPECT_EQ(NEBResource::getClassForName("NotAClass"), nullptr) << "no class, and no further search";
    EXPECT_EQ(NEBResource::getClassForName("Missing"), nullptr);
    ASSERT_NE(NEBResource::getClassForName("neb::NEBXMLResource"), nullptr);
    EXPECT_TRUE(
        std::dynamic_pointer_cast<NEBXMLResource>(NEBResource::getClassForName("neb::NEBXMLResource")->newInstance()));

    current->define("Sans", [] {
        return std::make_shared<aeris::Font>("sans.ttf", "Interface Sans", "Sans", "regular", "embedded");
    });
    auto made = loadFile("resource/ui.xml", R"(<resources><resource id="fonts">
        <fontResource id="sans" className="Sans"/>
        <fontResource id="font" className="Shared"/>
        <fontResource id="noClass"/>
      </resource></resources>)");
    EXPECT_NE(NEBFontResource::getFontClass("font"), nullptr);
    EXPECT_EQ(NEBFontResource::createFont("font"), nullptr) << "the class makes no font";
    EXPECT_EQ(NEBFontResource::getFontClass("noClass"), nullptr);
    ASSERT_NE(NEBFontResource::createFont("sans"), nullptr);
    EXPECT_EQ(NEBFontResource::createFont("sans")->fontName(), "Interface Sans");
    EXPECT_EQ(nameOf(made[0]->getOwnClassForName("Shared")), "current");
}

}  // namespace
}  // namespace neb::test
