/*
 * Drives the list-control theme through real list and bar objects and reads back the display parts
 * it produced. The fixture first creates the theme from XML, then build() creates a bar and a list
 * bound to it; tests add rows, call refresh(), and look up parts of the clip kept in the theme
 * data of a line, a cell or a header. Later changes to a row reach the screen through updateRow(),
 * column widths through calculateColumns() and updateDisplayRowList(), and header changes through
 * the bar's refreshGraphics(). Expected positions are mostly worked out from rows 19 high, margins
 * of 4 and a depth step of 20.
 */
#include "QKThemeWorld.h"
#include "ThemeFailure.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/controls/NEBListControl.h"
#include "neb/controls/NEBListControlBar.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "ui/theme/QKListControlTheme.h"

namespace ui::test {
namespace {

using neb::NEBListControlRowPtr;
using neb::NEBListDisplayItemPtr;
using DisplayObjectPtr = std::shared_ptr<aeris::DisplayObject>;

// A header bar at (0, 0), 300 x 18, over a list at (0, 18), 300 x 95: "Name" (the
// sortable folder column, 150), "size" (sortable, 100) and a check-box column (40).
class QKListControlThemeTest : public QKThemeWorld {
protected:
    QKListControlThemeTest()
        : QKThemeWorld({"listControl", "listControlRow", "listControlItem", "listControlCheck", "listControlRadio",
                        "listControlBar", "listControlBarBack"}) {
        neb::NEBClasses::consolidateClasses();  // as the shell does at start-up
        // The theme comes from its own tag, so the cast gives null if the tag makes another type.
        // The first test asserts that this very object is the one get_instance() returns, which
        // the direct calls on it in later tests rely on.
        theme = std::dynamic_pointer_cast<QKListControlTheme>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qklistcontroltheme/>")));
    }

    // The list finds its header through listBar="bar", so that value must match the bar's id. The
    // default columns take 150 + 100 + 40 = 290 of the 300 available, which is why a row's
    // background is first expected at the control's width. Calling this again replaces root, list
    // and bar; lines or cells kept from before belong to the old list.
    void build(const std::string& columns =
                   "<listControlColumn title=\"Name\" width=\"150\" canSort=\"true\" folderColumn=\"true\"/>"
                   "<listControlColumn title=\"size\" width=\"100\" canSort=\"true\"/>"
                   "<listControlColumn type=\"checkBox\" title=\"On\" width=\"40\"/>") {
        root = std::dynamic_pointer_cast<neb::NEBView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            "<view width=\"300\" height=\"120\"><listControlBar id=\"bar\" x=\"0\" y=\"0\" width=\"300\" "
            "height=\"18\"/><listControl id=\"l\" x=\"0\" y=\"18\" width=\"300\" height=\"95\" listBar=\"bar\">" +
            columns + "</listControl></view>")));
        list = std::dynamic_pointer_cast<neb::NEBListControl>(root->findViewByID("l"));
        bar = std::dynamic_pointer_cast<neb::NEBListControlBar>(root->findViewByID("bar"));
    }
    // The text goes to the first column's item; other columns stay as they were created. A null
    // parent makes a top-level row. The tests call refresh() after adding, before they look for
    // the new row's line.
    NEBListControlRowPtr add(const char* text, const NEBListControlRowPtr& parent = nullptr) {
        auto row = list->addRow(parent);
        row->get_items()[0]->set_text(text);
        return row;
    }
    // The rows are worked out before the display lines are updated, since the second step depends
    // on the row list being current.
    void refresh() {
        list->calculateRows();
        list->updateDisplayRowList();
    }
    // The path is dotted and starts below the clip itself: "hilite.title" is the title inside the
    // hilite face. Most callers use the result unchecked, so a wrong path stops a test rather than
    // failing one expectation.
    static DisplayObjectPtr clipPart(const neb::Value& themeData, const std::string& path) {
        return neb::themeclips::child(themeData.get("clip").asObject<aeris::MovieClip>(), path);
    }
    // Gives null when the part exists but is not a text field.
    static std::shared_ptr<aeris::TextField> textPart(const neb::Value& themeData, const std::string& path) {
        return std::dynamic_pointer_cast<aeris::TextField>(clipPart(themeData, path));
    }
    // Looks the cell up afresh on every call, so it follows changes to the display list. Lines
    // count displayed rows, with the children of an open folder directly after it, and there is no
    // bounds check: the row must have been refreshed into view.
    NEBListDisplayItemPtr cell(std::size_t line, std::size_t column) {
        return list->get_displayRowList()[line]->items[column];
    }
    // The sprite has no content but the rectangle, so the rectangle's size is what the theme has
    // to measure when it places the image.
    static std::shared_ptr<neb::NEBImage> picture(double width, double height) {
        auto sprite = std::make_shared<aeris::Sprite>();
        sprite->graphics().beginFill(0x2050A0);
        sprite->graphics().drawRect(0, 0, width, height);
        auto image = neb::NEBObject::create<neb::NEBImage>();
        image->set_displayObject(sprite);
        return image;
    }
    // The alpha a title was given: as its alpha with an embedded font, as a grey in place
    // of black with a device font.
    static bool showsAlpha(const aeris::TextField& field, double alpha) {
        // Multiplying by 0x10101 repeats one byte in red, green and blue. For alpha 0.3, 0.7 * 255
        // = 178.5 is cut to 178 (0xB2), giving 0xB2B2B2. For 0.8 the product falls just under 51
        // in floating point, so the grey is 50 (0x323232), not 51; rounding here instead of
        // flooring would look for the wrong colour.
        const auto v = static_cast<std::uint32_t>(std::floor((1 - alpha) * 255));
        return field.alpha() == alpha || field.textColor() == v * 0x10101;
    }

    std::shared_ptr<QKListControlTheme> theme;
    std::shared_ptr<neb::NEBView> root;
    std::shared_ptr<neb::NEBListControl> list;
    std::shared_ptr<neb::NEBListControlBar> bar;
};

