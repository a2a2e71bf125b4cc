/*
 * Checks the rules a file dialog applies to file lists and names: filter matching, column texts,
 * visible and enabled rows, sorting, the path menu, new folder names, save targets and remembered
 * folders. Most tests feed in file objects that are filled by hand, so no disk is read for them.
 * The overwrite check is different: it looks into a real temporary directory and answers through
 * the recorder in the shared fixture state. The save target test uses that directory as its folder
 * too, but compares paths only.
 */
#include <gtest/gtest.h>

#include "FileSystemTestSupport.h"
#include "aeris/core/Date.h"
#include "neb/filesystem/NEBFileDialogModel.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "support/TempDir.h"

using namespace neb;
using Kind = NEBFileDialogModel::Kind;
using lumora::test::FileSystemFixtureState;

namespace {

// Members are built in the order they are declared, so the fixture state exists before the file
// system is created and outlives it.
class FileDialogModelTest : public ::testing::Test {
protected:
    FileSystemFixtureState state;
    lumora::test::TempDir dir;
    std::shared_ptr<NEBLocalFileSystem> fs =
        NEBObject::createWithXML<NEBLocalFileSystem>(aeris::XML::parse(R"(<localFileSystem id="localFS"/>)"));

    // Fills in by hand what a directory listing would report. The first segment of the pathname
    // has to be the id of the file system, here localFS.
    NEBFilePtr entry(const std::string& pathname, bool directory, double size = 0) {
        auto file = NEBObject::create<NEBFile>();
        file->set_fileSystem(fs);
        file->set_pathname(pathname);
        file->set_isDirectory(directory);
        file->set_size(size);
        return file;
    }
    // The pathname "x" is only a placeholder; setNativePath then points the object at the
    // temporary directory.
    NEBFilePtr folder() {
        auto f = entry("x", true);
        f->setNativePath(dir.path().string());
        return f;
    }
};

TEST_F(FileDialogModelTest, FilterPatterns) {
    struct Case {
        const char* name;
        const char* patterns;
        bool matches;
    };
    // Patterns are separated by semicolons, ignore letter case and must cover the whole name, so
    // "a.jpg.txt" fails "*.jpg". "*.*" also takes names without a dot. A plus sign is an ordinary
    // character: read as a regular expression, "a+b.c" would wrongly accept "aab.c". An empty name
    // or an empty pattern list matches nothing.
    const Case cases[] = {
        {"photo.jpg", "*.JPG", true},   {"PHOTO.Jpg", "*.jpg", true}, {"photojpg", "*.jpg", false},
        {"a.png", "*.jpg;*.png", true}, {"anything", "*.*", true},    {"a.jpg.txt", "*.jpg", false},
        {"ab.c", "a?.c", true},         {"a+b.c", "a+b.c", true},     {"aab.c", "a+b.c", false},
        {"x.tar.gz", "*.tar.*", true},  {"", "*.jpg", false},         {"a.jpg", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NEBFileDialogModel::matchesFilter(c.name, c.patterns), c.matches) << c.name << " ~ " << c.patterns;
}

TEST_F(FileDialogModelTest, ColumnTexts) {
    struct Case {
        double size;
        bool dir;
        const char* text;
    };
    // The unit moves up only when the size is greater than 1024 of the current one, and fractions
    // are cut off: 1024 stays "1024 B", 1025 becomes "1 KB", and 1536 / 1024 = 1.5 also shows "1
    // KB". MB is the largest unit, so 5368709120 / 1048576 gives "5120 MB". That size does not fit
    // in 32 bits. Folders show no size.
    const Case cases[] = {
        {0, false, "0 B"},
        {295, false, "295 B"},
        {1024, false, "1024 B"},
        {1025, false, "1 KB"},
        {1536, false, "1 KB"},
        {1048576, false, "1024 KB"},
        {1048577, false, "1 MB"},
        {1572864, false, "1 MB"},
        {0, true, ""},
        {5368709120.0, false, "5120 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(NEBFileDialogModel::sizeText(c.size, c.dir), c.text) << c.size;
    // The month argument of Date counts from 0, so 11 prints as 12 and 2 prints as 03. A time that
    // is not a number gives an empty text instead of a made-up date.
    EXPECT_EQ(NEBFileDialogModel::dateText(aeris::Date(1999, 11, 31, 23, 59).getTime()), "31.12.1999 23:59");
    EXPECT_EQ(NEBFileDialogModel::dateText(aeris::Date(2013, 2, 5, 9, 7).getTime()), "05.03.2013 09:07");
    EXPECT_EQ(NEBFileDialogModel::dateText(std::nan("")), "");
    // Items run from the innermost folder out to the file system. The root yields one item, with
    // no empty entry for the missing name after its slash.
    EXPECT_EQ(NEBFileDialogModel::pathPopupItems(*entry("localFS/a/b", true)),
              (std::vector<std::string>{"b", "a", "localFS"}));
    EXPECT_EQ(NEBFileDialogModel::pathPopupItems(*entry("localFS/", true)), (std::vector<std::string>{"localFS"}));
}

TEST_F(FileDialogModelTest, RowsInEachKind) {
    // Five entries go in and three rows come out, because names with a leading dot are left out,
    // folders as well as files.
    NEBFileArray entries = {entry("localFS/d/.profile", false), entry("localFS/d/.cache", true),
                            entry("localFS/d/sub", true), entry("localFS/d/a.jpg", false, 2048),
                            entry("localFS/d/b.txt", false)};
    const std::vector<aeris::FileFilter> filters = {{"Pictures", "*.jpg;*.png"}, {"All", "*.*"}};
    struct Case {
        Kind kind;
        std::size_t filter;
        std::vector<bool> enabled;  // sub, a.jpg, b.txt
    };
    // A filter greys out files that do not match but never folders, since the user must still be
    // able to walk into them. Index 9 lies past the two filters and acts as if there were none.
    // The directory dialog disables files even under "*.*".
    const Case cases[] = {
        {Kind::OPENDIALOG, 0, {true, true, false}},   {Kind::OPENDIALOG, 1, {true, true, true}},
        {Kind::OPENDIALOG, 9, {true, true, true}},    {Kind::SELECTDIRECTORYDIALOG, 1, {true, false, false}},
        {Kind::SAVEASDIALOG, 0, {true, true, false}},
    };
    for (const auto& c : cases) {
        auto rows = NEBFileDialogModel::rows(entries, c.kind, filters, c.filter, "DIR");
        ASSERT_EQ(rows.size(), 3u);
        std::vector<bool> enabled;
        for (auto& row : rows) enabled.push_back(row.enabled);
        EXPECT_EQ(enabled, c.enabled) << static_cast<int>(c.kind) << " filter " << c.filter;
        EXPECT_EQ(rows[0].kind, "DIR");
        EXPECT_EQ(rows[0].imageId, "genericFolderIcon");
        EXPECT_EQ(rows[1].name, "a.jpg");
        EXPECT_EQ(rows[1].size, "2 KB");
        EXPECT_EQ(rows[1].kind, "");
    }
    EXPECT_TRUE(NEBFileDialogModel::rows({}, Kind::OPENDIALOG, {}, 0, "DIR").empty());
}

// Whatever order the file system lists them in: folders first, then names as a reader
// orders them (letter case aside, numbers by value).
TEST_F(FileDialogModelTest, RowsAreSortedFoldersFirstThenByName) {
    // Digit runs compare as numbers, so 2 sorts before 10. "Img2.png" and "img02b.png" tie on img
    // and 2, and the dot against the b then decides.
    const std::pair<const char*, bool> listed[] = {
        {"zeta.png", false}, {"Beta", true}, {"img10.png", false},  {"alpha", true},      {"Img2.png", false},
        {"beta.png", false}, {"Zulu", true}, {"img02b.png", false}, {"apple.png", false}, {"Archive", true}};
    NEBFileArray entries;
    for (const auto& [name, folder] : listed) entries.push_back(entry(std::string("localFS/d/") + name, folder));
    std::vector<std::string> names;
    for (const auto& row : NEBFileDialogModel::rows(entries, Kind::OPENDIALOG, {}, 0, "DIR")) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Archive", "Beta", "Zulu", "apple.png", "beta.png", "Img2.png",
                                               "img02b.png", "img10.png", "zeta.png"}));
}

// The path menu's outermost item is the file system's own name where it has one.
TEST_F(FileDialogModelTest, ThePathMenuNamesTheFileSystemByItsName) {
    // Only the displayed text changes: the pathnames below still start with the id localFS.
    fs->set_name("Computer");
    EXPECT_EQ(NEBFileDialogModel::pathPopupItems(*entry("localFS/a/b", true)),
              (std::vector<std::string>{"b", "a", "Computer"}));
    EXPECT_EQ(NEBFileDialogModel::pathPopupItems(*entry("localFS/", true)), (std::vector<std::string>{"Computer"}));
}

// An empty result means that the name is acceptable; otherwise the text describes the problem. The
// backslash is refused here although a file object accepts it as part of a name.
TEST_F(FileDialogModelTest, NewFolderNamesAndSaveTargets) {
    for (const char* good : {"untitled folder", "Fotos 2024", "a.b"})
        EXPECT_EQ(NEBFileDialogModel::newFolderNameProblem(good), "") << good;
    for (const char* bad : {"", "   ", "..", ".", "a/b", "a\\b", "x\ny", " lead", "trail "})
        EXPECT_NE(NEBFileDialogModel::newFolderNameProblem(bad), "") << bad;
    // 256 characters is one more than the 255 that common file systems allow for a name.
    EXPECT_NE(NEBFileDialogModel::newFolderNameProblem(std::string(256, 'a')), "");

    auto start = entry("localFS/docs/old.kldx", false);
    auto target = NEBFileDialogModel::saveTarget(*folder(), "new.kldx");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->getNativePath(), (dir / "new.kldx").string());
    EXPECT_FALSE(target->get_isDirectory());
    EXPECT_EQ(start->get_pathname(), "localFS/docs/old.kldx") << "the caller's start file stays";
    // A name that would lead out of the chosen folder gives a null target, so callers have to test
    // the result before using it.
    EXPECT_FALSE(NEBFileDialogModel::saveTarget(*folder(), "../escape"));
}

