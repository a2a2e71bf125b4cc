/*
 * Draws and runs three sheets over the stage: a mail composer, a print dialog and an application
 * chooser, on a base that owns the window, the header buttons and the drawing helpers. Painting
 * and input work on shared state under mutex_; a decision sets busy_ and is posted by onMain() to
 * the main thread, where the callbacks run. Mail and print callbacks report through answered(),
 * which closes the sheet or shows the error. The same layout functions serve painting, hit testing
 * and the report of shown sheets. Each present() hook keeps at most one sheet in a slot that
 * close() empties.
 */
#include "extension/native/sheets/ServiceSheets.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/text/FontLibrary.h"

namespace extension::native {

namespace {

// Lengths in points; the layouts multiply them by the scale.
constexpr double kSheetMargin = 8;
constexpr double kSheetHeader = 44;
constexpr double kSheetButtonWidth = 96;
constexpr double kSheetInset = 12;
constexpr double kSheetRow = 36;
constexpr double kSheetListRow = 40;
constexpr std::uint32_t kErrorColour = 0xC62828;

std::function<SheetLook()>& lookSlot() {
    static std::function<SheetLook()> look;
    return look;
}

// Splits 0xRRGGBB into Cairo's 0 to 1 range: 0xC62828 gives about 0.78, 0.16, 0.16.
void setColour(cairo_t* cr, std::uint32_t rgb, double alpha = 1) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

// Leaves only a path; the caller fills or strokes it. Cairo joins the four corner arcs with
// straight lines. The radius is capped at half the shorter side, so a box 10 high asked for 12
// gets 5 and the arcs do not overlap.
void roundedBox(cairo_t* cr, const SheetRect& r, double radius) {
    const double x = r.x, y = r.y, w = r.width, h = r.height, k = std::min(radius, std::min(w, h) / 2);
    cairo_new_path(cr);
    cairo_arc(cr, x + w - k, y + k, k, -M_PI / 2, 0);
    cairo_arc(cr, x + w - k, y + h - k, k, 0, M_PI / 2);
    cairo_arc(cr, x + k, y + h - k, k, M_PI / 2, M_PI);
    cairo_arc(cr, x + k, y + k, k, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Shrinks a box on both sides. A box too small for it ends with zero size, which drawText() skips.
SheetRect inset(const SheetRect& r, double dx, double dy) {
    return {r.x + dx, r.y + dy, std::max(0.0, r.width - 2 * dx), std::max(0.0, r.height - 2 * dy)};
}

// Takes the last UTF-8 character off the end, as BackSpace does.
void dropLastCharacter(std::string& text) {
    if (text.empty()) return;
    // UTF-8 continuation bytes have the form 10xxxxxx, so the search walks back to the lead byte.
    // For the two-byte character C3 A9 it stops at C3 and both bytes go; erasing one byte would
    // leave broken text.
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    text.erase(at);
}

// The sheets' faces by family, made once and kept for the process (a face let go leaves
// fontconfig's pattern of it behind).
cairo_font_face_t* sheetFace(const std::string& family) {
    // Each sheet draws on its own thread, so two of them may ask for a face at the same time.
    static std::mutex mutex;
    static std::map<std::string, cairo_font_face_t*> faces;
    std::lock_guard lock(mutex);
    auto& face = faces[family];
    if (!face) face = cairo_toy_font_face_create(family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // The map keeps ownership, so callers must not destroy the face they get.
    return face;
}

// The text cut at a character boundary to fit `width`, with "..." when cut.
template <class Width>
std::string fitted(const std::string& text, double width, const Width& widthOf) {
    // Removes one character at a time until the text and its dots fit. When not even one character
    // fits, the dots are returned alone, even if they are wider than the box.
    if (widthOf(text) <= width) return text;
    std::string cut = text;
    while (!cut.empty() && widthOf(cut + "...") > width) dropLastCharacter(cut);
    return cut + "...";
}

// Paragraphs broken into lines of at most `width`, between words where a word fits.
template <class Width>
std::vector<std::string> wrappedLines(const std::string& text, double width, const Width& widthOf) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The comparison includes the end of the text, so an empty text and a trailing newline each
    // give a last empty line: "a\n" becomes "a" and "". This lets the caret show on a fresh line.
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        std::string line;
        for (std::size_t at = start; at < end;) {
            const auto space = std::min(text.find(' ', at), end);
            // Two spaces in a row give an empty word, so joining keeps the extra space inside a
            // line, while spaces at the start of a line disappear.
            const std::string word = text.substr(at, space - at);
            const std::string joined = line.empty() ? word : line + " " + word;
            // The first word of a line is accepted whatever its width; otherwise an overlong word
            // would push out an empty line before it.
            if (line.empty() || widthOf(joined) <= width) {
                line = joined;
            } else {
                lines.push_back(line);
                line = word;
            }
            at = space + 1;
        }
        lines.push_back(fitted(line, width, widthOf));
        start = end + 1;
    }
    return lines;
}

// The sheets opened, for the screen walk; those gone or closed are passed over.
struct OpenSheets {
    std::mutex mutex;
    std::vector<std::weak_ptr<ServiceSheet>> sheets;
};
OpenSheets& openSheets() {
    static OpenSheets s;
    return s;
}

}  // namespace

void setSheetLook(std::function<SheetLook()> look) { lookSlot() = std::move(look); }
// present() asks for the look each time it opens a sheet, and the sheet keeps that copy until it
// closes. Without a hook the defaults apply.
SheetLook sheetLook() { return lookSlot() ? lookSlot()() : SheetLook{}; }

// ---- layouts ----

ServiceSheetLayout ServiceSheetLayout::of(int width, int height, double scale, double wantWidth, double wantHeight) {
    // A 560 x 440 request in a 1000 x 800 window at scale 1 puts the panel at (220, 180) and the
    // content at (232, 230), 536 wide and 378 high.
    ServiceSheetLayout l;
    const double s = scale > 0 ? scale : 1, margin = kSheetMargin * s;
    l.scale = s;
    const double w = std::min(std::max(1.0, width - 2 * margin), wantWidth * s);
    const double h = std::min(std::max(1.0, height - 2 * margin), wantHeight * s);
    // Rounded down to whole pixels so that the panel's edges are drawn sharp.
    l.panel = {std::floor((width - w) / 2), std::floor((height - h) / 2), std::floor(w), std::floor(h)};
    l.header = {l.panel.x, l.panel.y, l.panel.width, kSheetHeader * s};
    // At most a third of the panel each, so the two buttons leave room for the title: a panel 240
    // wide gets buttons of 80.
    const double button = std::min(kSheetButtonWidth * s, l.panel.width / 3);
    const double pad = 6 * s;
    l.cancel = {l.panel.x + pad, l.panel.y + pad, button, l.header.height - 2 * pad};
    l.action = {l.panel.x + l.panel.width - pad - button, l.panel.y + pad, button, l.header.height - 2 * pad};
    // Half an inset above the content and a whole one below it, which is where the 1.5 in the
    // height comes from.
    l.content = {l.panel.x + kSheetInset * s, l.panel.y + l.header.height + kSheetInset * s / 2, l.panel.width - 2 * kSheetInset * s,
                 std::max(0.0, l.panel.height - l.header.height - 1.5 * kSheetInset * s)};
    return l;
}

// Only rows that fit whole are returned. In an area 100 high with rows of 40 there are two, as a
// third would end at 120. The half pixel of slack keeps a last row that fits exactly from being
// lost to rounding.
std::vector<SheetRect> ServiceSheetLayout::rows(const SheetRect& area, double rowHeight, double scale,
                                                std::size_t count) {
    std::vector<SheetRect> out;
    const double h = rowHeight * (scale > 0 ? scale : 1);
    for (std::size_t i = 0; i < count && (double(i) + 1) * h <= area.height + 0.5; ++i)
        out.push_back({area.x, area.y + double(i) * h, area.width, h});
    return out;
}

MailSheetLayout MailSheetLayout::of(int width, int height, double scale) {
    MailSheetLayout l;
    l.sheet = ServiceSheetLayout::of(width, height, scale, 560, 440);
    const double s = l.sheet.scale;
    const SheetRect& c = l.sheet.content;
    // Rows shrink on a short stage so the message keeps room of its own.
    const double row = std::min(kSheetRow * s, c.height / 6);
    l.to = {c.x, c.y, c.width, row};
    l.subject = {c.x, c.y + row + 6 * s, c.width, row};
    // The message and attachment lines are placed upwards from the bottom, and the body takes what
    // is left. With content from y 230 to 608 at scale 1, the message starts at 584, the
    // attachments at 558 and the body at 314, 240 high.
    const double bottom = c.y + c.height;
    l.message = {c.x, bottom - 24 * s, c.width, 24 * s};
    l.attachments = {c.x, l.message.y - 26 * s, c.width, 24 * s};
    const double bodyTop = l.subject.y + row + 6 * s;
    l.body = {c.x, bodyTop, c.width, std::max(0.0, l.attachments.y - 4 * s - bodyTop)};
    return l;
}

// paper_ and PrintSheetLayout::paper index this list by position, and the loops over it run to 3.
// A change in the number of entries must be made in all of those places.
const std::vector<PaperChoice>& paperChoices() {
    static const std::vector<PaperChoice> papers = {
        {"Printer's", ""}, {"A4", "iso_a4_210x297mm"}, {"Letter", "na_letter_8.5x11in"}};
    return papers;
}

PrintSheetLayout PrintSheetLayout::of(int width, int height, double scale) {
    PrintSheetLayout l;
    l.sheet = ServiceSheetLayout::of(width, height, scale, 440, 400);
    const double s = l.sheet.scale;
    const SheetRect& c = l.sheet.content;
    // Placed from the bottom up, with the printers taking the rest. In a 1000 x 800 window at
    // scale 1 the message is at y 564, the papers at 522 and the copies at 480, which leaves the
    // list 224 pixels or five whole rows.
    const double bottom = c.y + c.height;
    l.message = {c.x, bottom - 24 * s, c.width, 24 * s};
    const double paperY = l.message.y - (kSheetRow + 6) * s, copiesY = paperY - (kSheetRow + 6) * s;
    const double label = std::min(90 * s, c.width / 4), step = kSheetRow * s;
    l.fewer = {c.x + label, copiesY, step, kSheetRow * s};
    l.copies = {l.fewer.x + step, copiesY, 56 * s, kSheetRow * s};
    l.more = {l.copies.x + l.copies.width, copiesY, step, kSheetRow * s};
    const double paperWidth = (c.width - label) / 3;
    for (int i = 0; i < 3; ++i) l.paper[i] = {c.x + label + i * paperWidth, paperY, paperWidth - 4 * s, kSheetRow * s};
    // At least one row high even when the rows below leave less, so a printer can still be shown
    // and chosen.
    l.printers = {c.x, c.y, c.width, std::max(kSheetListRow * s, copiesY - 6 * s - c.y)};
    return l;
}

OpenInSheetLayout OpenInSheetLayout::of(int width, int height, double scale) {
    OpenInSheetLayout l;
    l.sheet = ServiceSheetLayout::of(width, height, scale, 400, 360);
    const double s = l.sheet.scale;
    const SheetRect& c = l.sheet.content;
    l.message = {c.x, c.y + c.height - 24 * s, c.width, 24 * s};
    // In a 1000 x 800 window at scale 1 this comes to 270 pixels, six whole rows of 40.
    l.applications = {c.x, c.y, c.width, std::max(kSheetListRow * s, l.message.y - 4 * s - c.y)};
    return l;
}

// ---- the common sheet ----

ServiceSheet::ServiceSheet(std::string title, std::string action, const SpinnerHost& host, SheetLook look)
    : scale_(host.contentScale > 0 ? host.contentScale : 1),
      look_(std::move(look)),
      title_(std::move(title)),
      action_(std::move(action)),
      background_(host.picture),
      backgroundWidth_(host.width),
      loop_(aeris::MainLoop::instance()) {
    // Fontconfig set up as the application's text has it (its registered faces, no
    // rescans), here on the main thread before a sheet's thread draws with it.
    aeris::FontLibrary::instance();
}

// Takes the window down without calling dropped_; telling the owner is left to close(). After a
// close() there is no window here any more.
ServiceSheet::~ServiceSheet() {
    std::unique_ptr<SheetWindow> window;
    {
        std::lock_guard lock(mutex_);
        window = std::move(window_);
    }
}

// Kept apart from the constructor because weak_from_this() and the subclass's virtual methods work
// only once the object is complete and owned by a shared_ptr. On false the sheet was never listed
// and show() lets it go.
bool ServiceSheet::open(const SpinnerHost& host) {
    auto window = SheetWindow::open(host.x11Display, host.x11Window, *this);
    if (!window) return false;
    {
        // The sheet's thread may already be painting under this mutex when the pointer is stored.
        std::lock_guard lock(mutex_);
        window_ = std::move(window);
    }
    std::lock_guard lock(openSheets().mutex);
    auto& sheets = openSheets().sheets;
    std::erase_if(sheets, [](const auto& s) { return s.expired(); });
    sheets.push_back(weak_from_this());
    return true;
}

std::vector<ShownSheet> ServiceSheet::shownSheets() {
    // Strong pointers are collected first so that the list's lock is free before any sheet's mutex
    // is taken. They also keep each sheet alive while it is read.
    std::vector<std::shared_ptr<ServiceSheet>> up;
    {
        std::lock_guard lock(openSheets().mutex);
        for (const auto& weak : openSheets().sheets)
            if (auto sheet = weak.lock()) up.push_back(std::move(sheet));
    }
    std::vector<ShownSheet> out;
    for (const auto& sheet : up) {
        std::lock_guard lock(sheet->mutex_);
        if (sheet->closed_ || !sheet->window_) continue;
        // Its size when made until it first paints.
        const int w = sheet->width_ > 0 ? sheet->width_ : sheet->window_->width();
        const int h = sheet->height_ > 0 ? sheet->height_ : sheet->window_->height();
        const auto l = sheet->layout(w, h);
        ShownSheet shown{sheet.get(), sheet->kind(), l.panel, {{"Cancel", l.cancel}}, sheet->shownRowsLocked(w, h)};
        // A sheet without an action, such as the open-in one, reports Cancel alone.
        if (!sheet->action_.empty()) shown.buttons.push_back({sheet->action_, l.action});
        out.push_back(std::move(shown));
    }
    return out;
}

// Only the first call does anything. The window and the hook are moved to locals under the lock
// and used after it.
void ServiceSheet::close() {
    std::unique_ptr<SheetWindow> window;
    std::function<void()> dropped;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        window = std::move(window_);
        dropped = std::move(dropped_);
    }
    window.reset();  // joins the sheet's thread: outside the lock, which its paint takes
    // Comes last because it may release the owner's pointer to this sheet, so no member is touched
    // after it. Running the local copy also means the function does not live inside the object it
    // may be freeing.
    if (dropped) dropped();
}

// Runs the task on the main loop with a sheet that is alive and not closed; otherwise the task is
// dropped. Callers therefore need not capture the sheet.
void ServiceSheet::onMain(std::function<void(ServiceSheet&)> task) {
    std::weak_ptr<ServiceSheet> weak = weak_from_this();
    aeris::PostSignal::post(loop_, [weak, task = std::move(task)] {
        const auto sheet = weak.lock();
        if (!sheet) return;
        {
            std::lock_guard lock(sheet->mutex_);
            if (sheet->closed_) return;
        }
        // The mutex is free again here, because the tasks call close() and setMessage(), which
        // take it themselves.
        task(*sheet);
    });
}

void ServiceSheet::redraw() {
    // Callers may hold the mutex; the window's redraw only signals its thread.
    if (window_) window_->redraw();
}

// Takes the mutex, so code that already holds it must let go first, as answered() does.
void ServiceSheet::setMessage(std::string message, bool error) {
    std::lock_guard lock(mutex_);
    message_ = std::move(message);
    messageIsError_ = error;
    redraw();
}

std::string ServiceSheet::message() {
    std::lock_guard lock(mutex_);
    return message_;
}

void ServiceSheet::setDropped(std::function<void()> dropped) {
    std::lock_guard lock(mutex_);
    dropped_ = std::move(dropped);
}

// An empty error means success and closes the sheet. Otherwise busy_ is cleared, so the buttons
// work again and the user can retry with everything still filled in.
void ServiceSheet::answered(const std::string& error) {
    if (error.empty()) return close();
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    setMessage(error, true);
}

// Acts as a tap on the middle of Cancel, so Escape follows each sheet's own cancel path and is
// ignored while busy. The lock ends before tap(), which takes it again.
void ServiceSheet::escape() {
    SheetRect cancel;
    {
        std::lock_guard lock(mutex_);
        cancel = layout(width_, height_).cancel;
    }
    tap(int(cancel.x + cancel.width / 2), int(cancel.y + cancel.height / 2));
}

// Returns 1 for Cancel, 2 for the action and 0 for neither. A busy sheet gives 0 for both, which
// is what stops a second press. The caller must hold the mutex.
int ServiceSheet::headerButtonAt(int x, int y) {
    const auto l = layout(width_, height_);
    if (l.cancel.contains(x, y)) return busy_ ? 0 : 1;
    if (!action_.empty() && l.action.contains(x, y)) return busy_ || !actionEnabled() ? 0 : 2;
    return 0;
}

std::uint32_t ServiceSheet::textColour() const { return look_.dark ? 0xEEEEEE : 0x202024; }
std::uint32_t ServiceSheet::quietColour() const { return look_.dark ? 0x9A9AA0 : 0x6A6A72; }

// Size is in points. Without wrap only the text up to the first newline is drawn, cut with dots to
// fit; with wrap the lines run down until they leave the box. The clip trims whatever still sticks
// out.
void ServiceSheet::drawText(cairo_t* cr, const std::string& text, const SheetRect& box, double size,
                            std::uint32_t colour, bool centred, bool wrap) {
    if (text.empty() || box.width <= 0 || box.height <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    cairo_set_font_face(cr, sheetFace(look_.font));
    cairo_set_font_size(cr, size * scale_);
    setColour(cr, colour);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // Measures the advance rather than the inked width, so that spaces count too.
    auto widthOf = [&](const std::string& t) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, t.c_str(), &e);
        return e.x_advance;
    };
    std::vector<std::string> lines;
    if (wrap) {
        for (const auto& paragraph : wrappedLines(text, box.width, widthOf)) lines.push_back(paragraph);
    } else {
        lines.push_back(fitted(text.substr(0, text.find('\n')), box.width, widthOf));
    }
    const double lineHeight = font.height;
    // Cairo places text by its baseline. In a box 36 high with ascent 15 and descent 5, the
    // 20-pixel line starts 8 down and its baseline is at 23.
    double y = wrap ? box.y + font.ascent : box.y + (box.height - (font.ascent + font.descent)) / 2 + font.ascent;
    for (const auto& line : lines) {
        if (y - font.ascent > box.y + box.height) break;
        const double x = centred ? box.x + (box.width - widthOf(line)) / 2 : box.x;
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, line.c_str());
        y += lineHeight;
    }
    cairo_restore(cr);
}