TEST_F(QKListControlThemeTest, MetricsAndTheFoldToggleBand) {
    ASSERT_EQ(neb::NEBListControlTheme::get_instance(), theme);
    EXPECT_EQ(theme->getRowHeight(), 19);
    EXPECT_EQ(theme->getItemHMargin(), 4);
    EXPECT_EQ(theme->getDepthOffset(), 20);
    build();
    // An open folder with one child gives two display lines: 0 for the folder, 1 for the child.
    auto folder = add("folder");
    folder->set_isFolder(true);
    folder->set_collapsed(false);
    add("child", folder);
    refresh();
    const auto& lines = list->get_displayRowList();
    // The band runs from 2 to 14 past the row's indent, both ends included. At depth 2 the indent
    // is 2 * 20 = 40, so 42 and 54 hit while 41 and 55 miss. The y values -100 and 1000 still hit,
    // because only x decides.
    const struct {
        std::size_t line;
        int depth;
        double x, y;
        bool hit;
    } toggles[] = {
        {0, 0, 1, 5, false},   {0, 0, 2, 5, true},   {0, 0, 14, 5, true}, {0, 0, 15, 5, false}, {0, 0, 8, -100, true},
        {0, 0, 8, 1000, true}, {1, 2, 41, 5, false}, {1, 2, 42, 5, true}, {1, 2, 54, 5, true},  {1, 2, 55, 5, false},
    };
    for (const auto& t : toggles) {
        // The depth is written straight onto the displayed row, so depth 2 can be tried without
        // nesting rows that deep. No refresh may come between this and the query, as it could work
        // the depth out again.
        lines[t.line]->row->set_depthLevel(t.depth);
        EXPECT_EQ(theme->itemPointInFolderToggle(aeris::Point(t.x, t.y), lines[t.line], cell(t.line, 0)), t.hit)
            << t.depth << " " << t.x << "," << t.y;
    }
}

