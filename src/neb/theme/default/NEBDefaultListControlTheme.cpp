/*
 * Draws a list control from artwork clips: its background, the line behind each row, the cells,
 * the header cells and the header bar. Each of these passes through the same three steps. Init
 * loads a clip, stores it in the record's theme data and puts it on display; refresh fetches it
 * from there and sets visibility, size, position and text from the list's current state; delete
 * takes it off display and clears the theme data. The theme data is the only link between the
 * steps, as the methods here store nothing in the look itself. Cells and headers share the helpers
 * at the top for alignment, title boxes and image positions.
 */
#include "neb/theme/default/NEBDefaultListControlTheme.h"

#include <cmath>
#include <initializer_list>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/LocaleText.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/controls/NEBListControl.h"
#include "neb/controls/NEBListControlBar.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBTextFieldInterface.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/NEBTheme.h"
#include "neb/theme/default/NEBThemeClips.h"

// These declarations name the same clips and parts as the themeclips::load calls below, so a part
// added to one belongs in the other as well.
AERIS_ARTWORK_USES("listControl");
AERIS_ARTWORK_USES("listControlBarBack");
AERIS_ARTWORK_USES("listControlRow", "selected", "disabled");
AERIS_ARTWORK_USES("listControlItem", "hilite", "selected", "disabled", "hilite.title", "hilite.image", "hilite.arrow",
                   "selected.title", "selected.image", "selected.arrow", "disabled.title", "disabled.image",
                   "disabled.arrow");
AERIS_ARTWORK_USES("listControlCheck", "hilite", "selected", "disabled", "hilite.check", "selected.check",
                   "disabled.check");
AERIS_ARTWORK_USES("listControlRadio", "hilite", "selected", "disabled", "hilite.check", "selected.check",
                   "disabled.check");
AERIS_ARTWORK_USES("listControlBar", "backH", "backS", "backSH", "sort", "sort.ascending", "sort.descending", "title",
                   "image");