TEST_F(FileDialogModelTest, OverwriteCheckSeesHiddenFiles) {
    dir.write(".hidden", "x");
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {{".hidden", true}, {"free.txt", false}};
    for (const auto& c : cases) {
        // Without clearing, the answer of the previous case would satisfy the wait at once and
        // would be the one read at index 0.
        state.recorder->answers.clear();
        NEBFileDialogModel::checkOverwrite(NEBFileDialogModel::saveTarget(*folder(), c.name), state.recorder,
                                           "overwrite");
        ASSERT_TRUE(state.waitForAnswers(1));
        EXPECT_EQ(state.recorder->answers[0].selector, "overwrite");
        EXPECT_EQ(state.recorder->answers[0].data["exists"].asBool(), c.exists) << c.name;
    }
}

TEST_F(FileDialogModelTest, RemembersAFolderPerKind) {
    Value prefs = Value::map();
    auto open = entry("localFS/a/b", true);
    // The folder is written into the map that is passed in, separately for each dialog kind, which
    // is why the save dialog still finds nothing afterwards.
    NEBFileDialogModel::rememberFolder(prefs, Kind::OPENDIALOG, *open);
    auto again = NEBFileDialogModel::rememberedFolder(prefs, Kind::OPENDIALOG);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->sameAs(*open));
    EXPECT_FALSE(NEBFileDialogModel::rememberedFolder(prefs, Kind::SAVEASDIALOG));
    // Stored text can be stale or damaged: first it names a file system that does not exist, then
    // it is not well-formed XML. Both count as no remembered folder, and neither may throw.
    prefs.set("NEBSaveAsDialog", "<file><pathname>gone/x</pathname><fileSystem>gone</fileSystem></file>");
    EXPECT_FALSE(NEBFileDialogModel::rememberedFolder(prefs, Kind::SAVEASDIALOG));
    prefs.set("NEBSaveAsDialog", "<file><broken");
    EXPECT_FALSE(NEBFileDialogModel::rememberedFolder(prefs, Kind::SAVEASDIALOG));
}

}  // namespace
