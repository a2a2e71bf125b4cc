/*
 * Supplies the mail, open-in and print sheets the service natives show, and the look they are
 * drawn in. The drawn open-in and print sheets each wrap a default sheet that shows nothing: it
 * picks an entry from the list it is given and reports the choice later, through the main loop.
 * Installing them hands over shared objects and a look function once per process.
 */
#include "app/QKDefaultSheets.h"

#include <cstdio>
#include <memory>

#include "aeris/core/MainLoop.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/sheets/ServiceSheets.h"
#include "neb/theme/NEBTheme.h"

namespace app {

namespace {

namespace native = extension::native;

class DefaultOpenInSheet : public native::OpenInSheet {
public:
    bool present(const std::vector<native::OpenInApplication>& applications, const native::PrintOrigin&,
                 std::function<bool(const std::string& id)> chosen, std::function<void()> closed) override {
        // With an empty list the answer is false and neither callback runs, so the caller must not
        // wait for one.
        if (applications.empty()) return false;
        const std::string id = applications.front().id;
        // As a sheet does: the choice and the close come after it was shown.
        aeris::MainLoop::instance()->callLater([id, chosen, closed] {
            if (chosen && !chosen(id)) std::fprintf(stderr, "lumora: %s could not be started\n", id.c_str());
            if (closed) closed();
        });
        return true;
    }
};

class DefaultPrintSheet : public native::PrintSheet {
public:
    bool present(const std::vector<native::PrintDestination>& destinations, const native::PrintOrigin&,
                 Chosen chosen) override {
        if (destinations.empty()) return false;
        native::PrintChoice choice;
        choice.printer = destinations.front().name;  // the default comes first
        // A flagged printer replaces the first one; with none flagged the first stays. For A, B
        // (default), C the choice is B.
        for (const auto& destination : destinations)
            if (destination.isDefault) choice.printer = destination.name;
        aeris::MainLoop::instance()->callLater([choice, chosen] {
            if (!chosen) return;
            chosen(choice, [](const std::string& error) {
                if (!error.empty()) std::fprintf(stderr, "lumora: printing failed: %s\n", error.c_str());
            });
        });
        return true;
    }
};

// The theme's darkness, hilite and standard font, at the size of its large texts on a
// touch screen.
native::SheetLook themeLook() {
    native::SheetLook look;
    if (const auto theme = neb::NEBTheme::get_instance()) {
        look.dark = theme->get_isDarkTheme();
        // Keeps the low 24 bits: 0xFF336699 becomes 0x336699. Without a theme instance the look
        // keeps its own defaults.
        look.hilite = std::uint32_t(theme->get_hiliteColor()) & 0xFFFFFF;
        look.font = theme->getStandardFontName();
    }
    return look;
}

}  // namespace

void QKDefaultSheets::install() {
    // The initializer of a local static runs once, so a later call leaves the installed sheets
    // alone.
    static const bool installed = [] {
        native::setSheetLook(themeLook);
        native::setMailComposer(std::make_shared<native::DrawnMailComposer>());
        native::setOpenInSheet(std::make_shared<native::DrawnOpenInSheet>(std::make_shared<DefaultOpenInSheet>()));
        native::setPrintSheet(std::make_shared<native::DrawnPrintSheet>(std::make_shared<DefaultPrintSheet>()));
        return true;
    }();
    (void)installed;
}

}  // namespace app