namespace neb {

namespace {

using DisplayObjectPtr = std::shared_ptr<aeris::DisplayObject>;
using ClipPtr = std::shared_ptr<aeris::MovieClip>;

// Width kept free for the folder arrow between the depth indentation and the content of a folder
// column; headers of such a column use it too, without any depth.
constexpr double kFolderIndent = 16;
// Used for centring only; the glyph clips are not scaled to it.
constexpr double kGlyphSize = 10;

// Refresh dereferences these parts without a null test, so a part it uses has to be listed here
// for the load at init to check.
const std::initializer_list<const char*> kCellParts = {
    "hilite",         "selected",       "disabled",       "hilite.title",   "hilite.image",   "hilite.arrow",
    "selected.title", "selected.image", "selected.arrow", "disabled.title", "disabled.image", "disabled.arrow"};
const std::initializer_list<const char*> kGlyphParts = {"hilite",       "selected",       "disabled",
                                                        "hilite.check", "selected.check", "disabled.check"};

// The text field as the truncation helper sees it.
class ListTitleText : public NEBTextFieldInterface {
public:
    // Keeps a reference, so the field must outlive this object; the callers below make it a local
    // while they hold the field's shared pointer. Text set by the truncation goes straight into
    // the field, and the next width read measures that shortened text.
    explicit ListTitleText(aeris::TextField& field) : field_(field) {}
    std::string get_text() const override { return field_.text(); }
    void set_text(const std::string& text) override { field_.setText(text); }
    double get_textWidth() const override { return field_.textWidth(); }

private:
    aeris::TextField& field_;
};

Value listClipData(const ClipPtr& clip) {
    Value data = Value::map();
    data.set("clip", Value(clip));
    return data;
}

// Theme data that is no map, as before init or after delete, gives null, which the refresh methods
// take as nothing to draw.
ClipPtr listClipOf(const Value& data) { return data.isMap() ? data.get("clip").asObject<aeris::MovieClip>() : nullptr; }

DisplayObjectPtr listPart(const DisplayObjectPtr& from, const char* path) {
    return from ? themeclips::child(from, path) : nullptr;
}

// Null both for a missing part and for a part that is not a text field.
std::shared_ptr<aeris::TextField> listText(const DisplayObjectPtr& from, const char* path) {
    return std::dynamic_pointer_cast<aeris::TextField>(listPart(from, path));
}

// Does nothing for a null child or one that meanwhile sits in another container, so a delete
// method can run twice on the same record.
void removeFrom(const DisplayObjectPtr& child, const std::shared_ptr<aeris::DisplayObjectContainer>& parent) {
    if (child && parent && child->parent() == parent) parent->removeChild(child);
}

// Left, right and center; any other text leaves the alignment as it is.
void alignText(aeris::TextField& field, const std::string& hAlign) {
    aeris::TextFormat format;
    if (hAlign == NEBListControlColumn::HALIGN_LEFT || hAlign == NEBListControlColumn::HALIGN_RIGHT ||
        hAlign == NEBListControlColumn::HALIGN_CENTER) {
        format.align = hAlign;
    }
    // The default format covers text set later and the second call the text already there; an
    // empty field has no characters to format.
    field.setDefaultTextFormat(format);
    if (field.length() > 0) field.setTextFormat(format);
}

// x of an image in a cell or header with the content indent `indent`; NaN keeps x.
double imageX(const NEBListControlColumn& column, double indent, double imageWidth) {
    // With both image and text, the image is centred in the column's image area and the alignment
    // is ignored: indent 0, image area 16 and image 10 give 0 + 4 + 3 = 7. An image alone follows
    // the alignment; centred in a column 100 wide with indent 16 and image 20 it gets 16 + (100 -
    // 16 - 20) / 2 = 48.
    const double width = column.get_width();
    if (column.get_type() == NEBListControlColumn::TYPE_IMAGETEXT) {
        return indent + 4 + (column.get_imageWidth() - imageWidth) / 2;
    }
    const std::string& align = column.get_hAlign();
    if (align == NEBListControlColumn::HALIGN_LEFT) return indent + 4;
    if (align == NEBListControlColumn::HALIGN_RIGHT) return width - imageWidth - 4;
    if (align == NEBListControlColumn::HALIGN_CENTER) return indent + (width - indent - imageWidth) / 2;
    return std::nan("");
}

// The title box of text and image-and-text cells and headers.
void placeTitle(aeris::TextField& title, const NEBListControlColumn& column, double indent) {
    // Both boxes end 4 before the column's right edge. In a column 100 wide with indent 16, plain
    // text starts at 20 and is 76 wide; with an image area of 16 it starts at 40 and is 56 wide.
    if (column.get_type() == NEBListControlColumn::TYPE_IMAGETEXT) {
        title.setX(indent + 8 + column.get_imageWidth());
        title.setWidth(column.get_width() - (indent + 12 + column.get_imageWidth()));
    } else {
        title.setX(indent + 4);
        title.setWidth(column.get_width() - (indent + 8));
    }
}

bool isTextType(const std::string& type) {
    return type == NEBListControlColumn::TYPE_TEXT || type == NEBListControlColumn::TYPE_IMAGETEXT;
}

bool isGlyphType(const std::string& type) {
    return type == NEBListControlColumn::TYPE_CHECKBOX || type == NEBListControlColumn::TYPE_RADIO;
}

}  // namespace

// Asked for only while a cell or header is initialised, so another font theme shows in clips made
// afterwards and not through a refresh.
std::shared_ptr<NEBTheme> NEBDefaultListControlTheme::fontTheme() const { return NEBTheme::get_instance(); }

// A face other than "selected" and "disabled" gets the hilite alpha.
double NEBDefaultListControlTheme::textAlpha(const NEBTheme& theme, const std::string& face) const {
    if (face == "selected") return theme.get_selectedFontAlpha();
    if (face == "disabled") return theme.get_disabledFontAlpha();
    return theme.get_hiliteFontAlpha();
}

// Without a view the text starts with "a list". The class name comes from the virtual className(),
// so a derived look is reported under its own name if it overrides that.
std::string NEBDefaultListControlTheme::clipOwner(const std::shared_ptr<NEBObject>& view) const {
    return (view ? view->toString() : std::string("a list")) + " (" + className() + ")";
}

// ---- the control's background ----

void NEBDefaultListControlTheme::initGraphics(const ListPtr& control) {
    // No parts are required, because refresh only stretches the clip as a whole.
    auto clip = themeclips::load("listControl", {}, clipOwner(control));
    control->set_themeData(listClipData(clip));
    control->get_drawContainer()->addChild(clip);
}

void NEBDefaultListControlTheme::refreshGraphics(const ListPtr& control, const std::string&) {
    if (auto clip = listClipOf(control->get_themeData())) {
        clip->setWidth(control->get_width());
        clip->setHeight(control->get_height());
    }
}

void NEBDefaultListControlTheme::deleteGraphics(const ListPtr& control) {
    removeFrom(listClipOf(control->get_themeData()), control->get_drawContainer());
    control->set_themeData(Value(nullptr));
}

// ---- line backgrounds ----

void NEBDefaultListControlTheme::rowInitGraphics(const NEBListDisplayRowPtr& row) {
    auto clip = themeclips::load("listControlRow", {"selected", "disabled"}, clipOwner(row->listControl.lock()));
    row->themeData = listClipData(clip);
    // Index 0 puts the background behind whatever the row's display object already holds.
    row->displayObject->addChildAt(clip, 0);
}

void NEBDefaultListControlTheme::rowRefreshGraphics(const NEBListDisplayRowPtr& row, const std::string&) {
    auto control = row->listControl.lock();
    auto clip = listClipOf(row->themeData);
    // A display row may have no list row to show; its background then stays as it was.
    if (!row->row || !control || !clip) return;
    const auto& columns = control->get_columnList();
    double right = 0;
    if (!columns.empty()) right = columns.back()->get_x() + columns.back()->get_width();
    // The background reaches the end of the last column when the columns are wider than the
    // control, and otherwise fills the control's width.
    clip->setWidth(std::max(right, control->get_width()));
    clip->setY(0);
    // One less than the row height leaves a gap of one between lines: 18 for rows of 19.
    clip->setHeight(control->get_rowHeight() - 1);
    const bool selected = row->row->get_selected();
    const bool focus = control->get_hasFocus();
    // Here "disabled" marks a selection in a list without the focus and has nothing to do with the
    // row's enabled state; an unselected row shows neither part.
    listPart(clip, "selected")->setVisible(selected && focus);
    listPart(clip, "disabled")->setVisible(selected && !focus);
}

void NEBDefaultListControlTheme::rowDeleteGraphics(const NEBListDisplayRowPtr& row) {
    removeFrom(listClipOf(row->themeData), row->displayObject);
    row->themeData = Value(nullptr);
}

// ---- cells ----

bool NEBDefaultListControlTheme::itemPointInFolderToggle(const aeris::Point& point, const NEBListDisplayRowPtr& row,
                                                         const NEBListDisplayItemPtr&) {
    auto control = row->listControl.lock();
    if (!row->row || !control) return false;
    // At depth 2 with an offset of 20, x0 is 44 and x from just above 41 to just below 55 hits.
    // The arrow is drawn at depth indentation + 8, here 48, so this range and the arrow's place in
    // itemRefreshGraphics must change together.
    const double x0 = row->row->get_depthLevel() * control->get_depthOffset() + 4;
    return x0 - 3 < point.x && point.x < x0 + 11;
}

// The column type at this moment decides which clip the cell gets. Refresh relies on that choice,
// since glyph clips have "check" parts and the others have title, image and arrow; a column that
// changes between these kinds needs its cells deleted and initialised again. The row's list must
// still exist here.
void NEBDefaultListControlTheme::itemInitGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item) {
    auto control = row->listControl.lock();
    const auto& columns = control->get_columnList();
    // An index past the columns gives an empty type, which ends up as a text cell.
    const std::string type =
        static_cast<std::size_t>(item->itemIdx) < columns.size() ? columns[item->itemIdx]->get_type() : "";
    const std::string owner = clipOwner(control);
    ClipPtr clip;
    if (type == NEBListControlColumn::TYPE_CHECKBOX) {
        clip = themeclips::load("listControlCheck", kGlyphParts, owner);
    } else if (type == NEBListControlColumn::TYPE_RADIO) {
        clip = themeclips::load("listControlRadio", kGlyphParts, owner);
    } else {
        // Unknown column types show as text cells.
        clip = themeclips::load("listControlItem", kCellParts, owner);
        if (auto theme = fontTheme()) {
            // Each face has a title field of its own, so the font is set three times, with the
            // alpha of that face.
            for (const char* face : {"hilite", "selected", "disabled"}) {
                if (auto title = listText(clip, (std::string(face) + ".title").c_str())) {
                    theme->setStandardFont(*title, 10, textAlpha(*theme, face));
                }
            }
        }
    }
    item->themeData = listClipData(clip);
    item->displayObject->addChild(clip);
}

