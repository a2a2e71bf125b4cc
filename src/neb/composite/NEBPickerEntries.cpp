#include "neb/composite/NEBPickerEntries.h"

#include <cmath>
#include <sstream>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"
#include "neb/theme/NEBTheme.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

const aeris::ClassState::Entry kNEBColorViewState(&NEBColorView::resetClassState);

bool selectColorEntry(const std::shared_ptr<NEBObject>& handler, const aeris::Point& anchor, bool supportsAlpha,
                      bool supportsNoColor, std::int32_t color, double alpha, const std::string& mode) {
    return NEBColorView::selectColor(handler, anchor, supportsAlpha, supportsNoColor, color, alpha, mode);
}

std::shared_ptr<NEBModule> moduleOf(const Value& data) {
    return data.isMap() ? data.get("module").asObject<NEBModule>() : nullptr;
}

}  // namespace

// ---- NEBColorView ----

void NEBColorView::readXML() {
    NEBView::readXML();
    if (iXML.hasAttribute("columns")) iColumns = aeris::toInt32(aeris::toNumber(iXML.attribute("columns")));
    if (iXML.hasAttribute("colors")) {
        iColorArray.clear();
        std::stringstream list(iXML.attribute("colors"));
        std::string item;
        while (std::getline(list, item, ',')) iColorArray.push_back(NEBTheme::parseHexColor(item));
    }
}

void NEBColorView::installEntryPoint() { NEBColorPickerInterface::set_selectColor(&selectColorEntry); }

bool NEBColorView::selectColor(const NEBObjectPtr& delegate, const aeris::Point& point, bool supportsAlpha,
                               bool supportsNoColor, std::int32_t color, double alpha, const std::string& mode) {
    if (cActiveView) return false;
    auto application = NEBApplication::get_instance();
    auto workspace = application ? std::dynamic_pointer_cast<NEBWorkspace>(application->get_workspace()) : nullptr;
    if (!workspace) throwNullReference("workspace of NEBColorView.selectColor");
    const aeris::Point local = workspace->get_displayObject()->globalToLocal(point);
    auto module = NEBModule::createFromResource(MODULE_NAME);
    if (!module) throwNullReference("module resource \"nebColorView\" of NEBColorView.selectColor");
    auto view = std::dynamic_pointer_cast<NEBColorView>(module->get_mainObject());
    auto dialog = view ? view->dialog() : nullptr;
    if (!dialog && view) dialog = std::dynamic_pointer_cast<NEBDialog>(view->getWindow());
    if (!view || !dialog) {
        module->deleteModule();
        throwNullReference("colour view and dialog of module \"nebColorView\"");
    }
    view->set_dialog(dialog);
    cActiveView = view;
    NEBColorPickerInterface::set_instance(view);
    view->set_delegate(delegate);
    view->setCurrentColor(color, alpha, mode);
    view->setSupportsAlpha(supportsAlpha);
    view->setSupportsNoColor(supportsNoColor);
    double x = local.x;
    double y = local.y;
    if (x + dialog->get_width() > workspace->get_width()) x = workspace->get_width() - dialog->get_width();
    if (y + dialog->get_height() > workspace->get_height()) y = workspace->get_height() - dialog->get_height();
    dialog->moveTo(x, y);
    auto answer = std::make_shared<NEBStateMessage>(COLORVIEW_STATE, view, "None");
    answer->set_data(Value::map({{"module", Value(module)}}));
    dialog->startModal(answer, NEBDialog::RESPONSE_OK, NEBDialog::RESPONSE_CANCEL, NEBDialog::RESPONSE_OTHER);
    return true;
}

void NEBColorView::setCurrentColor(std::int32_t color, double alpha, const std::string& mode) {
    iCurrentColor = iStartColor = color;
    iCurrentAlpha = iStartAlpha = alpha;
    iNoColorSelected = iStartNoColorSelected = mode == "none";
    iMultiColorSelected = iStartMultiColorSelected = mode == "multiple";
    iColorIdx = -1;
    for (std::size_t i = 0; i < iColorArray.size(); ++i) {
        if (iColorArray[i] == color) {
            iColorIdx = static_cast<std::int32_t>(i);
            break;
        }
    }
    iHiliteIdx = iColorIdx;
    refreshGraphics(REFRESH_ALL);
    updateColorText();
    updateColorPreview();
}

std::int32_t NEBColorView::getColorIdxForPoint(const aeris::Point& point) {
    if (iColumns <= 0) return -1;
    const double cell = std::floor(iWidth / iColumns);
    if (cell <= 0 || point.x < 0 || point.y < 0) return -1;
    const auto column = static_cast<std::int64_t>(std::floor(point.x / cell));
    const auto row = static_cast<std::int64_t>(std::floor(point.y / cell));
    if (column >= iColumns) return -1;
    const std::int64_t index = column + row * iColumns;
    if (index >= static_cast<std::int64_t>(iColorArray.size())) return -1;
    return static_cast<std::int32_t>(index);
}