void ServiceSheet::drawButton(cairo_t* cr, const SheetRect& box, const std::string& label, bool filled, bool enabled) {
    const double line = 1.5 * scale_;
    // An outline inside the box, so the button is as wide as its filled neighbour.
    roundedBox(cr, filled ? box : inset(box, line / 2, line / 2), 6 * scale_);
    const double alpha = enabled ? 1 : 0.4;
    if (filled) {
        setColour(cr, look_.hilite, alpha);
        cairo_fill(cr);
    } else {
        setColour(cr, look_.hilite, alpha);
        cairo_set_line_width(cr, line);
        cairo_stroke(cr);
    }
    drawText(cr, label, inset(box, 4 * scale_, 0), look_.fontSize, filled ? 0xFFFFFF : look_.hilite, true);
}

void ServiceSheet::drawField(cairo_t* cr, const SheetRect& box, bool focused) {
    roundedBox(cr, box, 4 * scale_);
    setColour(cr, look_.dark ? 0x1C1C1E : 0xFFFFFF);
    // Keeps the path, so the border below is stroked along the same shape.
    cairo_fill_preserve(cr);
    setColour(cr, focused ? look_.hilite : (look_.dark ? 0x56565C : 0xB4B4BC));
    cairo_set_line_width(cr, (focused ? 2 : 1) * scale_);
    cairo_stroke(cr);
}

