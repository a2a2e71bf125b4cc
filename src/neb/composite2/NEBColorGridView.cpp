#include "neb/composite2/NEBColorGridView.h"

#include <cctype>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/core/XML.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBText.h"

namespace neb {

namespace {

template <class T>
std::weak_ptr<T> companion(const aeris::XML& xml, const char* name) {
    return std::dynamic_pointer_cast<T>(NEBCoreUtils::getObjectForID(xml.attribute(name)));
}

std::string alphaText(double alpha) { return aeris::numberToString(std::floor(alpha * 10 + 0.5) / 10); }

}  // namespace

void NEBColorGridView::construct(const aeris::XML& xml) {
    iWantsOverEvents = true;
    NEBView::construct(xml);
}

// ---- colour text ----

std::int32_t NEBColorGridView::getColorFromString(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [name, color] : colorTable())
        if (lower == name) return color;
    // "#FF8000" is read like "FF8000": the number sign is how colours are usually written.
    std::string digits = text;
    const auto first = digits.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && digits[first] == '#') digits.erase(first, 1);
    const double parsed = aeris::parseInt(digits, 16);
    const std::int32_t n = std::isnan(parsed) ? 0 : aeris::toInt32(parsed);
    if (digits.size() == 3) return ((n >> 8) & 0xF) * 0x110000 | ((n >> 4) & 0xF) * 0x1100 | (n & 0xF) * 0x11;
    return n;
}

std::string NEBColorGridView::getColorStringValue(std::int32_t color) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out(6, '0');
    auto value = static_cast<std::uint32_t>(color) & 0xFFFFFF;
    for (int i = 5; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = hex[value & 0xF];
    return out;
}

// ---- grid ----

void NEBColorGridView::readXML() {
    NEBColorView::readXML();
    iColumns = 21;
    if (!iXML.hasAttribute("colors")) setupColorArray();
}

void NEBColorGridView::setupColorArray() {
    iColorArray.assign(static_cast<std::size_t>(iColumns * iRowCount), 0);
    auto cell = [this](std::int32_t column, std::int32_t row) -> std::int32_t& {
        return iColorArray[static_cast<std::size_t>(row * iColumns + column)];
    };
    for (int k = 0; k <= 5; ++k) cell(1, k) = static_cast<std::int32_t>(std::floor(k / 5.0 * 255)) * 0x010101;
    const std::int32_t pure[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    for (int k = 0; k < 6; ++k) cell(1, 6 + k) = pure[k];
    for (int c = 0; c < 216; ++c) {
        const int red = (c / 6) % 6, green = c % 6, blue = c / 36;
        cell(3 + c % 18, blue + 6 * ((c % 36) / 18)) = (red * 51) << 16 | (green * 51) << 8 | (blue * 51);
    }
}

std::int32_t NEBColorGridView::getColorForIndex(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(iColorArray.size())) return 0;
    return iColorArray[static_cast<std::size_t>(index)];
}

double NEBColorGridView::cellSize() const { return std::floor(iWidth / iColumns); }

void NEBColorGridView::setColorIdx(std::int32_t index) {
    iHiliteIdx = iColorIdx = index;
    if (index == -1) {
        iCurrentColor = iStartColor;
        iNoColorSelected = iStartNoColorSelected;
        iMultiColorSelected = iStartMultiColorSelected;
    } else {
        iCurrentColor = getColorForIndex(index);
        iNoColorSelected = iMultiColorSelected = false;
    }
}

// ---- companions ----

void NEBColorGridView::postCreate() {
    NEBColorView::postCreate();
    iAlphaSlider = companion<NEBSlider>(iXML, "alphaslider");
    iAlphaTextField = companion<NEBText>(iXML, "alphatext");
    iColorTextField = companion<NEBTextField>(iXML, "colortext");
    iAlphaLabel = companion<NEBView>(iXML, "alphalabel");
    iNoColorButton = companion<NEBButton>(iXML, "nocolorbutton");
    iColorPreview = companion<NEBColorField>(iXML, "colorpreview");
    if (auto dialog = companion<NEBDialog>(iXML, "dialog").lock()) set_dialog(dialog);
}

void NEBColorGridView::setSupportsAlpha(bool supports) {
    iSupportsAlpha = supports;
    if (auto slider = iAlphaSlider.lock()) slider->set_visible(supports);
    if (auto text = iAlphaTextField.lock()) text->set_visible(supports);
    if (auto label = iAlphaLabel.lock()) label->set_visible(supports);
}

void NEBColorGridView::setSupportsNoColor(bool supports) {
    iSupportsNoColor = supports;
    if (auto button = iNoColorButton.lock()) button->set_visible(supports);
}

void NEBColorGridView::setCurrentColor(std::int32_t color, double alpha, const std::string& mode) {
    NEBColorView::setCurrentColor(color, alpha, mode);
    // The last cell of the colour is framed; opening without a plain colour frames no cell,
    // so any cell (the colour's own too) can be chosen.
    iHiliteIdx = iColorIdx = -1;
    for (std::size_t i = 0; i < iColorArray.size() && !iNoColorSelected && !iMultiColorSelected; ++i)
        if (iColorArray[i] == iCurrentColor) iHiliteIdx = iColorIdx = static_cast<std::int32_t>(i);
    if (auto slider = iAlphaSlider.lock()) {
        slider->set_sliderValue(alpha);
        slider->refreshGraphics("thumb");
    }
    showAlpha();
    refreshGraphics();
}

void NEBColorGridView::showAlpha() {
    if (auto text = iAlphaTextField.lock()) {
        text->set_text(alphaText(iCurrentAlpha));
        text->refreshGraphics();
    }
}