void NEBDefaultListControlTheme::itemRefreshGraphics(const NEBListDisplayRowPtr& row, const NEBListDisplayItemPtr& item,
                                                     const std::string&) {
    auto control = row->listControl.lock();
    auto clip = listClipOf(item->themeData);
    if (!row->row || !control || !clip) return;
    const auto& items = row->row->get_items();
    // A row can have fewer items than there are display cells; such a cell is left untouched.
    if (static_cast<std::size_t>(item->itemIdx) >= items.size()) return;
    const auto& cellItem = items[static_cast<std::size_t>(item->itemIdx)];
    auto column = cellItem->get_column();
    if (!column) return;
    const bool enabled = row->row->get_enabled();
    const bool selected = row->row->get_selected();
    auto hilite = listPart(clip, "hilite");
    auto selectedPart = listPart(clip, "selected");
    auto disabled = listPart(clip, "disabled");
    hilite->setVisible(enabled && !selected);
    selectedPart->setVisible(selected);
    disabled->setVisible(!enabled);
    // Only this face is filled below, with disabled taking precedence over selected. The other
    // faces keep their old content, so a change of the enabled or selected state needs a refresh
    // before the newly shown face is right.
    const auto state = !enabled ? disabled : selected ? selectedPart : hilite;
    const double rowHeight = control->get_rowHeight();
    const std::string& type = column->get_type();

    // Glyph cells end here, because their clips have no title, image or arrow. The whole face is
    // moved to the centre: in a column 30 wide and a row 19 high it goes to x 10 and y 4, as 4.5
    // is rounded down.
    if (isGlyphType(type)) {
        listPart(state, "check")->setVisible(cellItem->get_controlValue());
        state->setX(std::floor((column->get_width() - kGlyphSize) / 2));
        state->setY(std::floor((rowHeight - kGlyphSize) / 2));
        return;
    }
    const bool folderColumn = column->get_folderColumn();
    // At depth 2 with an offset of 20 the depth indentation is 40 and the content starts from 56;
    // the arrow at 48 falls in the 16 between them.
    const double depthIndent = folderColumn ? row->row->get_depthLevel() * control->get_depthOffset() : 0;
    const double indent = folderColumn ? depthIndent + kFolderIndent : 0;

    auto title = listText(state, "title");
    if (isTextType(type)) {
        title->setVisible(true);
        title->setMultiline(column->get_multiLine());
        // The full text is set again on every refresh, since the truncation below overwrites the
        // field; a widened column thus gets its longer text back.
        title->setText(cellItem->get_text());
        // The box must be placed before truncating, because the title's width is the limit the
        // text is cut to.
        placeTitle(*title, *column, indent);
        ListTitleText truncated(*title);
        NEBCoreUtils::truncateText(truncated, title->width());
        title->setFilters(title->filters());
        const aeris::TextLineMetrics metrics = title->getLineMetrics(0);
        alignText(*title, column->get_hAlign());
        const std::string& vAlign = column->get_vAlign();
        // The text is measured after truncation, and the first line's leading is taken off in each
        // case. Centred in a row of 19, a text height of 12 and leading of 2 give floor(3.5) - 2 =
        // 1. Any other vertical alignment keeps the current y.
        if (vAlign == NEBListControlColumn::VALIGN_TOP) {
            title->setY(-metrics.leading);
        } else if (vAlign == NEBListControlColumn::VALIGN_BOTTOM) {
            title->setY(rowHeight - title->textHeight() - metrics.leading);
        } else if (vAlign == NEBListControlColumn::VALIGN_CENTER) {
            title->setY(std::floor((rowHeight - title->textHeight()) / 2) - metrics.leading);
        }
    } else {
        title->setVisible(false);
    }

    auto imageBox = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(listPart(state, "image"));
    auto image = cellItem->get_image();
    const bool hasImage = image && image->get_displayObject();
    if ((type == NEBListControlColumn::TYPE_IMAGE || type == NEBListControlColumn::TYPE_IMAGETEXT) &&
        (hasImage || showsEmptyImageBox())) {
        while (imageBox->numChildren() > 0) imageBox->removeChildAt(0);
        if (hasImage) imageBox->addChild(image->get_displayObject());
        imageBox->setVisible(true);
        // The holder's width is read after the image is added, so that the position fits the new
        // content.
        const double x = imageX(*column, indent, imageBox->width());
        if (!std::isnan(x)) imageBox->setX(std::floor(x));
        // Centred in the row height less one, the height of the row's background: an image 16 high
        // in a row of 19 gets y 1.
        imageBox->setY(std::floor((rowHeight - 1 - imageBox->height()) / 2));
    } else {
        imageBox->setVisible(false);
    }

    auto arrow = listPart(state, "arrow");
    if (folderColumn && row->row->get_isFolder()) {
        // The same arrow serves both states: unrotated for a collapsed folder, turned by 90
        // degrees for an open one.
        arrow->setRotation(row->row->get_collapsed() ? 0 : 90);
        arrow->setX(depthIndent + 8);
        arrow->setY(std::floor((rowHeight - 8) / 2 + 3));
        arrow->setVisible(true);
    } else {
        arrow->setVisible(false);
    }
}