TEST_F(QKListControlThemeTest, TheFolderColumnIndentsTextAndTurnsItsArrow) {
    build(
        "<listControlColumn title=\"Name\" width=\"200\" folderColumn=\"true\"/>"
        "<listControlColumn title=\"Kind\" width=\"60\"/><listControlColumn type=\"radio\" width=\"40\"/>");
    // The lines come out as 0 "folder" (open), 1 "child", 2 "shut"; the tables below index them in
    // that order.
    auto folder = add("folder");
    folder->set_isFolder(true);
    folder->set_collapsed(false);
    add("child", folder);
    auto shut = add("shut");
    shut->set_isFolder(true);
    refresh();
    // The child at depth 1: text from 20 + 16 + 4, 156 wide to 4 before the edge.
    EXPECT_EQ(textPart(cell(1, 0)->themeData, "hilite.title")->x(), 40);
    EXPECT_EQ(textPart(cell(1, 0)->themeData, "hilite.title")->width(), 156);
    // An open folder's arrow is turned by 90 and a closed one's by 0. It is hidden on a plain row,
    // and also on a folder row in a column that is not the folder column. For hidden arrows the
    // rotation in the table is not compared.
    const struct {
        std::size_t line, column;
        bool shown;
        double rotation;
    } arrows[] = {{0, 0, true, 90}, {2, 0, true, 0}, {1, 0, false, 0}, {0, 1, false, 0}};
    for (const auto& a : arrows) {
        auto arrow = clipPart(cell(a.line, a.column)->themeData, "hilite.arrow");
        EXPECT_EQ(arrow->visible(), a.shown) << a.line << " " << a.column;
        if (!a.shown) continue;
        EXPECT_EQ(arrow->rotation(), a.rotation) << a.line;
        EXPECT_EQ(arrow->x(), 8);
        EXPECT_EQ(arrow->y(), 8) << "rows 19 high";
    }
    // At depth 1 a folder's arrow stands at 20 + 8.
    add("inner", folder)->set_isFolder(true);
    // The new row has no display line until this refresh.
    refresh();
    // The line is searched by text, so the test does not depend on where the new child lands among
    // its siblings. The search has no end check and relies on "inner" being on display, which
    // needs its parent folder to be open.
    std::size_t at = 0;
    while (list->get_displayRowList()[at]->row->get_items()[0]->get_text() != "inner") ++at;
    auto inner = clipPart(cell(at, 0)->themeData, "hilite.arrow");
    ASSERT_TRUE(inner->visible());
    EXPECT_EQ(inner->x(), 28);
    // A radio cell's face centred: 10 x 10 in a 40-wide column of rows 19 high.
    auto face = clipPart(cell(0, 2)->themeData, "hilite");
    // Across, (40 - 10) / 2 = 15. Down, (19 - 10) / 2 = 4.5 is expected as 4, so the half is
    // dropped.
    EXPECT_EQ(face->x(), 15);
    EXPECT_EQ(face->y(), 4);
    EXPECT_FALSE(clipPart(cell(0, 2)->themeData, "hilite.check")->visible());
    // The value belongs to the row's item for column 2, and updating that one row is enough to
    // bring up its check mark.
    folder->get_items()[2]->set_controlValue(true);
    list->updateRow(folder);
    EXPECT_TRUE(clipPart(cell(0, 2)->themeData, "hilite.check")->visible());
}

