/*
 * Exercises the clipboard against a fake desktop backend: what it shares with the desktop, which
 * data each format accepts, and when a reader gets the original or a copy. The general clipboard
 * is one object for the whole process and passes its text to the backend, while its other formats
 * stay in the program and hold only as long as the desktop text is unchanged. A Clipboard built
 * directly is separate and does not touch the backend. The fixture installs the backend before
 * each test and detaches it afterwards.
 */
#include "aeris/io/Clipboard.h"

#include <gtest/gtest.h>

#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/ClipboardTextBackend.h"
#include "aeris/io/File.h"
#include "aeris/io/System.h"

using aeris::Clipboard;
using aeris::ClipboardFormats;
using aeris::ClipboardTransferMode;
using aeris::File;
using aeris::Value;

namespace {

// Stands for the desktop clipboard that other programs write to as well.
class DesktopText : public aeris::ClipboardTextBackend {
public:
    // An empty optional means that the desktop holds no text, which differs from holding an empty
    // string.
    std::optional<std::string> text() override { return text_; }
    void setText(const std::string& t) override { text_ = t; }
    void clear() override { text_.reset(); }
    std::optional<std::string> text_;
};

class ClipboardTest : public ::testing::Test {
protected:
    // The backend goes in first, so that clear() reaches it and also drops formats an earlier test
    // left on the shared clipboard.
    void SetUp() override {
        Clipboard::setSystemTextBackend(desktop);
        Clipboard::generalClipboard()->clear();
    }
    // Detaching keeps the process-wide clipboard from using this test's backend in later tests.
    void TearDown() override { Clipboard::setSystemTextBackend(nullptr); }
    std::shared_ptr<DesktopText> desktop = std::make_shared<DesktopText>();
};

// Known only to this test, so the clipboard can judge it merely as a non-null object, not by its
// class.
class Bitmap : public aeris::Object {};

}  // namespace

TEST_F(ClipboardTest, TextGoesToTheDesktopTheRestStaysHere) {
    auto general = Clipboard::generalClipboard();
    EXPECT_EQ(Clipboard::generalClipboard(), general);
    EXPECT_TRUE(general->setData(ClipboardFormats::TEXT_FORMAT, "a\nb"));
    EXPECT_TRUE(general->setData(ClipboardFormats::HTML_FORMAT, "<b>a</b>"));
    EXPECT_EQ(desktop->text_, "a\nb");
    EXPECT_EQ(general->getData(ClipboardFormats::HTML_FORMAT), Value("<b>a</b>"));
    EXPECT_EQ(general->formats(),
              (std::vector<std::string>{ClipboardFormats::TEXT_FORMAT, ClipboardFormats::HTML_FORMAT}));

    // Another program copies: what we kept belongs to the older copy.
    desktop->text_ = "from elsewhere";
    EXPECT_EQ(general->getData(ClipboardFormats::TEXT_FORMAT), Value("from elsewhere"));
    // The HTML was stored next to "a\nb"; the desktop text now differs, so the HTML is no longer
    // offered.
    EXPECT_FALSE(general->hasFormat(ClipboardFormats::HTML_FORMAT));

    general->setData("neb:workset", Value::map({{"a", 1}}));
    EXPECT_TRUE(general->hasFormat("neb:workset"));
    // Setting text through System replaces the whole content, so neb:workset disappears as well.
    aeris::System::setClipboard("only text");
    EXPECT_EQ(desktop->text_, "only text");
    EXPECT_EQ(general->formats(), (std::vector<std::string>{ClipboardFormats::TEXT_FORMAT}));
    general->clear();
    EXPECT_FALSE(desktop->text_.has_value());
    EXPECT_TRUE(general->getData(ClipboardFormats::TEXT_FORMAT).isNull());
}