void ServiceSheet::paint(cairo_t* cr, int width, int height) {
    // Held for the whole frame. paintContent() and what it calls must use the Locked readers,
    // since message() would try to take the mutex again.
    std::lock_guard lock(mutex_);
    // Taps, scrolling and Escape lay out with the size last painted.
    width_ = width;
    height_ = height;
    setColour(cr, 0x333333);
    cairo_paint(cr);
    // The picture's height comes from its word count; with no width or no words only the plain
    // backdrop is drawn.
    const int bh = backgroundWidth_ > 0 ? int(background_.size() / std::size_t(backgroundWidth_)) : 0;
    if (bh > 0) {
        cairo_surface_t* under =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(background_.data()),
                                                CAIRO_FORMAT_ARGB32, backgroundWidth_, bh, backgroundWidth_ * 4);
        cairo_set_source_surface(cr, under, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(under);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_paint(cr);

    const auto l = layout(width, height);
    cairo_rectangle(cr, l.panel.x, l.panel.y, l.panel.width, l.panel.height);
    setColour(cr, look_.dark ? 0x2C2C2E : 0xF4F4F6);
    cairo_fill(cr);
    cairo_rectangle(cr, l.header.x, l.header.y, l.header.width, l.header.height);
    setColour(cr, look_.dark ? 0x3A3A3E : 0xE2E2E8);
    cairo_fill(cr);
    // The title is centred between the buttons. Without an action the right edge mirrors the left:
    // in a header 400 wide at scale 1, 106 is kept free on each side and the title gets 188.
    const double titleLeft = l.cancel.x + l.cancel.width + 4 * scale_;
    const double titleRight =
        action_.empty() ? l.header.x + l.header.width - (titleLeft - l.header.x) : l.action.x - 4 * scale_;
    drawText(cr, title_, {titleLeft, l.header.y, std::max(0.0, titleRight - titleLeft), l.header.height},
             look_.fontSize + 1, textColour(), true);
    drawButton(cr, l.cancel, "Cancel", false, !busy_);
    if (!action_.empty()) drawButton(cr, l.action, action_, true, !busy_ && actionEnabled());
    paintContent(cr, l);
}

// ---- the mail composer ----

MailComposerSheet::MailComposerSheet(const SpinnerHost& host, const SheetLook& look, const ComposedMail& draft,
                                     std::vector<std::string> names, MailComposer::Send send,
                                     std::function<void()> cancel)
    : ServiceSheet("New Message", "Send", host, look),
      names_(std::move(names)),
      send_(std::move(send)),
      cancel_(std::move(cancel)) {
    // Recipients are joined into one line of text, which recipients() splits again when Send is
    // pressed.
    for (const auto& to : draft.to) fields_[0] += (fields_[0].empty() ? "" : ", ") + to;
    fields_[1] = draft.subject;
    fields_[2] = draft.body;
}

std::shared_ptr<MailComposerSheet> MailComposerSheet::show(const SpinnerHost& host, const SheetLook& look,
                                                           const ComposedMail& draft, std::vector<std::string> names,
                                                           MailComposer::Send send, std::function<void()> cancel) {
    std::shared_ptr<MailComposerSheet> sheet(
        new MailComposerSheet(host, look, draft, std::move(names), std::move(send), std::move(cancel)));
    // On null the sheet is gone and neither callback has been called.
    return sheet->open(host) ? sheet : nullptr;
}

std::vector<std::string> MailComposerSheet::recipients(const std::string& typed) {
    std::vector<std::string> out;
    std::string word;
    // The added comma ends the last word, so no extra step is needed after the loop. "one, two;"
    // gives "one" and "two", since empty words between separators are skipped. The form of an
    // address is not checked.
    for (char c : typed + ",") {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

void MailComposerSheet::paintContent(cairo_t* cr, const ServiceSheetLayout&) {
    const auto l = MailSheetLayout::of(width_, height_, scale_);
    // At most a quarter of the row on a narrow sheet. shownRowsLocked() works out the same width,
    // and the two must stay equal for the reported fields to match the drawn ones.
    const double label = std::min(72 * scale_, l.to.width / 4);
    const char* labels[] = {"To:", "Subject:"};
    const SheetRect* rows[] = {&l.to, &l.subject};
    for (int i = 0; i < 2; ++i) {
        const SheetRect& r = *rows[i];
        drawText(cr, labels[i], {r.x, r.y, label, r.height}, look_.fontSize, quietColour());
        const SheetRect field{r.x + label, r.y, r.width - label, r.height};
        drawField(cr, field, focus_ == i);
        std::string shown = fields_[i];
        // The bar stands for the caret. It is appended at the end because key() edits only there.
        drawText(cr, shown + (focus_ == i ? "|" : ""), inset(field, 8 * scale_, 0), look_.fontSize, textColour());
    }
    drawField(cr, l.body, focus_ == 2);
    drawText(cr, fields_[2] + (focus_ == 2 ? "|" : ""), inset(l.body, 8 * scale_, 6 * scale_), look_.fontSize,
             textColour(), false, true);
    std::string attached;
    for (const auto& name : names_) attached += (attached.empty() ? "" : ", ") + name;
    drawText(cr, names_.empty() ? "No attachments" : "Attached: " + attached, l.attachments, look_.fontSize - 1,
             quietColour());
    // While sending, this takes the place of the stored message, which stays as it was.
    const std::string shownMessage = busy_ ? "Sending..." : messageLocked();
    drawText(cr, shownMessage, l.message, look_.fontSize - 1,
             busy_ || !messageIsErrorLocked() ? quietColour() : kErrorColour);
}

// Uses the size it is given, not width_ and height_, because the report may come before the first
// paint has set them.
std::vector<ShownSheet::Part> MailComposerSheet::shownRowsLocked(int width, int height) const {
    const auto l = MailSheetLayout::of(width, height, scale_);
    const double label = std::min(72 * scale_, l.to.width / 4);
    return {{"To", {l.to.x + label, l.to.y, l.to.width - label, l.to.height}},
            {"Subject", {l.subject.x + label, l.subject.y, l.subject.width - label, l.subject.height}},
            {"Message", l.body}};
}

void MailComposerSheet::tap(int x, int y) {
    std::unique_lock lock(mutex_);
    const int button = headerButtonAt(x, y);
    if (button == 1) {
        // Set before the lock is released, so a second tap that arrives before the main thread
        // gets to the task finds the button dead.
        busy_ = true;
        lock.unlock();
        return onMain([](ServiceSheet& self) {
            auto& sheet = static_cast<MailComposerSheet&>(self);
            // Moved out before it is called, so the cancel callback runs at most once; the sheet
            // is still up while it runs.
            if (auto cancel = std::move(sheet.cancel_)) cancel();
            sheet.close();
        });
    }
    if (button == 2) {
        // pressSend() takes the same mutex.
        lock.unlock();
        return pressSend();
    }
    const auto l = MailSheetLayout::of(width_, height_, scale_);
    const SheetRect* fields[] = {&l.to, &l.subject, &l.body};
    // The rectangles span the whole row, so a tap on a label focuses its field too.
    for (int i = 0; i < 3; ++i)
        if (fields[i]->contains(x, y) && focus_ != i) {
            focus_ = i;
            redraw();
        }
}

void MailComposerSheet::key(const std::string& text, unsigned long keysym) {
    constexpr unsigned long kBackSpace = 0xFF08, kTab = 0xFF09, kReturn = 0xFF0D, kEnter = 0xFF8D;
    std::lock_guard lock(mutex_);
    if (busy_) return;
    std::string& field = fields_[focus_];
    // The editing keys are tested before the text, so any text that arrives with them is not typed
    // into the field.
    if (keysym == kBackSpace) {
        dropLastCharacter(field);
    } else if (keysym == kTab) {
        // Goes from To to Subject to the body and back to To. Return also moves on from the first
        // two, but in the body it adds a newline.
        focus_ = (focus_ + 1) % 3;
    } else if (keysym == kReturn || keysym == kEnter) {
        if (focus_ == 2)
            field += '\n';
        else
            focus_ += 1;
    } else if (!text.empty()) {
        field += text;
    } else {
        // A key that gives no text, such as a modifier alone, changes nothing and needs no redraw.
        return;
    }
    redraw();
}

void MailComposerSheet::pressSend() {
    // The fields are copied under the lock, so the main thread works on what was there at the
    // press.
    ComposedMail mail;
    {
        std::lock_guard lock(mutex_);
        mail.to = recipients(fields_[0]);
        mail.subject = fields_[1];
        mail.body = fields_[2];
        busy_ = true;
        redraw();
    }
    onMain([mail](ServiceSheet& self) {
        auto& sheet = static_cast<MailComposerSheet&>(self);
        // Sending may end after the sheet is gone, so the reply holds it weakly and is then
        // ignored. send_ is called in place, not moved out, so it is still there for a retry after
        // an error.
        std::weak_ptr<ServiceSheet> weak = sheet.weak_from_this();
        sheet.send_(mail, [weak](const std::string& error) {
            if (const auto up = weak.lock()) up->answered(error);
        });
    });
}

// ---- lists ----

namespace {

// Rows of a list with the first shown row `first`; the index under a point or -1.
long rowAt(const SheetRect& list, double scale, std::size_t first, std::size_t count, double x, double y) {
    if (!list.contains(x, y)) return -1;
    // At scale 1, a point 85 below the list's top is in shown row 2; with first at 2 that is entry
    // 4.
    const auto index = std::size_t((y - list.y) / (kSheetListRow * scale)) + first;
    return index < count ? long(index) : -1;
}

std::size_t scrolled(std::size_t first, int steps, std::size_t count, const SheetRect& list, double scale) {
    // A list 224 high shows five rows of 40, so eight entries can start at entry 3 at most and a
    // list that fits stays at 0. The sum is done in signed numbers so that scrolling up past the
    // top does not wrap round.
    const auto shown = std::max<std::size_t>(1, std::size_t(list.height / (kSheetListRow * scale)));
    const long last = long(count > shown ? count - shown : 0);
    return std::size_t(std::clamp(long(first) + steps, 0L, last));
}

// A printer's row: its description with its name, or its name alone.
std::string printerTitle(const PrintDestination& d) {
    return d.description.empty() || d.description == d.name ? d.name : d.description + " (" + d.name + ")";
}

}  // namespace

// ---- the print sheet ----

PrintSheetWindow::PrintSheetWindow(const SpinnerHost& host, const SheetLook& look,
                                   std::vector<PrintDestination> destinations, PrintSheet::Chosen chosen)
    : ServiceSheet("Print", "Print", host, look), destinations_(std::move(destinations)), chosen_(std::move(chosen)) {
    // The first printer marked as default is preselected; with none marked, printer_ keeps its
    // initial value.
    for (std::size_t i = 0; i < destinations_.size(); ++i)
        if (destinations_[i].isDefault) {
            printer_ = i;
            break;
        }
}

std::shared_ptr<PrintSheetWindow> PrintSheetWindow::show(const SpinnerHost& host, const SheetLook& look,
                                                         std::vector<PrintDestination> destinations,
                                                         PrintSheet::Chosen chosen) {
    std::shared_ptr<PrintSheetWindow> sheet(
        new PrintSheetWindow(host, look, std::move(destinations), std::move(chosen)));
    return sheet->open(host) ? sheet : nullptr;
}

void PrintSheetWindow::paintContent(cairo_t* cr, const ServiceSheetLayout&) {
    const auto l = PrintSheetLayout::of(width_, height_, scale_);
    // scrolled() keeps firstRow_ inside the list, which this unsigned subtraction relies on: below
    // zero it would wrap to a huge count.
    const auto rows = ServiceSheetLayout::rows(l.printers, kSheetListRow, scale_, destinations_.size() - firstRow_);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& d = destinations_[firstRow_ + i];
        const bool chosen = firstRow_ + i == printer_;
        const SheetRect box = inset(rows[i], 0, 2 * scale_);
        roundedBox(cr, box, 4 * scale_);
        setColour(cr, chosen ? look_.hilite : (look_.dark ? 0x1C1C1E : 0xFFFFFF), chosen ? 0.25 : 1);
        cairo_fill(cr);
        drawText(cr, printerTitle(d), inset(box, 10 * scale_, 0), look_.fontSize, textColour());
    }
    // The labels share the space left of the minus button, so they line up with the printer list.
    const double labelWidth = l.fewer.x - l.printers.x;
    drawText(cr, "Copies", {l.printers.x, l.fewer.y, labelWidth, l.fewer.height}, look_.fontSize, quietColour());
    // Greyed at 1, and the plus at 99, the same limits that tap() applies.
    drawButton(cr, inset(l.fewer, 2 * scale_, 2 * scale_), "-", false, !busy_ && copies_ > 1);
    drawText(cr, std::to_string(copies_), l.copies, look_.fontSize + 1, textColour(), true);
    drawButton(cr, inset(l.more, 2 * scale_, 2 * scale_), "+", false, !busy_ && copies_ < 99);
    drawText(cr, "Paper", {l.printers.x, l.paper[0].y, labelWidth, l.paper[0].height}, look_.fontSize, quietColour());
    for (std::size_t i = 0; i < 3; ++i)
        drawButton(cr, inset(l.paper[i], 0, 2 * scale_), paperChoices()[i].label, i == paper_, !busy_);
    drawText(cr, busy_ ? "Printing..." : messageLocked(), l.message, look_.fontSize - 1,
             busy_ || !messageIsErrorLocked() ? quietColour() : kErrorColour);
}

std::vector<ShownSheet::Part> PrintSheetWindow::shownRowsLocked(int width, int height) const {
    const auto l = PrintSheetLayout::of(width, height, scale_);
    const auto rows = ServiceSheetLayout::rows(l.printers, kSheetListRow, scale_, destinations_.size() - firstRow_);
    std::vector<ShownSheet::Part> out;
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back({printerTitle(destinations_[firstRow_ + i]), rows[i]});
    out.push_back({"-", l.fewer});
    out.push_back({"+", l.more});
    for (std::size_t i = 0; i < 3; ++i) out.push_back({paperChoices()[i].label, l.paper[i]});
    return out;
}

void PrintSheetWindow::tap(int x, int y) {
    std::unique_lock lock(mutex_);
    const int button = headerButtonAt(x, y);
    if (button == 1) {
        // Blocks further presses until the main thread closes the sheet; chosen_ is not called on
        // this path.
        busy_ = true;
        lock.unlock();
        return onMain([](ServiceSheet& self) { self.close(); });  // no job
    }
    if (button == 2) {
        lock.unlock();
        return pressPrint();
    }
    // The choice is frozen while a job is being handed over, unlike the mail fields, where a tap
    // may still move the focus.
    if (busy_) return;
    const auto l = PrintSheetLayout::of(width_, height_, scale_);
    // The row is an index into the whole list, with scrolling already added, so printer_ stays
    // right after a scroll.
    const long row = rowAt(l.printers, scale_, firstRow_, destinations_.size(), x, y);
    if (row >= 0)
        printer_ = std::size_t(row);
    else if (l.fewer.contains(x, y))
        copies_ = std::max(1, copies_ - 1);
    else if (l.more.contains(x, y))
        copies_ = std::min(99, copies_ + 1);
    for (std::size_t i = 0; i < 3; ++i)
        if (l.paper[i].contains(x, y)) paper_ = i;
    redraw();
}

void PrintSheetWindow::scroll(int steps) {
    std::lock_guard lock(mutex_);
    firstRow_ = scrolled(firstRow_, steps, destinations_.size(), PrintSheetLayout::of(width_, height_, scale_).printers,
                         scale_);
    redraw();
}

void PrintSheetWindow::pressPrint() {
    PrintChoice choice;
    {
        std::lock_guard lock(mutex_);
        // Without this, an empty list would be indexed below. It returns before busy_ is set, so
        // the sheet stays usable.
        if (destinations_.empty()) return;
        choice.printer = destinations_[printer_].name;
        choice.copies = copies_;
        choice.paper = paperChoices()[paper_].media;
        busy_ = true;
        redraw();
    }
    onMain([choice](ServiceSheet& self) {
        auto& sheet = static_cast<PrintSheetWindow&>(self);
        // The reply holds the sheet weakly, as printing may outlast it; an error brings the sheet
        // back for another try.
        std::weak_ptr<ServiceSheet> weak = sheet.weak_from_this();
        if (!sheet.chosen_) return sheet.close();
        sheet.chosen_(choice, [weak](const std::string& error) {
            if (const auto up = weak.lock()) up->answered(error);
        });
    });
}

// ---- the open-in sheet ----

OpenInSheetWindow::OpenInSheetWindow(const SpinnerHost& host, const SheetLook& look,
                                     std::vector<OpenInApplication> applications,
                                     std::function<bool(const std::string&)> chosen, std::function<void()> closed)
    : ServiceSheet("Open In", "", host, look),
      applications_(std::move(applications)),
      chosen_(std::move(chosen)),
      closed_(std::move(closed)) {}

std::shared_ptr<OpenInSheetWindow> OpenInSheetWindow::show(const SpinnerHost& host, const SheetLook& look,
                                                           std::vector<OpenInApplication> applications,
                                                           std::function<bool(const std::string&)> chosen,
                                                           std::function<void()> closed) {
    std::shared_ptr<OpenInSheetWindow> sheet(
        new OpenInSheetWindow(host, look, std::move(applications), std::move(chosen), std::move(closed)));
    return sheet->open(host) ? sheet : nullptr;
}

void OpenInSheetWindow::paintContent(cairo_t* cr, const ServiceSheetLayout&) {
    const auto l = OpenInSheetLayout::of(width_, height_, scale_);
    const auto rows = ServiceSheetLayout::rows(l.applications, kSheetListRow, scale_, applications_.size() - firstRow_);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SheetRect box = inset(rows[i], 0, 2 * scale_);
        roundedBox(cr, box, 4 * scale_);
        setColour(cr, look_.dark ? 0x1C1C1E : 0xFFFFFF);
        cairo_fill(cr);
        const auto& a = applications_[firstRow_ + i];
        drawText(cr, a.name.empty() ? a.id : a.name, inset(box, 10 * scale_, 0), look_.fontSize, textColour());
    }
    drawText(cr, messageLocked(), l.message, look_.fontSize - 1, messageIsErrorLocked() ? kErrorColour : quietColour());
}

std::vector<ShownSheet::Part> OpenInSheetWindow::shownRowsLocked(int width, int height) const {
    const auto l = OpenInSheetLayout::of(width, height, scale_);
    const auto rows = ServiceSheetLayout::rows(l.applications, kSheetListRow, scale_, applications_.size() - firstRow_);
    std::vector<ShownSheet::Part> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& a = applications_[firstRow_ + i];
        out.push_back({a.name.empty() ? a.id : a.name, inset(rows[i], 0, 2 * scale_)});
    }
    return out;
}