TEST_F(QKListControlThemeTest, RowsAndCellsShowSelectionFocusAndEnabling) {
    build();
    auto a = add("a");
    add("b");
    refresh();
    list->selectRow(a, true);
    const auto& line = list->get_displayRowList()[0];
    const auto& other = list->get_displayRowList()[1];
    // The first two flags are parts of the row's clip, the next three are faces of its first cell.
    // laidOut names the face whose title must hold the text; where two faces show at once, it is
    // the one on top of the choice, and the other's title is not examined.
    struct Look {
        bool rowSelected, rowDisabled, hilite, selected, disabled;
        const char* laidOut;
    };
    auto expectLook = [&](const Look& want, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(clipPart(line->themeData, "selected")->visible(), want.rowSelected);
        EXPECT_EQ(clipPart(line->themeData, "disabled")->visible(), want.rowDisabled);
        EXPECT_EQ(clipPart(cell(0, 0)->themeData, "hilite")->visible(), want.hilite);
        EXPECT_EQ(clipPart(cell(0, 0)->themeData, "selected")->visible(), want.selected);
        EXPECT_EQ(clipPart(cell(0, 0)->themeData, "disabled")->visible(), want.disabled);
        EXPECT_EQ(textPart(cell(0, 0)->themeData, std::string(want.laidOut) + ".title")->text(), "a")
            << "the face laid out";
    };
    // The row's "disabled" part marks a selection in a list without the focus, not a disabled row:
    // it shows here while the row is enabled, and stays hidden further down when a disabled row is
    // selected in a focused list.
    expectLook({false, true, false, true, false, "selected"}, "selected without the focus");
    // No updateRow() follows, so the focus change has to repaint the selected row by itself.
    list->changeFocus(true);
    expectLook({true, false, false, true, false, "selected"}, "selected with the focus");
    a->set_enabled(false);
    list->updateRow(a);
    // The cell shows its selected and disabled faces together, and the disabled one carries the
    // title.
    expectLook({true, false, false, true, true, "disabled"}, "selected and disabled");
    list->selectRow(a, false);
    list->updateRow(a);
    expectLook({false, false, false, false, true, "disabled"}, "disabled");
    EXPECT_FALSE(clipPart(other->themeData, "selected")->visible());
    // Rows span the control, or the columns when they reach further.
    auto back = line->themeData.get("clip").asObject<aeris::MovieClip>();
    // The columns take 290, less than the control, so the control's 300 counts. The background is
    // 18 high, one less than the row height of 19.
    EXPECT_EQ(back->width(), 300);
    EXPECT_EQ(back->height(), 18);
    // The new width is applied in two steps, columns first and display lines second. The total
    // becomes 590, past the control's 300. The clip pointer was taken before the change, so the
    // check also requires the existing clip to be resized and not replaced.
    list->get_columnList()[1]->set_width(400);
    list->calculateColumns();
    list->updateDisplayRowList();
    EXPECT_EQ(back->width(), 150 + 400 + 40);
}

// Cell titles are 10 at 0.8, 0.9 and 0.3, header titles 9 at 0.8, whatever alphas the
// running theme has: as the field's alpha with an embedded font; with a device font as a
// grey in place of black text, while the artwork's coloured text keeps its colour.
TEST_F(QKListControlThemeTest, TitlesTakeTheirOwnAlphasInTheThemeFont) {
    // The colour the artwork gives a title (clip, dotted path).
    const auto artColour = [](const char* clipId, const char* path) {
        // A new clip is made from the library for the comparison, so the colour read is the one
        // drawn in the artwork and not one the theme has already set on a cell.
        auto field = std::dynamic_pointer_cast<aeris::TextField>(
            neb::themeclips::child(aeris::ArtworkLibrary::instance()->createClip(clipId), path));
        EXPECT_TRUE(field) << clipId << " " << path;
        // A missing field has already been reported by the expectation above, so black is returned
        // to let the loop go on.
        return field ? field->textColor() : 0u;
    };
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded font" : "device font");
        // The order matters: the locale with its string table first, then an emptied theme pool
        // and a new QKTheme, then the list whose titles take their fonts from it. Both font keys
        // are set to the same value, so the outcome does not hang on which of them is read.
        neb::NEBLocale::resetForTesting();
        neb::NEBObject::create<neb::NEBLocale>()->addStringTable(
            embedded ? "\"$$$/private/QKThemeFontWin/Embedded=true\"\n\"$$$/private/QKThemeFontMac/Embedded=true\"\n"
                     : "");
        QKTheme::resetPoolForTesting();
        neb::NEBObject::createWithXML<QKTheme>(
            aeris::XML::parse(R"(<qktheme hiliteFontAlpha="0.5" selectedFontAlpha="0.5" disabledFontAlpha="0.5"/>)"));
        // The running theme's alphas are 0.5, a value found nowhere in the table below, so a title
        // that took its alpha from there would be caught. These two checks also prove the setup
        // worked before anything is measured.
        ASSERT_EQ(QKTheme::instance()->get_hiliteFontAlpha(), 0.5);
        ASSERT_EQ(QKTheme::instance()->get_standardFontIsEmbedded(), embedded);
        build();
        add("a");
        refresh();
        // The theme adds this amount to its font sizes, so the nominal 10 and 9 are compared with
        // it added.
        const double delta = QKTheme::instance()->get_themeFontSizeDelta();
        const struct {
            std::shared_ptr<aeris::TextField> title;
            double size, alpha;
            const char* clip;
            const char* path;
        } titles[] = {
            {textPart(cell(0, 0)->themeData, "hilite.title"), 10, 0.8, "listControlItem", "hilite.title"},
            {textPart(cell(0, 0)->themeData, "selected.title"), 10, 0.9, "listControlItem", "selected.title"},
            {textPart(cell(0, 0)->themeData, "disabled.title"), 10, 0.3, "listControlItem", "disabled.title"},
            {textPart(bar->get_columnInfoList()[0]->themeData, "title"), 9, 0.8, "listControlBar", "title"},
        };
        for (const auto& t : titles) {
            ASSERT_TRUE(t.title) << t.path;
            EXPECT_EQ(t.title->defaultTextFormat().size, t.size + delta) << t.path;
            const std::uint32_t drawn = artColour(t.clip, t.path);
            if (embedded) {
                EXPECT_EQ(t.title->alpha(), t.alpha) << t.path;
                EXPECT_EQ(t.title->textColor(), drawn) << t.path;
            } else if (drawn == 0) {
                EXPECT_TRUE(showsAlpha(*t.title, t.alpha)) << t.path << " " << std::hex << t.title->textColor();
            } else {
                EXPECT_EQ(t.title->textColor(), drawn) << t.path << " keeps the artwork's colour";
            }
        }
    }
}

