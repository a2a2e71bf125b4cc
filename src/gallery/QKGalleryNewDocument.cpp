// The new-document panel: the size of a blank project, typed in a centred panel.

#include <algorithm>
#include <string>

#include "aeris/display/BitmapData.h"
#include "aeris/window/Screen.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryGrid.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKABasePanelButton.h"
#include "ui/QKATableControl.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKImage.h"
#include "ui/QKNavigationView.h"
#include "ui/QKNumberField.h"
#include "utils/QKMetrionWrapper.h"

namespace gallery {

namespace {

// Accepts plain digits only, so a sign, a blank or a decimal point gives no value. Nine digits at
// most keep stol from overflowing even a 32-bit long: 999999999 is below 2147483647.
std::optional<long> readSide(const std::string& text) {
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stol(text);
}

// Gives null when the panel or its dispatcher is absent, or when the control found is not a T, so
// callers test the result before use.
template <class T>
std::shared_ptr<T> reference(const std::shared_ptr<ui::QKBasePanelModule>& panel, const char* name) {
    auto dispatcher = panel ? panel->get_refDispatcher() : nullptr;
    return dispatcher ? std::dynamic_pointer_cast<T>(dispatcher->getReference(aeris::Value(name))) : nullptr;
}

}  // namespace

// Text that is no number comes back unchanged, so an empty or half-typed field is not overwritten.
// A value in range also keeps its spelling, leading zeros included.
std::string QKGallery::clampSideText(const std::string& text) {
    const auto side = readSide(text);
    if (!side) return text;
    if (*side > MAX_SIDE) return std::to_string(MAX_SIDE);
    if (*side < MIN_SIDE) return std::to_string(MIN_SIDE);
    return text;
}

// The longer side becomes the width, so a portrait screen still suggests a landscape project: 1080
// by 1920 gives 1920 by 1080 where the limits allow both. Clamping before the cast keeps the value
// within int.
std::pair<int, int> QKGallery::prefillSize(double screenWidth, double screenHeight) {
    const int w = static_cast<int>(std::clamp(screenWidth, double(MIN_SIDE), double(MAX_SIDE)));
    const int h = static_cast<int>(std::clamp(screenHeight, double(MIN_SIDE), double(MAX_SIDE)));
    return {std::max(w, h), std::min(w, h)};
}

void QKGallery::startNewDocument() {
    // One panel at a time: the member stays set until OK, Cancel or the panel's close message
    // clears it.
    if (iNewDocumentModule) return;
    auto container = get_containerView();
    if (!container) return;
    aeris::Point origin(0, 0);
    // The panel's set-up report (setupNewDocumentModule) comes before openPanel returns.
    auto panel = container->openPanel(nullptr, NEW_DOCUMENT_MODULE_ID, sharedAs<neb::NEBObject>(),
                                      ui::QKBasePanelModule::POSITION_MODE_CENTER, &origin, false,
                                      NEW_DOCUMENT_MODULE_ID, 0, 200);
    if (!panel) return;
    iNewDocumentModule = panel;
    if (auto analytics = utils::QKMetrionWrapper::instance()) analytics->trackAppSpecific("New Project: Blank");
}

void QKGallery::setupNewDocumentModule(const std::shared_ptr<ui::QKBasePanelModule>& panel) {
    if (!panel) return;
    // Stored here as well as in startNewDocument, because this runs while openPanel has yet to
    // return the panel.
    iNewDocumentModule = panel;
    if (auto dispatcher = panel->get_refDispatcher()) dispatcher->set_delegate(sharedAs<neb::NEBObject>());
    auto width = reference<neb::NEBTextField>(panel, "widthText");
    auto height = reference<neb::NEBTextField>(panel, "heightText");
    for (const auto& field : {width, height}) {
        // The keypad opens in the screen's container, above this panel (closing it keeps the panel).
        if (auto number = std::dynamic_pointer_cast<ui::QKNumberField>(field)) {
            number->set_containerView(get_containerView());
            number->set_parentPanel(panel);
        }
    }
    const aeris::Rectangle bounds = aeris::Screen::mainScreen().bounds();
    // Without both fields or a usable screen size, the fields keep the texts they came with.
    if (!width || !height || bounds.width < 1 || bounds.height < 1) return;
    const auto [w, h] = prefillSize(bounds.width, bounds.height);
    width->set_text(std::to_string(w));
    height->set_text(std::to_string(h));
    width->refreshGraphics();
    height->refreshGraphics();
}

void QKGallery::ensureValidNewDocumentValues() {
    if (!iNewDocumentModule) return;
    // Both sides are checked whichever field sent the message. A field whose text is already
    // acceptable is neither set nor redrawn.
    for (const char* name : {"widthText", "heightText"}) {
        auto field = reference<neb::NEBTextField>(iNewDocumentModule, name);
        if (!field) continue;
        const std::string clamped = clampSideText(field->get_text());
        if (clamped == field->get_text()) continue;
        field->set_text(clamped);
        field->refreshGraphics();
    }
}

// Gives a size only when both fields hold a number of at least 1. The clamp is repeated here so
// that a value the field messages have not yet corrected still ends within MIN_SIDE and MAX_SIDE.
std::optional<std::pair<int, int>> QKGallery::typedSize() const {
    auto read = [this](const char* name) -> std::optional<int> {
        auto field = reference<neb::NEBTextField>(iNewDocumentModule, name);
        const auto side = field ? readSide(field->get_text()) : std::nullopt;
        if (!side || *side < 1) return std::nullopt;
        return static_cast<int>(std::clamp<long>(*side, MIN_SIDE, MAX_SIDE));
    };
    const auto width = read("widthText");
    const auto height = read("heightText");
    if (!width || !height) return std::nullopt;
    return std::pair<int, int>{*width, *height};
}

void QKGallery::onNewDocumentOk() {
    if (!iNewDocumentModule) return;
    // Read first, while the panel is still held and its fields can be reached. Without a valid
    // size the press does nothing and the panel stays open for correction.
    const auto size = typedSize();
    if (!size) return;
    // Once: a second press while the panel goes away makes nothing.
    if (auto ok = reference<neb::NEBButtonBase>(iNewDocumentModule, "okButton")) ok->set_enabled(false);
    // The member is emptied before the children are closed, so a close message arriving during
    // that call finds nothing left to clear. The local pointer keeps the panel alive until this
    // method returns.
    auto panel = std::move(iNewDocumentModule);
    iNewDocumentModule = nullptr;
    if (auto container = get_containerView()) container->forceCloseChildren(nullptr);
    newDocument(size->first, size->second);
}

// Returns true when the message was handled here and false when the caller should go on looking.
// Panel messages are told apart by sender first, then the remaining ones by selector.
bool QKGallery::newDocumentMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (auto panel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(message->get_sender())) {
        // Set-up is recognised by the panel's own id, closing by the reference id that
        // startNewDocument handed to openPanel.
        if (selector == ui::QKBasePanelModule::SELECTOR_SETUP && panel->get_id() == NEW_DOCUMENT_PANEL_ID) {
            setupNewDocumentModule(panel);
            return true;
        }
        if (selector == ui::QKBasePanelModule::SELECTOR_CLOSE && panel->get_refID() == NEW_DOCUMENT_MODULE_ID) {
            // Only the current panel clears the member, so a late close from an earlier panel
            // cannot drop one opened since.
            if (panel == iNewDocumentModule) iNewDocumentModule = nullptr;
            return true;
        }
    }
    // The top bar's New: a panel button whose tap asks the gallery to open the panel.
    const auto panelButton = std::dynamic_pointer_cast<ui::QKABasePanelButton>(message->get_sender());
    const bool newTapped =
        selector == ui::QKABasePanelButton::SELECTOR_CLICK && panelButton && panelButton->get_id() == NEW_BUTTON_ID;
    if (newTapped || selector == "galleryNew" || selector == "newDocumentWorkflow" || selector == "newBlankImage") {
        startNewDocument();
        return true;
    }
    if (selector == "newDocumentWidth" || selector == "newDocumentHeight") {
        ensureValidNewDocumentValues();
        return true;
    }
    if (selector == "newDocumentOk") {
        onNewDocumentOk();
        return true;
    }
    if (selector == "newDocumentCancel") {
        // Forgotten before closing, as in onNewDocumentOk, but no project is made.
        iNewDocumentModule = nullptr;
        if (auto container = get_containerView()) container->forceCloseChildren(nullptr);
        return true;
    }
    return false;
}