void OpenInSheetWindow::tap(int x, int y) {
    std::unique_lock lock(mutex_);
    // There is no action button here, so the only header result that matters is Cancel.
    if (headerButtonAt(x, y) == 1) {
        busy_ = true;
        lock.unlock();
        return onMain([](ServiceSheet& self) {
            auto& sheet = static_cast<OpenInSheetWindow&>(self);
            // This is the subclass's callback, which hides the base's flag of the same name. It is
            // moved out and called after close(), when the owner's slot is already empty and
            // another sheet could be shown.
            auto closed = std::move(sheet.closed_);
            sheet.close();
            if (closed) closed();
        });
    }
    if (busy_) return;
    const auto l = OpenInSheetLayout::of(width_, height_, scale_);
    const long row = rowAt(l.applications, scale_, firstRow_, applications_.size(), x, y);
    if (row < 0) return;
    // One tap on a row is the choice. The entry is copied before the unlock, and busy_ makes later
    // taps wait for the result.
    busy_ = true;
    const OpenInApplication app = applications_[std::size_t(row)];
    lock.unlock();
    onMain([app](ServiceSheet& self) {
        auto& sheet = static_cast<OpenInSheetWindow&>(self);
        // With no callback the choice counts as started, so the sheet simply closes.
        const bool launched = !sheet.chosen_ || sheet.chosen_(app.id);
        if (!launched) {
            // Another may still be chosen.
            {
                std::lock_guard relock(sheet.mutex_);
                // Cleared in a scope of its own, because setMessage() below takes the same mutex.
                sheet.busy_ = false;
            }
            return sheet.setMessage((app.name.empty() ? app.id : app.name) + " could not be started.", true);
        }
        auto closed = std::move(sheet.closed_);
        sheet.close();
        if (closed) closed();
    });
}

