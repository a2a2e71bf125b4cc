/*
 * Tests the checker that compares the artwork code declares it uses with the SVG files that hold
 * it. One table passes source snippets to scanSource and compares the uses found, flattened to
 * text by describe, and the number of problems. The fixture writes a few SVG files to a temporary
 * folder, opens a library on it, and gives hand-made uses to check and the library to checkFiles.
 * The last test joins both halves: scanTree reads the uses out of src, and they are checked
 * against the real artwork.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/artwork/ArtworkChecker.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/ArtworkUses.h"
#include "aeris/core/MainLoop.h"
#include "support/TempDir.h"

namespace aeris {
namespace {

// The macro compiles where code would put it.
AERIS_ARTWORK_USES("compiles", "at", "namespace.scope");

// Flattens uses to one string so that a table row can hold the expected result. Uses follow each
// other without a separator: two without children give "a@3[]b@4[]", and no uses give an empty
// string.
std::string describe(const std::vector<ArtworkUse>& uses) {
    std::string out;
    for (const auto& u : uses) {
        out += u.clipId + "@" + std::to_string(u.line) + "[";
        for (size_t i = 0; i < u.children.size(); ++i) out += (i ? "," : "") + u.children[i];
        out += "]";
    }
    return out;
}

TEST(ArtworkCheckerTest, FindsDeclarationsInCodeOnly) {
    struct Case {
        const char* what;
        const char* source;
        const char* uses;
        size_t problems;
    } cases[] = {
        {"plain", "AERIS_ARTWORK_USES(\"pushButton\", \"title\", \"back.select\");", "pushButton@1[title,back.select]",
         0},
        {"clip alone", "void f() {\n  AERIS_ARTWORK_USES(\"toolTip\");\n}", "toolTip@2[]", 0},
        {"spread over lines, comments and joined literals",
         "int x;\n\nAERIS_ARTWORK_USES(\"push\" \"Button\", // the clip\n  /* its label */ \"title\");",
         "pushButton@3[title]", 0},
        {"line comment", "// AERIS_ARTWORK_USES(\"a\", \"b\");", "", 0},
        {"block comment", "/* AERIS_ARTWORK_USES(\"a\");\n */ int y;", "", 0},
        {"string", "const char* s = \"AERIS_ARTWORK_USES(\\\"a\\\")\";", "", 0},
        {"raw string", "auto s = R\"x(AERIS_ARTWORK_USES(\"a\"))x\";", "", 0},
        {"the definition", "#define AERIS_ARTWORK_USES(...) \\\n  static_assert(f(__VA_ARGS__))", "", 0},
        {"a name without arguments", "int AERIS_ARTWORK_USES_COUNT = 1; auto p = &AERIS_ARTWORK_USES;", "", 0},
        {"not literals", "AERIS_ARTWORK_USES(kClip, \"title\");", "", 1},
        {"line numbers after comments",
         "/*\n\n*/ AERIS_ARTWORK_USES(\"a\");\nchar c = '\"'; AERIS_ARTWORK_USES(\"b\");", "a@3[]b@4[]", 0},
    };
    for (const Case& c : cases) {
        std::vector<ArtworkProblem> problems;
        auto uses = ArtworkChecker::scanSource(c.source, "f.cpp", &problems);
        EXPECT_EQ(describe(uses), c.uses) << c.what;
        EXPECT_EQ(problems.size(), c.problems) << c.what;
    }
}