// Gives the title's box as the last refresh placed it, in the coordinates of the face that holds
// it. The result is an empty rectangle when there is no row, clip, item or column, and for column
// types that show no text.
aeris::Rectangle NEBDefaultListControlTheme::getItemTextRect(const NEBListDisplayRowPtr& row,
                                                             const NEBListDisplayItemPtr& item) {
    auto clip = listClipOf(item->themeData);
    if (!row->row || !clip) return aeris::Rectangle(0, 0, 0, 0);
    const auto& items = row->row->get_items();
    if (static_cast<std::size_t>(item->itemIdx) >= items.size()) return aeris::Rectangle(0, 0, 0, 0);
    auto column = items[static_cast<std::size_t>(item->itemIdx)]->get_column();
    if (!column || !isTextType(column->get_type())) return aeris::Rectangle(0, 0, 0, 0);
    // Must pick the face in the same order as itemRefreshGraphics, as the titles of the other
    // faces may hold old text and positions.
    const char* stateName = !row->row->get_enabled() ? "disabled" : row->row->get_selected() ? "selected" : "hilite";
    auto state = listPart(clip, stateName);
    auto title = listPart(state, "title");
    if (!state || !title) return aeris::Rectangle(0, 0, 0, 0);
    return title->getBounds(state);
}