void OpenInSheetWindow::scroll(int steps) {
    std::lock_guard lock(mutex_);
    // Limited by the list's height alone, so the last page ends on the last application.
    firstRow_ = scrolled(firstRow_, steps, applications_.size(),
                         OpenInSheetLayout::of(width_, height_, scale_).applications, scale_);
    redraw();
}

// ---- the hooks ----

namespace {

// The stage a sheet can sit on: none headless or without a shell.
std::optional<SpinnerHost> sheetHost() {
    auto host = stageHost();
    if (!host || !host->x11Window) return std::nullopt;
    return host;
}

// Stores the sheet as the hook's only one and arranges for close() to clear it. The slot is
// captured by reference, so the hook that owns it must outlive the sheet.
template <class Sheet>
std::shared_ptr<ServiceSheet> keepUp(std::shared_ptr<ServiceSheet>& slot, std::shared_ptr<Sheet> sheet) {
    if (!sheet) return nullptr;
    std::weak_ptr<ServiceSheet> weak = sheet;
    sheet->setDropped([&slot, weak] {
        // Compared first, so that a sheet closing late does not clear a newer one from the slot.
        if (slot == weak.lock()) slot.reset();
    });
    slot = sheet;
    return slot;
}

}  // namespace

bool DrawnMailComposer::present(const ComposedMail& draft, const std::vector<std::string>& attachmentNames, Send send,
                                std::function<void()> cancel) {
    const auto host = sheetHost();
    // One composer at a time, and none without a stage window. The caller gets false and neither
    // callback will be called.
    if (!host || up_) return false;
    return keepUp(up_, MailComposerSheet::show(*host, sheetLook(), draft, attachmentNames, std::move(send),
                                               std::move(cancel))) != nullptr;
}