TEST_F(QKListControlThemeTest, TitlesAlignShortenAndReportTheirBox) {
    build("<listControlColumn width=\"120\"/>");
    auto row = add("x");
    refresh();
    auto column = list->get_columnList()[0];
    auto title = textPart(cell(0, 0)->themeData, "hilite.title");
    // The cases run on one cell and depend on their order: "sideways" is expected to leave the
    // "center" of the case before it. Moving or removing a case changes what the unknown alignment
    // has to show.
    const struct {
        const char* hAlign;
        const char* vAlign;
        const char* text;
        const char* wantAlign;  // "" for the alignment as it was
        const char* wantY;      // "top", "center", "bottom" or "" for the y as it was
    } cases[] = {
        {"right", "top", "Short", "right", "top"},
        {"center", "bottom", "Short", "center", "bottom"},
        {"sideways", "nowhere", "Short", "center", ""},
        {"left", "center", "Short", "left", "center"},
        {"left", "top", "A very long name that does not fit the column", "left", "top"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hAlign) + " " + c.vAlign);
        column->set_hAlign(c.hAlign);
        column->set_vAlign(c.vAlign);
        row->get_items()[0]->set_text(c.text);
        // A marker put in before the update. If it is still there afterwards the theme left y
        // alone, which is what the unknown vertical alignment must do; the other cases must
        // overwrite it.
        title->setY(-7);
        list->updateRow(row);
        // The line's leading is taken off y in the three known alignments. When centring, the half
        // of the free height is floored first and the leading is subtracted afterwards, so y can
        // still be fractional.
        const double leading = title->getLineMetrics(0).leading;
        EXPECT_EQ(title->defaultTextFormat().align.value_or(""), c.wantAlign);
        const std::string y = c.wantY;
        double wantY = -7;
        if (y == "top") {
            wantY = -leading;
        } else if (y == "bottom") {
            wantY = 19 - title->textHeight() - leading;
        } else if (y == "center") {
            wantY = std::floor((19 - title->textHeight()) / 2) - leading;
        }
        EXPECT_EQ(title->y(), wantY);
        EXPECT_EQ(title->x(), 4);
        // The column is 120 wide, less a margin of 4 at both sides.
        EXPECT_EQ(title->width(), 112);
        const std::string shown = title->text();
        // A text that was changed must end in three dots and leave at least 5 of the field's width
        // unused.
        if (shown != c.text) {
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
            EXPECT_LE(title->textWidth() + 5, 112);
        }
    }
    // The text box, in the face's space: in it is on the title, the right edge is not.
    const aeris::Rectangle box = theme->getItemTextRect(list->get_displayRowList()[0], cell(0, 0));
    EXPECT_EQ(box.x, 4);
    EXPECT_EQ(box.width, 112);
    EXPECT_TRUE(theme->itemPointInItemText(aeris::Point(4, box.y), list->get_displayRowList()[0], cell(0, 0)));
    // The box starts at 4 and is 112 wide, so 4 + 112 = 116 is the first x outside it.
    EXPECT_FALSE(theme->itemPointInItemText(aeris::Point(116, box.y), list->get_displayRowList()[0], cell(0, 0)));
}