void NEBColorView::trackPoint(const aeris::Point& stagePoint, bool always) {
    const aeris::Point local = get_drawContainer()->globalToLocal(stagePoint);
    const std::int32_t index = getColorIdxForPoint(local);
    if (index == iColorIdx && !always) return;
    iHiliteIdx = iColorIdx = index;
    if (index == -1) {
        iCurrentColor = iStartColor;
        iNoColorSelected = iStartNoColorSelected;
        iMultiColorSelected = iStartMultiColorSelected;
    } else {
        iCurrentColor = iColorArray[static_cast<std::size_t>(index)];
        iNoColorSelected = false;
        iMultiColorSelected = false;
    }
    refreshGraphics(REFRESH_ALL);
    updateColorText();
    updateColorPreview();
}

void NEBColorView::doCurrentMouseTracking(const aeris::Point& stagePoint) { trackPoint(stagePoint, false); }

void NEBColorView::doEndMouseTracking(const aeris::Point& stagePoint) {
    trackPoint(stagePoint, true);
    if (iColorIdx == -1 || !iDialog) return;
    iDialog->stopModal(NEBDialog::RESPONSE_OK);
}

void NEBColorView::tellDelegate(const std::string& selector) {
    if (!iDelegate) return;
    auto message =
        std::make_shared<NEBControlMessage>(selector, sharedAs<NEBObject>(), false, NEBControlMessage::STATE_NONE);
    iDelegate->takeMessage(message);
}

bool NEBColorView::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    if (message->get_selector() != COLORVIEW_STATE) return NEBView::stateMessage(message);
    const auto self = sharedAs<NEBColorView>();
    if (message->get_state() == NEBDialog::RESPONSE_OK) {
        if (iNoColorSelected) {
            iNoColorSelected = false;
            tellDelegate(COLORVIEW_NOCOLOR);
        } else if (iCurrentColor != iStartColor || iCurrentAlpha != iStartAlpha) {
            tellDelegate(COLORVIEW_NEWCOLOR);
        } else {
            tellDelegate(COLORVIEW_ENDCOLOR);
        }
    } else {
        // A run ended without a choice keeps the start colour; the field is drawn unpressed.
        iCurrentColor = iStartColor;
        iCurrentAlpha = iStartAlpha;
        tellDelegate(COLORVIEW_ENDCOLOR);
    }
    if (cActiveView == self) cActiveView = nullptr;
    NEBColorPickerInterface::set_instance(nullptr);
    iDelegate = nullptr;
    iDialog = nullptr;
    if (auto module = moduleOf(message->get_data())) {
        message->set_data(Value::map());
        module->deleteModule();
    }
    return true;
}

// ---- NEBMobileKeyboard ----

std::shared_ptr<NEBMobileKeyboard> NEBMobileKeyboard::instance() {
    return std::dynamic_pointer_cast<NEBMobileKeyboard>(NEBMobileKeyboardInterface::get_instance());
}

void NEBMobileKeyboard::editText(const std::string& text, const NEBObjectPtr& target, bool password) {
    auto module = NEBModule::createFromResource(MODULE_NAME);
    auto keyboard = std::dynamic_pointer_cast<NEBMobileKeyboard>(module);
    if (!keyboard) {
        if (module) module->deleteModule();
        throwNullReference("keyboard module \"nebMobileKeyboard\" of NEBMobileKeyboard.editText");
    }
    keyboard->setup(text, target, password);
}

void NEBMobileKeyboard::setup(const std::string& text, const NEBObjectPtr& target, bool password) {
    NEBMobileKeyboardInterface::set_instance(sharedAs<NEBMobileKeyboard>());
    iText = text;
    iTarget = target;
    iPassword = password;
    auto workspace = std::dynamic_pointer_cast<NEBWorkspace>(NEBApplicationInterface::requireWorkspace());
    for (const auto& object : get_windowList()) {
        if (auto window = std::dynamic_pointer_cast<NEBWindow>(object)) workspace->openWindow(window);
    }
}

std::shared_ptr<NEBWindow> NEBMobileKeyboard::getKeyboardWindow() {
    for (const auto& object : get_windowList()) {
        if (auto window = std::dynamic_pointer_cast<NEBWindow>(object)) return window;
    }
    return nullptr;
}

void NEBMobileKeyboard::done() {
    const auto self = sharedAs<NEBMobileKeyboard>();
    if (iTarget) {
        iTarget->takeMessage(std::make_shared<NEBControlMessage>(SELECTOR_TEXT_CHANGED, sharedAs<NEBObject>(), false,
                                                                 NEBControlMessage::STATE_NONE));
    }
    close();
}

void NEBMobileKeyboard::close() {
    const auto self = sharedAs<NEBMobileKeyboard>();
    if (NEBMobileKeyboardInterface::get_instance() == self) NEBMobileKeyboardInterface::set_instance(nullptr);
    if (auto workspace = std::dynamic_pointer_cast<NEBWorkspace>(NEBApplicationInterface::requireWorkspace())) {
        for (const auto& object : get_windowList()) {
            auto window = std::dynamic_pointer_cast<NEBWindow>(object);
            if (window && window->get_visible()) workspace->closeWindow(window);
        }
    }
    iTarget = nullptr;
    iText.clear();
    deleteModule();
}

}  // namespace neb