class ArtworkCheckerLibraryTest : public ::testing::Test {
protected:
    // title, back and arrow lie in the first top-level group and hilite in the second, so a check
    // that read one frame would miss a name. arrow is empty here and gets tip from the clip named
    // in data-clip.
    void SetUp() override {
        dir.write("panel.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg">
          <g><text id="title" x="0" y="10">T</text>
             <g id="back" data-frames="1"><g><rect id="select" width="4" height="4"/></g><g/></g>
             <g id="arrow" data-clip="arrowClip"/></g>
          <g><rect id="hilite" width="4" height="4"/></g>
        </svg>)svg");
        dir.write("arrowClip.svg",
                  R"svg(<svg xmlns="http://www.w3.org/2000/svg"><g><path id="tip" d="M0 0h4v4z"/></g></svg>)svg");
        library = std::make_shared<ArtworkLibrary>(dir.path());
    }

    // Checks one use made by hand; its file and line are arbitrary, since just the messages are
    // returned.
    std::vector<std::string> problemsFor(const std::string& clip, const std::vector<std::string>& children) {
        ArtworkUse use{clip, children, "code.cpp", 7};
        std::vector<std::string> out;
        for (const auto& p : ArtworkChecker::check(*library, {use})) out.push_back(p.message);
        return out;
    }

    // Declared before the library, so the scope is in place when SetUp makes the library and still
    // there when that member is destroyed.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    lumora::test::TempDir dir;
    std::shared_ptr<ArtworkLibrary> library;
};

TEST_F(ArtworkCheckerLibraryTest, PassesWhatTheArtworkHas) {
    EXPECT_TRUE(problemsFor("panel", {"title", "back", "back.select", "hilite", "arrow.tip"}).empty());
    EXPECT_TRUE(ArtworkChecker::checkFiles(*library).empty());
}

TEST_F(ArtworkCheckerLibraryTest, FailsOnAMissingClipOrChild) {
    struct Case {
        const char* clip;
        std::vector<std::string> children;
        const char* mentions;
    } cases[] = {
        {"panel", {"title", "subtitle"}, "no child \"subtitle\""},
        {"panel", {"back.deselect"}, "no child \"back.deselect\""},
        {"panel", {"title.inner"}, "no child \"title.inner\""},
        {"panel", {"arrow.tail"}, "no child \"arrow.tail\""},
        {"panel", {""}, "no child \"\""},
        {"dialog", {"title"}, "clip \"dialog\" is missing"},
    };
    // One problem is expected per row: a missing clip must not report its children as well, and an
    // empty child name counts as missing, not as the clip itself.
    for (const Case& c : cases) {
        auto problems = problemsFor(c.clip, c.children);
        ASSERT_EQ(problems.size(), 1u) << c.mentions;
        EXPECT_NE(problems[0].find(c.mentions), std::string::npos) << problems[0];
    }
}

TEST_F(ArtworkCheckerLibraryTest, ReportsArtworkFilesThatDoNotRead) {
    // torn.svg ends inside an open element, and orphan.svg refers to a clip that has no file.
    // orphan.svg is expected first although it is written second.
    dir.write("torn.svg", "<svg xmlns='http://www.w3.org/2000/svg'><g>");
    dir.write("orphan.svg", "<svg xmlns='http://www.w3.org/2000/svg'><g><g id='x' data-clip='gone'/></g></svg>");
    auto problems = ArtworkChecker::checkFiles(*library);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].file.find("orphan.svg"), std::string::npos);
    EXPECT_NE(problems[0].message.find("\"gone\""), std::string::npos);
    EXPECT_NE(problems[1].file.find("torn.svg"), std::string::npos);
    // Asking for no children does not avoid the problem, because the clip itself cannot be read.
    EXPECT_EQ(problemsFor("torn", {}).size(), 1u);
}

// The code of this checkout against its artwork: a clip or child that code declares it
// uses and resource/artwork lacks fails here.
TEST(ArtworkCheckerTest, EveryArtworkUseOfTheCodeIsPresent) {
    auto root = lumora::test::sourceDir();
    MainLoop::Scope loop(MainLoop::createVirtual());
    std::vector<ArtworkProblem> problems;
    auto uses = ArtworkChecker::scanTree({root / "src"}, &problems);
    ArtworkLibrary library(root / "resource" / "artwork");
    for (auto& p : ArtworkChecker::checkFiles(library)) problems.push_back(p);
    for (auto& p : ArtworkChecker::check(library, uses)) problems.push_back(p);
    for (const auto& p : problems) ADD_FAILURE() << p.file << ":" << p.line << ": " << p.message;
}

}  // namespace
}  // namespace aeris