void NEBColorGridView::updateColorPreview() {
    auto preview = iColorPreview.lock();
    if (!preview) return;
    preview->set_colorValue(iCurrentColor);
    preview->set_alphaValue(iCurrentAlpha);
    preview->set_colorMode(iNoColorSelected      ? NEBColorField::MODE_NONE
                           : iMultiColorSelected ? NEBColorField::MODE_MULTIPLE
                                                 : NEBColorField::MODE_NORMAL);
    preview->refreshGraphics();
}

void NEBColorGridView::updateColorText() {
    auto field = iColorTextField.lock();
    if (!field) return;
    if (iNoColorSelected)
        field->set_text(NEBLocale::getStringForKey("$$$/NEBColorView/None=None"));
    else if (iMultiColorSelected)
        field->set_text(NEBLocale::getStringForKey("$$$/NEBColorView/Multiple=Multiple"));
    else
        field->set_text(getColorStringValue(iCurrentColor));
    field->refreshGraphics();
}

// ---- drawing ----

void NEBColorGridView::initGraphics() {
    const double cell = cellSize();
    iBackgroundShape = std::make_shared<aeris::Shape>();
    iBackgroundShape->setCacheAsBitmap(true);
    auto& g = iBackgroundShape->graphics();
    g.beginFill(0x000000, 1);
    g.drawRect(0, 0, iWidth, iHeight);
    for (std::size_t i = 0; i < iColorArray.size(); ++i) {
        const auto column = static_cast<double>(static_cast<std::int32_t>(i) % iColumns);
        const auto row = static_cast<double>(static_cast<std::int32_t>(i) / iColumns);
        g.beginFill(static_cast<std::uint32_t>(iColorArray[i]) & 0xFFFFFF, 1);
        g.drawRect(column * cell + 1, row * cell + 1, cell - 1, cell - 1);
    }
    g.endFill();
    iForegroundShape = std::make_shared<aeris::Shape>();
    iDrawContainer->addChild(iBackgroundShape);
    iDrawContainer->addChild(iForegroundShape);
}

void NEBColorGridView::deleteGraphics() {
    if (iBackgroundShape) iDrawContainer->removeChild(iBackgroundShape);
    if (iForegroundShape) iDrawContainer->removeChild(iForegroundShape);
    iBackgroundShape.reset();
    iForegroundShape.reset();
}

void NEBColorGridView::refreshGraphics(const std::string&) {
    if (!iForegroundShape) return;
    auto& g = iForegroundShape->graphics();
    g.clear();
    if (iColorIdx == -1) return;
    const double cell = cellSize();
    g.lineStyle(1, 0xFFFFFF, 1);
    g.drawRect((iColorIdx % iColumns) * cell, (iColorIdx / iColumns) * cell, cell, cell);
}

// ---- pointer ----

void NEBColorGridView::refreshAll() {
    refreshGraphics();
    updateColorText();
    updateColorPreview();
}

void NEBColorGridView::preview(const aeris::Point& point) {
    const std::int32_t index = getColorIdxForPoint(point);
    if (index == iColorIdx) return;
    setColorIdx(index);
    refreshAll();
}

void NEBColorGridView::startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>&) {
    preview(start);
}

void NEBColorGridView::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&, bool,
                                            const std::shared_ptr<NEBEventMessage>&) {
    preview(current);
}

void NEBColorGridView::endMouseTracking(const aeris::Point&, const aeris::Point& end, const aeris::Point&,
                                        const std::shared_ptr<NEBEventMessage>&) {
    preview(end);
    finish();
}

void NEBColorGridView::mouseMove(const aeris::Point& point) { preview(point); }

void NEBColorGridView::mouseExit() {
    setColorIdx(-1);
    refreshAll();
}

// ---- messages ----

bool NEBColorGridView::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    if (message->get_isTestMessage()) return NEBView::controlMessage(message);
    const std::string& selector = message->get_selector();
    if (selector == "alphaslidervalue" || selector == "endalphavalue") {
        if (auto slider = iAlphaSlider.lock()) iCurrentAlpha = slider->get_sliderValue();
        showAlpha();
        iNoColorSelected = iMultiColorSelected = false;
        updateColorPreview();
        updateColorText();
        if (selector == "endalphavalue") finish();
        return true;
    }
    if (selector == "colortextvalue") {
        if (auto field = iColorTextField.lock()) iCurrentColor = getColorFromString(field->get_text());
        iNoColorSelected = iMultiColorSelected = false;
        updateColorPreview();
        finish();
        return true;
    }
    if (selector == COLORVIEW_NOCOLOR) {
        iNoColorSelected = true;
        iMultiColorSelected = false;
        updateColorPreview();
        updateColorText();
        finish();
        return true;
    }
    return NEBView::controlMessage(message);
}

void NEBColorGridView::finish() {
    if (iDialog) iDialog->stopModal(NEBDialog::RESPONSE_OK);
}

bool NEBColorGridView::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    // A colour chosen out of "none" or "multiple" is new even when its value is the start's.
    const bool leftNoOrMultiple = (iStartNoColorSelected || iStartMultiColorSelected) && !iNoColorSelected &&
                                  !iMultiColorSelected && iCurrentColor == iStartColor;
    if (message->get_selector() == COLORVIEW_STATE && message->get_state() == NEBDialog::RESPONSE_OK &&
        leftNoOrMultiple)
        iStartColor = iCurrentColor ^ 1;
    return NEBColorView::stateMessage(message);
}

}  // namespace neb
