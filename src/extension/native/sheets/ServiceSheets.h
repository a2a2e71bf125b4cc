#pragma once

// The sheets the services show over the stage, drawn in the application's look: the mail
// composer (To, Subject, the message, the attachments' names; Send and Cancel), the print
// sheet (printer, copies, paper; Print and Cancel) and the open-in sheet (the applications
// that take the file; Cancel). Each is a panel centred on the dimmed stage with a header:
// Cancel on the left, the title, the action on the right. What the user decides runs on
// the main thread, posted through the loop's wake-up; the sheet closes there too.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "extension/native/MailMessage.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/sheets/PickerSheet.h"
#include "extension/native/sheets/SheetWindow.h"

namespace aeris {
class MainLoop;
}

namespace extension::native {

// The application's look as the sheets draw it: its theme's darkness, hilite colour and
// standard font (fontconfig finds the nearest face for the family).
struct SheetLook {
    bool dark = false;
    std::uint32_t hilite = 0x7780CC;  // 0xRRGGBB
    std::string font = "Sans";
    double fontSize = 14;  // points
};
// The shell fills it in from its theme; read each time a sheet comes up.
void setSheetLook(std::function<SheetLook()> look);
SheetLook sheetLook();

// A sheet's panel in a stage of width x height pixels at `scale` pixels per point: the
// wanted size, at most the stage less a margin, centred; its header 44 points high with
// Cancel and the action 96 points wide at its ends; the content below, inset.
struct ServiceSheetLayout {
    SheetRect panel, header, cancel, action, content;
    double scale = 1;
    static ServiceSheetLayout of(int width, int height, double scale, double wantWidth, double wantHeight);
    // Rows of `rowHeight` points from the top of `area`, as many as fit whole.
    static std::vector<SheetRect> rows(const SheetRect& area, double rowHeight, double scale, std::size_t count);
};

struct MailSheetLayout {
    ServiceSheetLayout sheet;
    SheetRect to, subject, attachments, message, body;
    static MailSheetLayout of(int width, int height, double scale);
};

struct PrintSheetLayout {
    ServiceSheetLayout sheet;
    SheetRect printers;  // the list of printers
    SheetRect fewer, copies, more;
    SheetRect paper[3];
    SheetRect message;
    static PrintSheetLayout of(int width, int height, double scale);
};

struct OpenInSheetLayout {
    ServiceSheetLayout sheet;
    SheetRect applications, message;
    static OpenInSheetLayout of(int width, int height, double scale);
};

// The papers the print sheet offers: the printer's own, then two media names.
struct PaperChoice {
    const char* label;
    const char* media;
};
const std::vector<PaperChoice>& paperChoices();

// What a sheet up now shows, in its window's pixels (the stage window's), for the screen
// walk: its panel, its header's buttons and what it offers to press below them, each by
// its title (the open-in and print sheets' rows, the print sheet's copies and papers, the
// composer's fields).
struct ShownSheet {
    struct Part {
        std::string title;
        SheetRect box;
    };
    const void* sheet = nullptr;  // the same while the sheet is up
    std::string kind;             // "mail", "print", "openIn"
    SheetRect panel;
    std::vector<Part> buttons;  // Cancel, then the action where there is one
    std::vector<Part> rows;
};

class ServiceSheet : public SheetWindow::Content, public std::enable_shared_from_this<ServiceSheet> {
public:
    // The sheets up now, oldest first (any thread).
    static std::vector<ShownSheet> shownSheets();
    ~ServiceSheet() override;
    // Main thread: takes the window down; `dropped` (set by the owner) follows once.
    void close();
    void paint(cairo_t* cr, int width, int height) final;
    // As a tap on Cancel.
    void escape() final;
    // The text shown under the fields (an error, "Sending..."); empty for none.
    std::string message();
    // Main thread: the answer to the action; empty closes the sheet, else it is shown and
    // the buttons work again.
    void answered(const std::string& error);
    // What close() calls once the window is down (the owner lets go of the sheet).
    void setDropped(std::function<void()> dropped);

protected:
    ServiceSheet(std::string title, std::string action, const SpinnerHost& host, SheetLook look);
    // Opens the window over the host's stage; false when it cannot.
    bool open(const SpinnerHost& host);
    virtual ServiceSheetLayout layout(int width, int height) const = 0;
    virtual const char* kind() const = 0;
    // Under the mutex: the rows of its list shown in a window of width x height, by title.
    virtual std::vector<ShownSheet::Part> shownRowsLocked(int width, int height) const {
        (void)width, (void)height;
        return {};
    }
    // Under the sheet's mutex, after the panel and header are drawn.
    virtual void paintContent(cairo_t* cr, const ServiceSheetLayout& layout) = 0;
    virtual bool actionEnabled() const { return true; }
    // Runs `task` on the main thread while the sheet is up.
    void onMain(std::function<void(ServiceSheet&)> task);
    void redraw();
    void setMessage(std::string message, bool error);
    // Under the mutex.
    const std::string& messageLocked() const { return message_; }
    bool messageIsErrorLocked() const { return messageIsError_; }
    // The sheet's thread: which header button a tap hit (0 none, 1 cancel, 2 action).
    int headerButtonAt(int x, int y);

    void drawText(cairo_t* cr, const std::string& text, const SheetRect& box, double size, std::uint32_t colour,
                  bool centred = false, bool wrap = false);
    void drawButton(cairo_t* cr, const SheetRect& box, const std::string& label, bool filled, bool enabled);
    void drawField(cairo_t* cr, const SheetRect& box, bool focused);
    std::uint32_t textColour() const;
    std::uint32_t quietColour() const;