void NEBDefaultListControlTheme::itemDeleteGraphics(const NEBListDisplayRowPtr&, const NEBListDisplayItemPtr& item) {
    removeFrom(listClipOf(item->themeData), item->displayObject);
    item->themeData = Value(nullptr);
}

// ---- header cells ----

void NEBDefaultListControlTheme::columnInitGraphics(const NEBListColumnInfoPtr& info) {
    std::shared_ptr<NEBObject> owner = info->bar.lock();
    // A header record without a living bar is reported under its column's list instead.
    if (!owner && info->column) owner = info->column->get_listControl();
    auto clip = themeclips::load(
        "listControlBar", {"backH", "backS", "backSH", "sort", "sort.ascending", "sort.descending", "title", "image"},
        clipOwner(owner));
    auto theme = fontTheme();
    // Header titles have one field for all states, so they take the hilite alpha throughout, at
    // size 9 where cells use 10.
    if (auto title = listText(clip, "title"); theme && title)
        theme->setStandardFont(*title, 9, textAlpha(*theme, "hilite"));
    info->themeData = listClipData(clip);
    info->displayObject->addChild(clip);
}

void NEBDefaultListControlTheme::columnRefreshGraphics(const NEBListColumnInfoPtr& info, const std::string&) {
    auto clip = listClipOf(info->themeData);
    const auto& column = info->column;
    if (!clip || !column) return;
    auto control = column->get_listControl();
    const bool isSort = control && info->idx == control->get_sortColumnIdx();
    auto backH = listPart(clip, "backH");
    auto backS = listPart(clip, "backS");
    auto backSH = listPart(clip, "backSH");
    auto sort = listPart(clip, "sort");
    // Exactly one of the three backgrounds shows: backSH for a hilited header, sorted or not,
    // otherwise backS for the sort column and backH for the rest.
    backH->setVisible(!isSort && !info->hilited);
    backS->setVisible(isSort && !info->hilited);
    backSH->setVisible(info->hilited);
    sort->setVisible(isSort);
    if (isSort) {
        listPart(sort, "descending")->setVisible(column->get_sortDesc());
        listPart(sort, "ascending")->setVisible(!column->get_sortDesc());
    }
    const double width = column->get_width();
    for (const auto& back : {backH, backS, backSH}) back->setWidth(width);
    // The sort mark starts 10 before the right edge, at x 90 in a column 100 wide.
    sort->setX(width - 10);
    auto title = listText(clip, "title");
    // Hidden first and shown again only for text types, so image, check-box and radio headers have
    // no title.
    title->setVisible(false);
    const double indent = column->get_folderColumn() ? kFolderIndent : 0;
    const std::string& type = column->get_type();
    if (isTextType(type)) {
        title->setVisible(true);
        // Upper-casing comes before the truncation because it changes the text's width. Starting
        // from the column's title each time also restores what an earlier truncation cut off.
        title->setText(aeris::toLocaleUpperCase(column->get_title()));
        alignText(*title, column->get_hAlign());
    }
    auto image = column->get_image();
    if (image && image->get_displayObject() &&
        (type == NEBListControlColumn::TYPE_IMAGE || type == NEBListControlColumn::TYPE_IMAGETEXT)) {
        auto imageBox = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(listPart(clip, "image"));
        imageBox->addChild(image->get_displayObject());
        imageBox->setVisible(true);
        const double x = imageX(*column, indent, imageBox->width());
        if (!std::isnan(x)) imageBox->setX(std::floor(x));
        // Adding 0.5 before rounding down rounds halves up, unlike in the cells: a background 20
        // high and an image 15 high give 3, not 2.
        imageBox->setY(std::floor((backH->height() - imageBox->height()) / 2 + 0.5));
    }
    // The image of a header without text is already in place here; what follows concerns the title
    // only.
    if (!isTextType(type)) return;
    placeTitle(*title, *column, indent);
    ListTitleText truncated(*title);
    // Needs the width that placeTitle has just set.
    NEBCoreUtils::truncateText(truncated, title->width());
}

void NEBDefaultListControlTheme::columnDeleteGraphics(const NEBListColumnInfoPtr& info) {
    removeFrom(listClipOf(info->themeData), info->displayObject);
    info->themeData = Value(nullptr);
}

// ---- header bar background ----

void NEBDefaultListControlTheme::barInitGraphics(const BarPtr& bar) {
    auto clip = themeclips::load("listControlBarBack", {}, clipOwner(bar));
    bar->set_themeData(listClipData(clip));
    // Placed at index 0 so that it lies behind the bar's other children, such as header cells
    // added earlier.
    bar->get_drawContainer()->addChildAt(clip, 0);
}

void NEBDefaultListControlTheme::barRefreshGraphics(const BarPtr& bar, const std::string&) {
    if (auto clip = listClipOf(bar->get_themeData())) {
        clip->setWidth(bar->get_width());
        clip->setHeight(bar->get_height());
    }
}

// Clearing the theme data makes a later refresh do nothing until the bar is initialised again.
void NEBDefaultListControlTheme::barDeleteGraphics(const BarPtr& bar) {
    removeFrom(listClipOf(bar->get_themeData()), bar->get_drawContainer());
    bar->set_themeData(Value(nullptr));
}

}  // namespace neb