bool DrawnPrintSheet::present(const std::vector<PrintDestination>& destinations, const PrintOrigin& origin,
                              Chosen chosen) {
    const auto host = sheetHost();
    // Without a stage window the request goes to the fallback, if there is one; its answer is then
    // the result.
    if (!host) return fallback_ && fallback_->present(destinations, origin, std::move(chosen));
    // With no printers there is nothing to choose, so the sheet is refused instead of being shown
    // empty.
    if (up_ || destinations.empty()) return false;
    return keepUp(up_, PrintSheetWindow::show(*host, sheetLook(), destinations, std::move(chosen))) != nullptr;
}

bool DrawnOpenInSheet::present(const std::vector<OpenInApplication>& applications, const PrintOrigin& origin,
                               std::function<bool(const std::string& id)> chosen, std::function<void()> closed) {
    const auto host = sheetHost();
    if (!host) return fallback_ && fallback_->present(applications, origin, std::move(chosen), std::move(closed));
    // Refused in the same way while one is up or when no application is offered; the closed
    // callback is not run then.
    if (up_ || applications.empty()) return false;
    return keepUp(up_, OpenInSheetWindow::show(*host, sheetLook(), applications, std::move(chosen),
                                               std::move(closed))) != nullptr;
}

}  // namespace extension::native