    const double scale_;
    const SheetLook look_;
    std::mutex mutex_;
    int width_ = 0, height_ = 0;  // the window's, the sheet's thread only
    bool busy_ = false;           // an action is on its way: the buttons wait
    std::function<void()> dropped_;

private:
    const std::string title_, action_;
    std::vector<std::uint32_t> background_;
    const int backgroundWidth_;
    std::weak_ptr<aeris::MainLoop> loop_;
    std::unique_ptr<SheetWindow> window_;
    std::string message_;
    bool messageIsError_ = false;
    bool closed_ = false;
};

class MailComposerSheet final : public ServiceSheet {
public:
    static std::shared_ptr<MailComposerSheet> show(const SpinnerHost& host, const SheetLook& look,
                                                   const ComposedMail& draft, std::vector<std::string> names,
                                                   MailComposer::Send send, std::function<void()> cancel);
    void tap(int x, int y) override;
    void key(const std::string& text, unsigned long keysym) override;
    // The recipients as typed: separated by commas, semicolons or blanks.
    static std::vector<std::string> recipients(const std::string& typed);

private:
    MailComposerSheet(const SpinnerHost& host, const SheetLook& look, const ComposedMail& draft,
                      std::vector<std::string> names, MailComposer::Send send, std::function<void()> cancel);
    ServiceSheetLayout layout(int width, int height) const override {
        return MailSheetLayout::of(width, height, scale_).sheet;
    }
    const char* kind() const override { return "mail"; }
    std::vector<ShownSheet::Part> shownRowsLocked(int width, int height) const override;
    void paintContent(cairo_t* cr, const ServiceSheetLayout& layout) override;
    void pressSend();

    std::string fields_[3];  // to, subject, body
    int focus_ = 0;
    const std::vector<std::string> names_;
    MailComposer::Send send_;
    std::function<void()> cancel_;
};

class PrintSheetWindow final : public ServiceSheet {
public:
    static std::shared_ptr<PrintSheetWindow> show(const SpinnerHost& host, const SheetLook& look,
                                                  std::vector<PrintDestination> destinations,
                                                  PrintSheet::Chosen chosen);
    void tap(int x, int y) override;
    void scroll(int steps) override;

private:
    PrintSheetWindow(const SpinnerHost& host, const SheetLook& look, std::vector<PrintDestination> destinations,
                     PrintSheet::Chosen chosen);
    ServiceSheetLayout layout(int width, int height) const override {
        return PrintSheetLayout::of(width, height, scale_).sheet;
    }
    const char* kind() const override { return "print"; }
    std::vector<ShownSheet::Part> shownRowsLocked(int width, int height) const override;
    void paintContent(cairo_t* cr, const ServiceSheetLayout& layout) override;
    void pressPrint();

    const std::vector<PrintDestination> destinations_;
    PrintSheet::Chosen chosen_;
    std::size_t printer_ = 0;
    int copies_ = 1;
    std::size_t paper_ = 0;
    std::size_t firstRow_ = 0;
};

class OpenInSheetWindow final : public ServiceSheet {
public:
    static std::shared_ptr<OpenInSheetWindow> show(const SpinnerHost& host, const SheetLook& look,
                                                   std::vector<OpenInApplication> applications,
                                                   std::function<bool(const std::string&)> chosen,
                                                   std::function<void()> closed);
    void tap(int x, int y) override;
    void scroll(int steps) override;

private:
    OpenInSheetWindow(const SpinnerHost& host, const SheetLook& look, std::vector<OpenInApplication> applications,
                      std::function<bool(const std::string&)> chosen, std::function<void()> closed);
    ServiceSheetLayout layout(int width, int height) const override {
        return OpenInSheetLayout::of(width, height, scale_).sheet;
    }
    const char* kind() const override { return "openIn"; }
    std::vector<ShownSheet::Part> shownRowsLocked(int width, int height) const override;
    void paintContent(cairo_t* cr, const ServiceSheetLayout& layout) override;
    bool actionEnabled() const override { return false; }

    const std::vector<OpenInApplication> applications_;
    std::function<bool(const std::string&)> chosen_;
    std::function<void()> closed_;
    std::size_t firstRow_ = 0;
};

// The hooks of the contexts, drawn over the stage the spinners sit on (stageHost()); one
// sheet of a kind at a time. Where no stage window can take a sheet (headless), the
// fallback given answers instead, if any.
class DrawnMailComposer final : public MailComposer {
public:
    bool present(const ComposedMail& draft, const std::vector<std::string>& attachmentNames, Send send,
                 std::function<void()> cancel) override;
    std::shared_ptr<ServiceSheet> sheetUp() const { return up_; }

private:
    std::shared_ptr<ServiceSheet> up_;
};

class DrawnPrintSheet final : public PrintSheet {
public:
    explicit DrawnPrintSheet(std::shared_ptr<PrintSheet> fallback = nullptr) : fallback_(std::move(fallback)) {}
    bool present(const std::vector<PrintDestination>& destinations, const PrintOrigin& origin, Chosen chosen) override;
    std::shared_ptr<ServiceSheet> sheetUp() const { return up_; }

private:
    std::shared_ptr<PrintSheet> fallback_;
    std::shared_ptr<ServiceSheet> up_;
};

class DrawnOpenInSheet final : public OpenInSheet {
public:
    explicit DrawnOpenInSheet(std::shared_ptr<OpenInSheet> fallback = nullptr) : fallback_(std::move(fallback)) {}
    bool present(const std::vector<OpenInApplication>& applications, const PrintOrigin& origin,
                 std::function<bool(const std::string& id)> chosen, std::function<void()> closed) override;
    std::shared_ptr<ServiceSheet> sheetUp() const { return up_; }

private:
    std::shared_ptr<OpenInSheet> fallback_;
    std::shared_ptr<ServiceSheet> up_;
};

}  // namespace extension::native