// Takes the grid's table out of the view tree and remembers its parent for keyboardWentDown. When
// the table is already out, the early return keeps the parent stored the first time.
void QKGallery::keyboardComingUp() {
    auto table = iGrid ? iGrid->table() : nullptr;
    auto parent = table ? table->get_superview() : nullptr;
    if (!parent) return;
    iGridParent = parent;
    table->removeFromSuperview();
}

// Does nothing when the table is already back in a view. The parent is held weakly, so if it was
// destroyed in the meantime the table stays out.
void QKGallery::keyboardWentDown() {
    auto table = iGrid ? iGrid->table() : nullptr;
    auto parent = iGridParent.lock();
    if (!table || table->get_superview() || !parent) return;
    // Back among the pages, not pushed as one more.
    if (auto navigation = std::dynamic_pointer_cast<ui::QKNavigationView>(parent))
        navigation->addSubviewInternal(table);
    else
        parent->addSubview(table);
}

std::shared_ptr<ui::QKImage> QKGallery::createImage(const std::shared_ptr<aeris::DisplayObject>& object) {
    auto image = std::make_shared<ui::QKImage>();
    image->set_showLoading(false);
    image->set_transitionMode(ui::QKImage::TRANSITION_MODE_ALPHA);
    // The object goes in before the size is set. In the other order, its own size would replace
    // the item's box.
    image->initFromDisplayObject(object, nullptr);
    // The item's box, whatever the object's own size (which the image takes on).
    image->set_width(IMAGE_WIDTH);
    image->set_height(IMAGE_HEIGHT);
    image->refresh();
    return image;
}

}  // namespace gallery