TEST_F(QKListControlThemeTest, PictureCellsPlaceTheirImageOrHideTheBox) {
    build(
        "<listControlColumn type=\"imageText\" imageWidth=\"20\" width=\"200\"/>"
        "<listControlColumn type=\"image\" width=\"60\" hAlign=\"right\"/><listControlColumn type=\"checkBox\" "
        "width=\"30\"/>");
    auto row = add("pic");
    refresh();
    auto text = textPart(cell(0, 0)->themeData, "hilite.title");
    // The text starts after the 20-wide picture area, at 28, and is 168 wide, so it ends at 196, 4
    // before the column's edge. The area is kept free even though no picture is set yet.
    EXPECT_EQ(text->x(), 8 + 20);
    EXPECT_EQ(text->width(), 200 - (12 + 20));
    EXPECT_FALSE(clipPart(cell(0, 0)->themeData, "hilite.image")->visible()) << "no picture: no box";
    EXPECT_FALSE(clipPart(cell(0, 1)->themeData, "hilite.image")->visible());
    EXPECT_FALSE(clipPart(cell(0, 1)->themeData, "hilite.title")->visible()) << "a picture column has no text";
    // Columns without text report a box of no width, which the picture column and the check-box
    // column both have to do.
    EXPECT_EQ(theme->getItemTextRect(list->get_displayRowList()[0], cell(0, 1)).width, 0);
    EXPECT_EQ(theme->getItemTextRect(list->get_displayRowList()[0], cell(0, 2)).width, 0);

    row->get_items()[0]->set_image(picture(12, 16));
    row->get_items()[1]->set_image(picture(16, 16));
    list->updateRow(row);
    auto slot = clipPart(cell(0, 0)->themeData, "hilite.image");
    EXPECT_TRUE(slot->visible());
    EXPECT_EQ(slot->x(), 4 + (20 - 12) / 2) << "centred in its 20";
    // (19 - 16) / 2 = 1.5, cut to 1.
    EXPECT_EQ(slot->y(), 1) << "16 high in rows 19 high";
    // The column is 60 wide and the picture 16: right gives 60 - 16 - 4 = 40, centre gives (60 -
    // 16) / 2 = 22. The unknown word comes straight after "center" and expects the same x.
    const struct {
        const char* align;
        double x;
    } aligns[] = {{"right", 60 - 16 - 4}, {"left", 4}, {"center", 22}, {"elsewhere", 22}};
    for (const auto& a : aligns) {
        list->get_columnList()[1]->set_hAlign(a.align);
        list->updateRow(row);
        EXPECT_EQ(clipPart(cell(0, 1)->themeData, "hilite.image")->x(), a.x) << a.align;
    }
    row->get_items()[0]->set_image(nullptr);
    list->updateRow(row);
    EXPECT_FALSE(slot->visible()) << "the picture gone: the box hidden";
}

