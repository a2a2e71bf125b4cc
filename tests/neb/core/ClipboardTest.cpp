/*
 * Checks what a clipboard keeps, what it passes to the runtime's clipboard and what survives a
 * restart. The general clipboard writes through to the store "NEBGeneralClipboard" and to the
 * system text, while one made with create stays apart from both. Entries are held by format
 * together with a core type, and the typed getters look at that type. NEBAerisClipboard keeps its
 * data in a runtime clipboard instead and translates format names on the way. Restarting in a test
 * means dropping the static state and reading the store again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/Clipboard.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "neb/core/NEBClipboard.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

using aeris::ClipboardFormats;

// A run of the application over a storage folder of its own, with an empty desktop
// clipboard (the in-process one).
class ClipboardRun : public ::testing::Test {
protected:
    // The storage path comes first, before a store is opened. The runtime's general clipboard is
    // shared by the whole process, so whatever an earlier test left there is cleared.
    ClipboardRun() {
        aeris::File::setApplicationStoragePath(storage.path());
        aeris::Clipboard::setSystemTextBackend(nullptr);
        aeris::Clipboard::generalClipboard()->clear();
    }

    // The next run: open stores and the general clipboard are forgotten.
    void restart() {
        // Both have to go: an open store would hand back its data from memory, and a living
        // general clipboard would never read the store again. Pointers fetched before the call
        // still refer to the old clipboard, so tests fetch it anew.
        aeris::SharedObject::resetForTesting();
        NEBClipboard::resetForTesting();
    }
    // Reads the store directly, past the clipboard. A key that was never written comes back as
    // undefined.
    static Value stored(const char* key) {
        return aeris::SharedObject::getLocal("NEBGeneralClipboard")->data().get(key);
    }
    static Value systemText() { return aeris::Clipboard::generalClipboard()->getData(ClipboardFormats::TEXT_FORMAT); }

    // Declared first and so destroyed last: the folder outlives the loop and the class state.
    lumora::test::TempDir storage;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes;
};

TEST_F(ClipboardRun, TextUpdatesItsEntryAndReachesTheSystemClipboard) {
    auto general = NEBClipboard::get_generalClipboard();
    ASSERT_EQ(general, NEBClipboard::get_generalClipboard());
    general->setTextData(NEBClipboard::FORMAT_TEXT, "first");
    general->setTextData(NEBClipboard::FORMAT_TEXT, "second");
    // Setting the same format twice replaces the entry, so the list holds the format once.
    ASSERT_EQ(general->get_formats(), std::vector<std::string>{"neb:text"});
    EXPECT_EQ(general->getFormatInfo("neb:text").get("coreType").asString(), NEBClipboard::CORE_TYPE_TEXT);
    EXPECT_EQ(general->getTextData("neb:text"), "second");
    EXPECT_EQ(systemText().asString(), "second");

    // An XML entry reaches the system clipboard as its text content, "b". Inside our clipboard it
    // stays XML, so asking for it as text gives nothing; there is no conversion between kinds.
    general->setXMLData("neb:xml", aeris::XML::parse("<a>b</a>"));
    EXPECT_EQ(systemText().asString(), "b");
    EXPECT_FALSE(general->getTextData("neb:xml").has_value());

    // A drag's clipboard keeps its data to itself.
    auto drag = NEBObject::create<NEBClipboard>();
    drag->setTextData(NEBClipboard::FORMAT_TEXT, "dragged");
    EXPECT_EQ(systemText().asString(), "b");
    EXPECT_EQ(drag->getTextData("neb:text"), "dragged");
}

TEST_F(ClipboardRun, TypedReadsOfOtherKindsAreNull) {
    auto clipboard = NEBObject::create<NEBClipboard>();
    auto bitmap = std::make_shared<aeris::BitmapData>(2, 2);
    clipboard->setData(NEBClipboard::FORMAT_BITMAP, bitmap, NEBClipboard::CORE_TYPE_BITMAP);
    // No core type is given here, so the entry is filed as unknown.
    clipboard->setData("mine", Value(3));
    // The getters have different ways to say nothing: an empty optional for text, a null XML and a
    // null pointer for bytes. The untyped getData still hands out the very bitmap that was stored.
    EXPECT_FALSE(clipboard->getTextData(NEBClipboard::FORMAT_BITMAP).has_value());
    EXPECT_TRUE(clipboard->getXMLData(NEBClipboard::FORMAT_BITMAP).isNull());
    EXPECT_EQ(clipboard->getByteArrayData(NEBClipboard::FORMAT_BITMAP), nullptr);
    EXPECT_EQ(clipboard->getData(NEBClipboard::FORMAT_BITMAP).asObject<aeris::BitmapData>(), bitmap);
    EXPECT_EQ(clipboard->getFormatInfo("mine").get("coreType").asString(), NEBClipboard::CORE_TYPE_UNKNOWN);
    EXPECT_TRUE(clipboard->getData("absent").isNull());
    // Removing a format that is not there is allowed and changes nothing.
    clipboard->removeFormatInfo("absent");
    clipboard->clearFormat(NEBClipboard::FORMAT_BITMAP);
    EXPECT_EQ(clipboard->get_formats(), std::vector<std::string>{"mine"});
}

TEST_F(ClipboardRun, GeneralEntriesOutliveTheRunOnceEach) {
    auto general = NEBClipboard::get_generalClipboard();
    general->setTextData(NEBClipboard::FORMAT_TEXT, "kept");
    general->setXMLData("neb:xml", aeris::XML::parse("<a/>"));
    general->setByteArrayData("neb:bytes", std::make_shared<aeris::ByteArray>(std::string_view("\x01\x02", 2)));
    // An entry of unknown type and a bitmap are left out of the store, even though the bitmap does
    // reach the system clipboard. Text, XML and bytes are kept, so three of the five come back.
    general->setData("neb:unknown", Value("not kept"));
    general->setData(NEBClipboard::FORMAT_BITMAP, std::make_shared<aeris::BitmapData>(1, 1),
                     NEBClipboard::CORE_TYPE_BITMAP);
    EXPECT_TRUE(aeris::Clipboard::generalClipboard()->hasFormat(ClipboardFormats::BITMAP_FORMAT));

    // Several runs in a row: every kept entry stands in the store once.
    for (int run = 0; run < 3; ++run) {
        restart();
        general = NEBClipboard::get_generalClipboard();
        ASSERT_EQ(general->get_formats(), (std::vector<std::string>{"neb:text", "neb:xml", "neb:bytes"}));
        // The store holds two lists, the entries and their format names, which have to stay the
        // same length.
        EXPECT_EQ(stored("formatInfos").size(), 3u);
        EXPECT_EQ(stored("formats").size(), 3u);
    }
    EXPECT_EQ(general->getTextData("neb:text"), "kept");
    EXPECT_EQ(general->getXMLData("neb:xml").name(), "a");
    ASSERT_NE(general->getByteArrayData("neb:bytes"), nullptr);
    EXPECT_EQ(general->getByteArrayData("neb:bytes")->length(), 2u);

    // Updates and removals reach the store as well.
    general->setTextData(NEBClipboard::FORMAT_TEXT, "changed");
    general->removeFormatInfo("neb:xml");
    restart();
    general = NEBClipboard::get_generalClipboard();
    EXPECT_EQ(general->get_formats(), (std::vector<std::string>{"neb:text", "neb:bytes"}));
    EXPECT_EQ(general->getTextData("neb:text"), "changed");

    general->clear();
    restart();
    EXPECT_TRUE(NEBClipboard::get_generalClipboard()->get_formats().empty());
}

TEST_F(ClipboardRun, DamagedStoreEntriesArePassedOver) {
    auto store = aeris::SharedObject::getLocal("NEBGeneralClipboard");
    // Four entries, one survivor: "junk" is no map, the number 5 does not fit the text type, the
    // first "a" is taken with "x", and the second "a" is a duplicate, so its "y" is ignored.
    store->data().set(
        "formatInfos",
        Value::array({Value("junk"), Value::map({{"format", "neb:text"}, {"coreType", "NEBCoreTypeText"}, {"data", 5}}),
                      Value::map({{"format", "a"}, {"coreType", "NEBCoreTypeText"}, {"data", "x"}}),
                      Value::map({{"format", "a"}, {"coreType", "NEBCoreTypeText"}, {"data", "y"}})}));
    // Written out before restart drops the open store, otherwise the next run would not find the
    // entries.
    store->flush();
    restart();
    auto general = NEBClipboard::get_generalClipboard();
    EXPECT_EQ(general->get_formats(), std::vector<std::string>{"a"});
    EXPECT_EQ(general->getTextData("a"), "x");
}

TEST_F(ClipboardRun, AerisClipboardMapsFormatsOntoTheRuntimeClipboard) {
    auto clipboard = NEBObject::create<NEBAerisClipboard>();
    auto runtime = clipboard->get_clipboard();
    // A clipboard that is not the general one works on a runtime clipboard of its own.
    ASSERT_NE(runtime, aeris::Clipboard::generalClipboard());

    // A format without a runtime counterpart is kept under its own name and also offered as plain
    // text, so other programs can paste it.
    clipboard->setTextData("app:note", "n");
    EXPECT_EQ(runtime->getData("app:note").asString(), "n");
    EXPECT_EQ(runtime->getData(ClipboardFormats::TEXT_FORMAT).asString(), "n");
    clipboard->clear();
    clipboard->setTextData(NEBClipboard::FORMAT_TEXT, "t");
    // neb:text maps straight onto the runtime's text format, so a single format appears and no
    // second copy.
    EXPECT_EQ(runtime->formats(), std::vector<std::string>{ClipboardFormats::TEXT_FORMAT});
    clipboard->setData(NEBClipboard::FORMAT_HTML, Value("<b>h</b>"));
    // The URL is given as XML but kept as the element's text. It also replaces the "t" stored
    // before as the plain text.
    clipboard->setXMLData(NEBClipboard::FORMAT_URL, aeris::XML::parse("<u>http://x/</u>"));
    EXPECT_EQ(clipboard->getData(NEBClipboard::FORMAT_HTML).asString(), "<b>h</b>");
    EXPECT_EQ(runtime->getData(ClipboardFormats::TEXT_FORMAT).asString(), "http://x/");
    EXPECT_EQ(clipboard->getData(NEBClipboard::FORMAT_URL).asString(), "http://x/");

    clipboard->clear();
    for (const char* format : {"neb:text", "neb:html", "neb:url", "app:note"})
        EXPECT_FALSE(clipboard->hasFormat(format));
    EXPECT_TRUE(clipboard->get_formats().empty());

    // Names are compared with regard to case: the upper-case form is not recognised and comes back
    // unchanged.
    EXPECT_EQ(NEBAerisClipboard::formatNEBtoAERIS("NEB:TEXT"), "NEB:TEXT");
    EXPECT_EQ(NEBAerisClipboard::formatNEBtoAERIS("neb:bitmap"), ClipboardFormats::BITMAP_FORMAT);
    EXPECT_EQ(NEBAerisClipboard::formatAERIStoNEB(ClipboardFormats::FILE_LIST_FORMAT), "neb:fileList");
}

TEST_F(ClipboardRun, FileListsHoldOnlyFiles) {
    auto clipboard = NEBObject::create<NEBAerisClipboard>();
    // A file list that was never set reads as an empty array, not as null, so a caller can loop
    // over it without a check.
    EXPECT_TRUE(clipboard->getData(NEBClipboard::FORMAT_FILELIST).isArray());
    EXPECT_TRUE(clipboard->getData(NEBClipboard::FORMAT_FILELIST).empty());
    auto a = std::make_shared<aeris::File>((storage / "a.png").string());
    auto b = std::make_shared<aeris::File>((storage / "b.png").string());
    // The null and the string are dropped and the order is kept, so b moves from index 2 to index
    // 1.
    clipboard->setData(NEBClipboard::FORMAT_FILELIST, Value::array({a, Value(nullptr), b, Value("c.png")}));
    Value files = clipboard->getData(NEBClipboard::FORMAT_FILELIST);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at(1).asObject<aeris::File>()->nativePath(), b->nativePath());
}

TEST_F(ClipboardRun, GeneralAerisClipboardWorksOnTheRuntimesGeneralClipboard) {
    auto clipboard = NEBObject::create<NEBAerisClipboard>();
    // Becoming the general clipboard switches it to the runtime's general clipboard, which the
    // next line compares.
    NEBClipboard::set_generalClipboard(clipboard);
    EXPECT_EQ(clipboard->get_clipboard(), aeris::Clipboard::generalClipboard());
    clipboard->setTextData(NEBClipboard::FORMAT_TEXT, "pasted");
    EXPECT_EQ(systemText().asString(), "pasted");
    // The text lives in the runtime clipboard, so the object's own format list stays empty.
    EXPECT_TRUE(clipboard->get_formats().empty());
    // Nothing of it goes to the store of the base class's general clipboard.
    EXPECT_TRUE(stored("formatInfos").isUndefined());
}

}  // namespace
}  // namespace neb::test