TEST_F(ClipboardTest, DataMustFitItsFormat) {
    Clipboard board;
    auto file = std::make_shared<File>("/tmp/a.kldx");
    auto bitmap = std::make_shared<Bitmap>();
    struct Case {
        const char* format;
        Value data;
        bool accepted;
    };
    // Text formats take strings only, a file list must be an array holding nothing but files, and
    // a bitmap must be a non-null object. A custom format name takes even a plain number.
    const Case cases[] = {
        {ClipboardFormats::TEXT_FORMAT, "t", true},
        {ClipboardFormats::TEXT_FORMAT, 3, false},
        {ClipboardFormats::TEXT_FORMAT, nullptr, false},
        {ClipboardFormats::URL_FORMAT, "https://example.org/", true},
        {ClipboardFormats::HTML_FORMAT, Value::array(), false},
        {ClipboardFormats::FILE_LIST_FORMAT, Value::array({file, file}), true},
        {ClipboardFormats::FILE_LIST_FORMAT, Value::array({file, "x"}), false},
        {ClipboardFormats::FILE_LIST_FORMAT, file, false},
        {ClipboardFormats::BITMAP_FORMAT, bitmap, true},
        {ClipboardFormats::BITMAP_FORMAT, nullptr, false},
        {ClipboardFormats::BITMAP_FORMAT, "pixels", false},
        {"neb:custom", 42, true},
    };
    for (const auto& c : cases) {
        // Without this, the accepted "t" would still be there when 3 is refused for the same
        // format, and hasFormat would answer true.
        board.clear();
        EXPECT_EQ(board.setData(c.format, c.data), c.accepted) << c.format << " " << c.data;
        EXPECT_EQ(board.hasFormat(c.format), c.accepted) << c.format << " " << c.data;
    }
    EXPECT_FALSE(desktop->text_.has_value()) << "a clipboard of its own never reaches the desktop";
}

TEST_F(ClipboardTest, TransferModesGiveOriginalsOrCopies) {
    Clipboard board;
    auto file = std::make_shared<File>("/tmp/a.kldx");
    Value list = Value::array({file});
    Value record = Value::map({{"k", Value::array({1})}});
    board.setData(ClipboardFormats::FILE_LIST_FORMAT, list);
    board.setData("neb:record", record);
    // The final false says that this entry may not be copied. CLONE_ONLY then yields null, while
    // CLONE_PREFERRED falls back to the original.
    board.setData("neb:private", record, false);

    EXPECT_TRUE(board.getData(ClipboardFormats::FILE_LIST_FORMAT) == list);
    EXPECT_TRUE(board.getData("neb:record", ClipboardTransferMode::ORIGINAL_ONLY) == record);
    Value copies = board.getData(ClipboardFormats::FILE_LIST_FORMAT, ClipboardTransferMode::CLONE_ONLY);
    ASSERT_EQ(copies.size(), 1u);
    // Cloning goes down into the array: the File inside is a new object with the same path.
    EXPECT_NE(copies[0].asObject<File>(), file);
    EXPECT_EQ(copies[0].asObject<File>()->nativePath(), "/tmp/a.kldx");
    Value copy = board.getData("neb:record", ClipboardTransferMode::CLONE_PREFERRED);
    // Arrays and maps compare by identity here, so the copy is unequal to the record although its
    // content matches, as the next check shows.
    EXPECT_FALSE(copy == record);
    EXPECT_EQ(copy["k"][0], Value(1));
    EXPECT_TRUE(board.getData("neb:private", ClipboardTransferMode::CLONE_ONLY).isNull());
    EXPECT_TRUE(board.getData("neb:private", ClipboardTransferMode::CLONE_PREFERRED) == record);
    EXPECT_TRUE(board.getData("neb:absent").isNull());

    // Removes one format and leaves the rest in the order in which they were set.
    board.clearData("neb:record");
    EXPECT_EQ(board.formats(), (std::vector<std::string>{ClipboardFormats::FILE_LIST_FORMAT, "neb:private"}));
}