TEST_F(QKListControlThemeTest, HeadersShowTheSortAndThePress) {
    build(
        "<listControlColumn title=\"Name\" width=\"150\" canSort=\"true\" folderColumn=\"true\"/>"
        "<listControlColumn title=\"größe\" width=\"100\" canSort=\"true\"/>"
        "<listControlColumn type=\"image\" title=\"Pic\" width=\"40\"/>");
    const auto& infos = bar->get_columnInfoList();
    // Header titles are shown in capitals. The ß becomes SS, so the title grows from five letters
    // to six and a letter-by-letter conversion would not do.
    EXPECT_EQ(textPart(infos[1]->themeData, "title")->text(), "GRÖSSE");
    EXPECT_EQ(textPart(infos[0]->themeData, "title")->text(), "NAME");
    // The folder column's header leaves the same 16 free as its cells do, so header and top-level
    // titles start at the same x.
    EXPECT_EQ(textPart(infos[0]->themeData, "title")->x(), 16 + 4);
    EXPECT_FALSE(clipPart(infos[2]->themeData, "title")->visible()) << "a picture column's header has no title";
    // Remembered before the refreshes below and compared at the end, because a column with no
    // header image must leave this part in whatever state the artwork gave it.
    const bool imageShown = clipPart(infos[2]->themeData, "image")->visible();
    EXPECT_EQ(clipPart(infos[1]->themeData, "backH")->width(), 100);
    // The sort mark stands 10 before the right edge of the 100-wide column.
    EXPECT_EQ(clipPart(infos[1]->themeData, "sort")->x(), 90);

    // The first column is the sorted one in all four cases, though the test never picks it.
    // Pressing swaps backS for backSH and leaves the direction alone; the direction chooses
    // between the two arrows.
    const struct {
        bool descending, pressed;
        bool backH, backS, backSH, ascending;
    } cases[] = {
        {false, false, false, true, false, true},
        {true, false, false, true, false, false},
        {true, true, false, false, true, false},
        {false, true, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.descending) + std::to_string(c.pressed));
        list->get_columnList()[0]->set_sortDesc(c.descending);
        // The press is written directly into the header's record, so nothing is redrawn until
        // refreshGraphics() runs.
        infos[0]->hilited = c.pressed;
        bar->refreshGraphics();
        EXPECT_EQ(clipPart(infos[0]->themeData, "backH")->visible(), c.backH);
        EXPECT_EQ(clipPart(infos[0]->themeData, "backS")->visible(), c.backS);
        EXPECT_EQ(clipPart(infos[0]->themeData, "backSH")->visible(), c.backSH);
        EXPECT_TRUE(clipPart(infos[0]->themeData, "sort")->visible());
        EXPECT_EQ(clipPart(infos[0]->themeData, "sort.ascending")->visible(), c.ascending);
        EXPECT_EQ(clipPart(infos[0]->themeData, "sort.descending")->visible(), !c.ascending);
        EXPECT_FALSE(clipPart(infos[1]->themeData, "sort")->visible());
        EXPECT_TRUE(clipPart(infos[1]->themeData, "backH")->visible());
    }
    EXPECT_EQ(clipPart(infos[2]->themeData, "image")->visible(), imageShown) << "no image: kept as it was";
}

TEST_F(QKListControlThemeTest, AMissingClipOrChildFailsNamingItAndLeavesNoThemeData) {
    build();
    add("a");
    refresh();
    const auto& line = list->get_displayRowList()[0];
    // A new record with an empty sprite, so any theme data or child found on it afterwards must
    // come from the failed call. The line is a real one from the list.
    auto record = std::make_shared<neb::NEBListDisplayItem>();
    record->displayObject = std::make_shared<aeris::Sprite>();
    {
        ArtworkWithout artwork("listControlItem", "disabled.arrow");
        ASSERT_TRUE(artwork.removed());
        // The message must name the theme class, the clip, the missing part and the id of the
        // list, here 'l'.
        EXPECT_TRUE(failsNaming([&] { theme->itemInitGraphics(line, record); },
                                {"QKListControlTheme", "\"listControlItem\"", "\"disabled.arrow\"", "'l'"}));
        EXPECT_TRUE(record->themeData.isNullOrUndefined());
        EXPECT_EQ(record->displayObject->numChildren(), 0);
    }
    // The block above has ended, so the changed artwork object is gone before this second case.
    // With a plain NEBDefaultTheme created last, setup must fail by naming QKTheme. The same
    // record can be used again because the first failure left it empty.
    neb::NEBObject::create<neb::NEBDefaultTheme>();
    EXPECT_TRUE(failsNaming([&] { theme->itemInitGraphics(line, record); }, {"QKTheme"}));
    EXPECT_TRUE(record->themeData.isNullOrUndefined());
    EXPECT_EQ(record->displayObject->numChildren(), 0);
}

}  // namespace
}  // namespace ui::test
