// The colour panel's set-up, refresh, closing and the answers to its controls.

#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBXMLResource.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKColorModule.h"
#include "ui/QKColorPickView.h"
#include "ui/QKItemViewInterface.h"
#include "ui/QKNumberFieldInterface.h"
#include "ui/QKPanelView.h"
#include "ui/QKSwatchView.h"
#include "utils/QKDebugOutput.h"

namespace ui {

namespace {

// These tables share one row index. The control names keep their r, g and b in both modes, so
// "rSlider" carries red in RGB mode and hue in HSB mode.
constexpr const char* kRowSlider[] = {"rSlider", "gSlider", "bSlider"};
constexpr const char* kRowField[] = {"rText", "gText", "bText"};
constexpr const char* kRowLabel[] = {"rLabel", "gLabel", "bLabel"};
constexpr const char* kRgbLabels[] = {"$$$/ColorLabel/Red=Red", "$$$/ColorLabel/Green=Green",
                                      "$$$/ColorLabel/Blue=Blue"};
constexpr const char* kHsbLabels[] = {"$$$/ColorLabel/Hue=Hue", "$$$/ColorLabel/Saturation=Saturation",
                                      "$$$/ColorLabel/Brightness=Brightness"};
// What a field shows per unit of the component, by row, in HSB mode.
constexpr double kHsbScale[] = {360, 100, 100};
// Masks for updateSliderColors that leave out the row just moved: row 0 gives 6 = 2 + 4 (green and
// blue), row 1 gives 5 = 1 + 4, row 2 gives 3 = 1 + 2.
constexpr int kOtherRows[] = {6, 5, 3};

// A swatch's number as the colour it packs to (what is no number is black).
std::uint32_t swatchColor(double rgb) {
    // Goes through a 64-bit integer because a double above the 32-bit range cannot be cast
    // straight to uint32. The mask then drops everything over 24 bits: 0xFFFF8000 becomes
    // 0xFF8000.
    return std::isfinite(rgb) ? static_cast<std::uint32_t>(static_cast<std::int64_t>(rgb)) & 0xFFFFFF : 0;
}

// Rounds halves up, so 127.5 reads "128". fieldEntered and alphaEntered compare a field's text
// with this result to detect an unchanged value, so each text put into a field has to be formatted
// here.
std::string roundedText(double shown) { return aeris::numberToString(std::floor(shown + 0.5)); }

// Both accessors return references, so the callers write through them as well as read. Rows other
// than 0 and 1 mean the third component.
double& hsbComponent(QKColorObject& c, int row) { return row == 0 ? c.hsbH : row == 1 ? c.hsbS : c.hsbB; }
double& rgbComponent(QKColorObject& c, int row) { return row == 0 ? c.rgbR : row == 1 ? c.rgbG : c.rgbB; }

void redraw(const std::shared_ptr<QKNumberFieldInterface>& field, const std::string& part) {
    // The number field interface is not itself known to be a view, hence the cast; a field that is
    // no view is left undrawn.
    if (auto view = std::dynamic_pointer_cast<neb::NEBView>(field)) view->refreshGraphics(part);
}

}  // namespace

// Looks a control up by its layout name and checks its type. The result is null when it is missing
// or of another kind, so each caller tests it; `operation` serves only the log line.
template <class T>
std::shared_ptr<T> QKColorModule::control(const char* id, const char* operation) const {
    // A module outside a panel (no dispatcher) has no controls to bring up to date.
    if (!iRefDispatcher) return nullptr;
    auto found = iRefDispatcher->getReference(neb::Value(std::string(id)));
    auto typed = std::dynamic_pointer_cast<T>(found);
    if (!typed) {
        utils::QKDebugOutput::debugStr(std::string("QKColorModule ") + operation + ": the panel's layout has " +
                                       (found ? "a control of another kind" : "no control") + " named \"" + id +
                                       "\"; that step is skipped");
    }
    return typed;
}

std::shared_ptr<QKNumberFieldInterface> QKColorModule::field(const char* id, const char* operation) const {
    return control<QKNumberFieldInterface>(id, operation);
}

// `shown` is in the units the field displays, such as 0..255 or degrees, not the 0..1 fraction of
// the colour object.
void QKColorModule::setField(const std::shared_ptr<QKNumberFieldInterface>& field, double shown) {
    if (!field) return;
    field->set_text(roundedText(shown));
    field->set_clampDigits(0);
    field->clamp();
    redraw(field, "text");
}

void QKColorModule::installHueBackground(bool on) {
    auto slider = control<neb::NEBSlider>("rSlider", "installHueBackground");
    if (!slider) return;
    if (!on) {
        slider->set_backDrawFunction(nullptr);
        return;
    }
    // Held weakly because the slider keeps the function and the module's dispatcher keeps the
    // slider; a strong pointer would close that ring and keep the module alive.
    std::weak_ptr<QKColorModule> self = sharedAs<QKColorModule>();
    slider->set_backDrawFunction([self](const auto& s, const auto& sprite, const aeris::Rectangle& rect) {
        if (auto module = self.lock()) module->drawHueSliderBackground(s, sprite, rect);
    });
}

// ---- set-up ----

void QKColorModule::setup() {
    if (auto alphaSlider = control<neb::NEBSlider>("alphaSlider", "setup")) {
        std::weak_ptr<QKColorModule> self = sharedAs<QKColorModule>();
        alphaSlider->set_backDrawFunction([self](const auto& s, const auto& sprite, const aeris::Rectangle& rect) {
            if (auto module = self.lock()) module->drawAlphaSliderBackground(s, sprite, rect);
        });
    }
    neb::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    if (const neb::Value& stored = prefs.get(PREFS_SLIDER_TYPE); !stored.isNullOrUndefined())
        iSliderType = stored.asInt();
    // The first slider carries the hue strip only while its row means hue. The rest of the rows
    // are filled by updateUI, which changeView calls further down.
    if (iSliderType == SLIDER_VIEW_TYPE_RGB) installHueBackground(false);
    if (iSliderType == SLIDER_VIEW_TYPE_HSB) installHueBackground(true);
    iViewType = COLOR_VIEW_TYPE_WHEEL;
    // The stored number is the radio group's item, 0..3, not the page: pageSwitch saves it that
    // way. Items 2 and 3 both stand for the slider page, as HSB and as RGB.
    if (const neb::Value& stored = prefs.get(PREFS_VIEW_TYPE); !stored.isNullOrUndefined())
        iViewType = stored.asInt();
    if (auto preview = control<QKColorPickView>("previewView", "setup")) {
        preview->set_oldColor(get_rgbCompColor());
        preview->set_newColor(get_rgbCompColor());
    }
    if (auto group = control<neb::NEBRadioGroup>("viewRadioGroup", "setup")) {
        // Has to happen before changeView overwrites iViewType with the page. A stored 3 selects
        // radio item 3 here and then opens page 2.
        group->set_selectedItem(iViewType);
        group->updateButtons();
    }
    // This runs updateUI, which replaces the preview's old colour with iInitialColor. An opener
    // therefore calls setInitialColor before setup, or the old colour shows as 0.
    changeView(iViewType < 3 ? iViewType : COLOR_VIEW_TYPE_SLIDER);

    auto model = get_model();
    auto editorContainer = model ? model->get_containerView() : nullptr;
    auto container = get_containerView();
    if (container) {
        // The snapshot is a square on the container's longer side, so 800 by 600 gives 800 by 800.
        // The clamp keeps an empty container from asking for a bitmap of side 0 and a huge one
        // from passing MAX_SIDE.
        const double side = std::max(container->get_width(), container->get_height());
        const int pixels = std::clamp(static_cast<int>(side), 1, aeris::BitmapData::MAX_SIDE);
        iPickBitmap = std::make_shared<aeris::BitmapData>(pixels, pixels, true, 0);
    }
    if (!editorContainer) {
        utils::QKDebugOutput::debugStr(
            "QKColorModule setup: no document model; the number keypads open in the panel's own container");
        editorContainer = container;
    }
    for (const char* id : {"rText", "gText", "bText", "alphaText"}) {
        if (auto f = field(id, "setup")) f->set_containerView(editorContainer);
    }

    // The list is static and outlives the panel, so it is filled only while empty; reading it at
    // each opening would append the same swatches again.
    if (cColorSwatchList.empty()) {
        // The user's list of the last closing comes first; the default list only when
        // there is none.
        const neb::Value& stored = prefs.get(PREFS_SWATCH_XML);
        // The preference is accepted both as XML and as text. Text that fails to parse leaves
        // `kept` null, which leads to the default list below.
        aeris::XML kept = stored.isXML() ? stored.asXML() : aeris::XML();
        if (kept.isNull() && stored.isString()) {
            try {
                kept = aeris::XML::parse(stored.asString());
            } catch (const std::exception&) {
                utils::QKDebugOutput::debugStr(
                    "QKColorModule setup: the stored swatches do not read; the "
                    "default swatches are used");
            }
        }
        // Tests for a missing list, not for one without entries: a user who deleted each swatch
        // gets an empty grid back rather than the defaults.
        if (!kept.isNull()) {
            readColors(kept);
        } else {
            aeris::XML defaults = neb::NEBXMLResource::getXML("colorswatches");
            if (defaults.isNull()) utils::QKDebugOutput::debugStr("QKColorModule setup: no resource \"colorswatches\"");
            readColors(defaults);
        }
    }
    if (auto grid = control<QKItemViewInterface>("colorSwatchView", "setup")) {
        grid->set_type(QKItemViewInterface::TYPE_2D);
        // The grid reports to this module from here on, and colorSwatchMsg answers. setup gets
        // only the number of swatches; a cell receives its swatch and its drawing when the grid
        // sends SELECTOR_UPDATE for it.
        grid->set_target(sharedAs<neb::NEBObject>());
        grid->set_editable(true);
        grid->set_itemSize(50);
        grid->setup(static_cast<int>(cColorSwatchList.size()));
    }
}

// Saves the swatch list, frees the snapshot and cuts the controls loose. The list is saved before
// the early return, so a module without a dispatcher still keeps the user's swatches.
void QKColorModule::close() {
    neb::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    prefs.set(PREFS_SWATCH_XML, neb::Value(writeColors()));
    neb::NEBPrefs::savePrefs(neb::NEBPrefs::MAIN_PREFS);
    // Disposes the pixels at once, even if someone still holds the pointer from get_pickBitmap, so
    // that bitmap must not be used after closing.
    if (iPickBitmap) iPickBitmap->dispose();
    iPickBitmap = nullptr;
    // The controls let go of this module: a control holds its target, and the module's
    // dispatcher holds the controls, so the closed panel would stay alive.
    if (!iRefDispatcher) return;
    // Looks up directly instead of through control(), so a control absent from the layout goes by
    // without a log line.
    auto find = [&](const char* id) { return iRefDispatcher->getReference(neb::Value(std::string(id))); };
    for (const char* id : {"rSlider", "gSlider", "bSlider", "alphaSlider", "rText", "gText", "bText", "alphaText"}) {
        if (auto c = std::dynamic_pointer_cast<neb::NEBControl>(find(id))) c->set_target(nullptr);
    }
    if (auto group = std::dynamic_pointer_cast<neb::NEBRadioGroup>(find("viewRadioGroup"))) group->set_target(nullptr);
    if (auto grid = std::dynamic_pointer_cast<QKItemViewInterface>(find("colorSwatchView"))) grid->set_target(nullptr);
}

// ---- refresh ----

void QKColorModule::updatePreview() {
    auto preview = control<QKColorPickView>("previewView", "updatePreview");
    if (!preview) return;
    // Changes the new colour alone; the old one stays as the last updateUI set it. That makes this
    // the cheap refresh for dragging.
    preview->set_newColor(get_rgbCompColor());
    preview->refreshGraphics();
}

// Brings the controls into line with the colour object. `relabel` is for a change of page or
// slider mode, when the rows get other names, units and limits; plain colour changes go without
// it.
void QKColorModule::updateUI(bool relabel) {
    if (auto preview = control<QKColorPickView>("previewView", "updateUI")) {
        preview->set_oldColor(iInitialColor);
        preview->set_newColor(get_rgbCompColor());
        preview->refreshGraphics();
    }
    // The rows are refreshed only while their page is showing, so changeView must come through
    // here when it turns to the slider page.
    if (iViewType == COLOR_VIEW_TYPE_SLIDER) {
        updateSliderColors(7);
        const bool rgb = iSliderType == SLIDER_VIEW_TYPE_RGB;
        if (rgb || iSliderType == SLIDER_VIEW_TYPE_HSB) {
            if (relabel) {
                for (int row = 0; row < 3; ++row) {
                    const std::string text = neb::NEBLocale::getStringForKey(rgb ? kRgbLabels[row] : kHsbLabels[row]);
                    // Fetched as a plain view because a layout may use either a NEBLabel or a
                    // NEBText for the name; whichever cast succeeds sets the text.
                    auto view = control<neb::NEBView>(kRowLabel[row], "updateUI");
                    if (auto label = std::dynamic_pointer_cast<neb::NEBLabel>(view)) label->set_title(text);
                    if (auto plain = std::dynamic_pointer_cast<neb::NEBText>(view)) plain->set_text(text);
                    if (view) view->refreshGraphics();
                }
                for (int row = 0; row < 3; ++row) {
                    auto f = field(kRowField[row], "updateUI");
                    if (!f) continue;
                    f->set_unitString(rgb ? "" : row == 0 ? "\u00B0" : "%");
                    f->set_minValue(0);
                    // The limits go in before setField clamps the new numbers below. Coming from
                    // HSB mode, a maximum of 100 still in force would not admit a green of 200.
                    f->set_maxValue(rgb ? 255 : kHsbScale[row]);
                    f->set_clampDigits(0);
                    f->clamp();
                    redraw(f, "");
                }
            }
            installHueBackground(!rgb);
            for (int row = 0; row < 3; ++row) {
                if (auto slider = control<neb::NEBSlider>(kRowSlider[row], "updateUI")) {
                    // Sliders run 0..255 in both modes, whatever the field beside them shows: a
                    // hue of 0.5 puts the slider at 127.5 and the field at 180.
                    slider->set_sliderValue(
                        (rgb ? rgbComponent(*iColorObj, row) : hsbComponent(*iColorObj, row)) * 255);
                    slider->refreshGraphics();
                }
            }
            for (int row = 0; row < 3; ++row) {
                const double shown =
                    rgb ? rgbComponent(*iColorObj, row) * 255 : hsbComponent(*iColorObj, row) * kHsbScale[row];
                setField(field(kRowField[row], "updateUI"), shown);
            }
        }
    }
    // Opacity lies outside the page test and is refreshed on each page. An alpha of 0.5 sets the
    // slider to 127.5 and the text to "50".
    if (auto alphaSlider = control<neb::NEBSlider>("alphaSlider", "updateUI")) {
        alphaSlider->set_sliderValue(iColorObj->alpha * 255);
        alphaSlider->refreshGraphics();
    }
    if (auto alphaText = field("alphaText", "updateUI")) {
        alphaText->set_text(roundedText(iColorObj->alpha * 100));
        alphaText->set_unitString("%");
        alphaText->set_minValue(0);
        alphaText->set_maxValue(100);
        alphaText->set_clampDigits(0);
        alphaText->clamp();
        redraw(alphaText, "text");
    }
}

void QKColorModule::enableAlpha(bool on) {
    auto alphaView = control<neb::NEBView>("alphaView", "enableAlpha");
    // Recorded before the check for the view, so whoever reads the colour object sees the setting
    // even when the layout has no "alphaView".
    iColorObj->supportsAlpha = on;
    if (!alphaView) return;
    alphaView->set_visible(on);
    auto v = get_view();
    auto p = v ? v->get_superview() : nullptr;
    if (!v || !p) return;
    if (p->get_width() < v->get_width()) v->sizeTo(p->get_width(), v->get_height());
    if (!on) v->sizeTo(v->get_width(), v->get_height() - alphaView->get_height());
    v->refreshGraphics("");
    // Centres the panel from its final size, so it has to follow the resizing. floor keeps it on
    // whole pixels: a parent 801 wide and a panel 300 wide give 250.
    v->moveTo(std::floor((p->get_width() - v->get_width()) / 2), std::floor((p->get_height() - v->get_height()) / 2));
}

// ---- messages ----

template <int row>
bool QKColorModule::onRowSlider(const std::shared_ptr<neb::NEBControlMessage>&) {
    sliderChanged(row);
    return true;
}

// The row is a template parameter because the dispatch table takes a member function that receives
// only the message; each row thus gets a function of its own, onRowField<1> for "gText".
template <int row>
bool QKColorModule::onRowField(const std::shared_ptr<neb::NEBControlMessage>&) {
    fieldEntered(row, kRowField[row]);
    return true;
}

const neb::NEBDispatchTable& QKColorModule::colorMessages() {
    using T = neb::NEBDispatchTable;
    using C = QKColorModule;
    // Built once, at the first message, and shared by all instances; that is why the entries are
    // member pointers and controlMessage supplies the object. The slider selectors are put
    // together from the names: "rSlider" answers to "rSliderChange".
    static const T table(nullptr, {
                                      T::entry(QKItemViewInterface::SELECTOR_CLICK, &C::onSwatchList),
                                      T::entry(QKItemViewInterface::SELECTOR_DELETE, &C::onSwatchList),
                                      T::entry(QKItemViewInterface::SELECTOR_SORT, &C::onSwatchList),
                                      T::entry(QKItemViewInterface::SELECTOR_UPDATE, &C::onSwatchList),
                                      T::entry(QKColorPickView::ADD_SWATCH_SELECTOR, &C::onSwatchList),
                                      T::entry(QKColorPickView::COLORCHANGED_FINAL_SELECTOR, &C::onPickFinal),
                                      T::entry(QKColorPickView::COLORCHANGED_SELECTOR, &C::onPick),
                                      T::entry(SWATCH_PICKED_SELECTOR, &C::onSwatchPicked),
                                      T::entry("sliderChangeEnd", &C::onSliderChangeEnd),
                                      T::entry("alphaSliderChange", &C::onAlphaSlider),
                                      T::entry(std::string(kRowSlider[0]) + "Change", &C::onRowSlider<0>),
                                      T::entry(std::string(kRowSlider[1]) + "Change", &C::onRowSlider<1>),
                                      T::entry(std::string(kRowSlider[2]) + "Change", &C::onRowSlider<2>),
                                      T::entry(kRowField[0], &C::onRowField<0>),
                                      T::entry(kRowField[1], &C::onRowField<1>),
                                      T::entry(kRowField[2], &C::onRowField<2>),
                                      T::entry("alphaText", &C::onAlphaEntered),
                                      T::entry("eyedropper", &C::onAlphaEntered),
                                      T::entry("viewChanged", &C::onViewChanged),
                                  });
    return table;
}

bool QKColorModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (auto handler = colorMessages().find(message->get_selector())) return (*handler)(*this, message);
    return QKPanelModule::controlMessage(message);
}

bool QKColorModule::onSwatchList(const std::shared_ptr<neb::NEBControlMessage>& message) {
    colorSwatchMsg(message);
    return true;
}

bool QKColorModule::onPick(const std::shared_ptr<neb::NEBControlMessage>& message) {
    pickChanged(message, false);
    return true;
}

bool QKColorModule::onPickFinal(const std::shared_ptr<neb::NEBControlMessage>& message) {
    pickChanged(message, true);
    return true;
}

void QKColorModule::pickChanged(const std::shared_ptr<neb::NEBControlMessage>& message, bool final) {
    auto view = std::dynamic_pointer_cast<QKColorPickView>(message->get_sender());
    if (!view) {
        utils::QKDebugOutput::debugStr("QKColorModule: a pick message from a sender that is no pick view");
        return;
    }
    // A live pick updates RGB and the preview only and stays silent towards the target. The final
    // pick also recomputes HSB, refreshes the controls and tells the target.
    setRGBCompColor(view->get_trackColor(), final);
    notifyTarget(!final);
}

bool QKColorModule::onSwatchPicked(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // The swatch strip's tapped colour becomes the colour, like a tapped swatch.
    auto& strip = getSwatchArray();
    auto sender = std::dynamic_pointer_cast<QKSwatchView>(message->get_sender());
    // The strip may be shorter than the view's index suggests, and the index may be negative, so
    // both ends are checked before it is used.
    if (!sender || sender->get_trackedIndex() < 0 || sender->get_trackedIndex() >= static_cast<int>(strip.size()))
        return true;
    // setRGBCompColor reads the low 24 bits only, so the top byte added here does not alter the
    // opacity.
    setRGBCompColor(strip[static_cast<std::size_t>(sender->get_trackedIndex())] | 0xFF000000u, true);
    notifyTarget(false);
    return true;
}

bool QKColorModule::onSliderChangeEnd(const std::shared_ptr<neb::NEBControlMessage>&) {
    // While a slider moves, its handlers pass `true` to notifyTarget and the target hears nothing;
    // this message at the end of the drag delivers the result, whichever slider sent it.
    notifyTarget(false);
    return true;
}

bool QKColorModule::onAlphaSlider(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto alphaSlider = control<neb::NEBSlider>("alphaSlider", selector.c_str());
    if (!alphaSlider) return true;
    iColorObj->alpha = alphaSlider->get_sliderValue() / 255;
    if (auto alphaText = field("alphaText", selector.c_str())) {
        // Writes the text only. The slider is the source of this change and already stands where
        // the user put it.
        alphaText->set_text(roundedText(iColorObj->alpha * 100));
        redraw(alphaText, "text");
    }
    updatePreview();
    notifyTarget(true);
    return true;
}

bool QKColorModule::onAlphaEntered(const std::shared_ptr<neb::NEBControlMessage>& message) {
    alphaEntered(message->get_selector().c_str());
    return true;
}

bool QKColorModule::onViewChanged(const std::shared_ptr<neb::NEBControlMessage>& message) {
    pageSwitch(message);
    return true;
}

// Takes a row's slider position into the colour and derives the other representation from it. At
// 51 the component is 0.2: the field reads "51" for red in RGB mode and "72" for hue in HSB mode.
void QKColorModule::sliderChanged(int row) {
    auto slider = control<neb::NEBSlider>(kRowSlider[row], "sliderChanged");
    auto f = field(kRowField[row], "sliderChanged");
    if (!slider) return;
    const double value = slider->get_sliderValue() / 255;
    if (iSliderType == SLIDER_VIEW_TYPE_RGB) {
        rgbComponent(*iColorObj, row) = value;
        if (f) f->set_text(roundedText(value * 255));
        updateHSBFromRGB(*iColorObj);
    } else if (iSliderType == SLIDER_VIEW_TYPE_HSB) {
        hsbComponent(*iColorObj, row) = value;
        if (f) f->set_text(roundedText(value * kHsbScale[row]));
        // Rewrites only the RGB side, so dragging saturation down to 0 and up again keeps the hue.
        // Deriving HSB from the resulting grey would reset it to 0.
        updateRGBFromHSB(*iColorObj);
    }
    if (f) redraw(f, "text");
    updateSliderColors(kOtherRows[row]);
    updatePreview();
    notifyTarget(true);
}

// Takes a typed number into the colour, moves the slider to match and tells the target. It needs
// both controls and changes nothing if one is missing.
void QKColorModule::fieldEntered(int row, const char* id) {
    auto f = field(id, "fieldEntered");
    auto slider = control<neb::NEBSlider>(kRowSlider[row], "fieldEntered");
    if (!f || !slider) return;
    const bool rgb = iSliderType == SLIDER_VIEW_TYPE_RGB;
    if (rgb || iSliderType == SLIDER_VIEW_TYPE_HSB) {
        const double n = neb::NEBLocale::parseFloat(f->get_text());
        const double shown =
            rgb ? rgbComponent(*iColorObj, row) * 255 : hsbComponent(*iColorObj, row) * kHsbScale[row];
        // The field reports whenever its keypad closes: the rounded number it was shown
        // is no change, and no number leaves the colour as it is.
        if (std::isnan(n) || f->get_text() == roundedText(shown)) {
            // A saturation of 0.333 shows "33"; taking that text as input would pull the colour to
            // 0.33 and notify the target although nobody typed anything. Writing the rounded value
            // back also replaces text that is no number.
            setField(f, shown);
            return;
        }
        // Scales to a fraction and limits it to 0..1: "90" for hue gives 0.25 and puts the slider
        // at 63.75, while "300" for red gives 1.
        const double component = std::max(0.0, std::min(1.0, n / (rgb ? 255 : kHsbScale[row])));
        (rgb ? rgbComponent(*iColorObj, row) : hsbComponent(*iColorObj, row)) = component;
        slider->set_sliderValue(component * 255);
        rgb ? updateHSBFromRGB(*iColorObj) : updateRGBFromHSB(*iColorObj);
    }
    slider->refreshGraphics();
    updateSliderColors(kOtherRows[row]);
    updatePreview();
    notifyTarget(false);
}

void QKColorModule::alphaEntered(const char* operation) {
    auto alphaText = field("alphaText", operation);
    if (!alphaText) return;
    const double n = neb::NEBLocale::parseFloat(alphaText->get_text());
    // Unchanged text ends the work only for the field's own message. Under "eyedropper" the same
    // text is applied again and the target is told.
    const bool typed = std::string(operation) == "alphaText";
    if (std::isnan(n) || (typed && alphaText->get_text() == roundedText(iColorObj->alpha * 100))) {
        setField(alphaText, iColorObj->alpha * 100);
        return;
    }
    // Percent to fraction with limits: "50" gives 0.5 and a slider at 127.5, "140" gives 1.
    iColorObj->alpha = std::max(0.0, std::min(1.0, n / 100));
    if (auto alphaSlider = control<neb::NEBSlider>("alphaSlider", operation)) {
        alphaSlider->set_sliderValue(iColorObj->alpha * 255);
        alphaSlider->refreshGraphics();
    }
    updatePreview();
    notifyTarget(false);
}

void QKColorModule::pageSwitch(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_isTestMessage()) return;
    auto group = std::dynamic_pointer_cast<neb::NEBRadioGroup>(message->get_sender());
    if (!group) {
        utils::QKDebugOutput::debugStr("QKColorModule: \"viewChanged\" from a sender that is no radio group");
        return;
    }
    const int i = group->get_selectedItem();
    const int page = i < 3 ? i : COLOR_VIEW_TYPE_SLIDER;
    // Items 2 and 3 are one page in two modes: 2 gives SLIDER_VIEW_TYPE_HSB (0), 3 gives
    // SLIDER_VIEW_TYPE_RGB (1). Items 0 and 1 leave the mode alone, so it is remembered.
    if (i >= 2) iSliderType = i - 2;
    neb::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    prefs.set(PREFS_SLIDER_TYPE, neb::Value(iSliderType));
    // Going between the HSB and RGB items stays on page 2, so the rows are relabelled in place and
    // the view stack is not asked to switch.
    if (page == iViewType) {
        updateUI(true);
    } else {
        changeView(page);
    }
    // Stores the item and not the page, because setup hands this number to the radio group; the
    // page alone could not tell HSB from RGB.
    prefs.set(PREFS_VIEW_TYPE, neb::Value(i));
}

// Answers the swatch grid and the preview's request to add a swatch. SELECTOR_UPDATE ties a cell
// to its swatch through refObject, and click, delete and sort find the swatch through that link,
// not through the cell's index.
void QKColorModule::colorSwatchMsg(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto item = message->get_data().get("item").asObject<QKItemViewItem>();
    auto swatchOf = [&]() -> std::shared_ptr<QKColorSwatch> {
        return item ? std::dynamic_pointer_cast<QKColorSwatch>(item->refObject) : nullptr;
    };
    auto rebuild = [&] {
        if (auto grid = control<QKItemViewInterface>("colorSwatchView", selector.c_str()))
            grid->updateItems(static_cast<int>(cColorSwatchList.size()));
    };
    if (selector == QKItemViewInterface::SELECTOR_UPDATE) {
        if (!item) return;
        if (item->index < 0 || item->index >= static_cast<int>(cColorSwatchList.size())) {
            // A cell past the end of the list loses its swatch, so a later click or delete on it
            // finds none and does nothing.
            item->refObject = nullptr;
            return;
        }
        auto swatch = cColorSwatchList[static_cast<std::size_t>(item->index)];
        item->refObject = swatch;
        if (!item->sprite) return;
        const double s = item->size;
        aeris::Graphics& g = item->sprite->graphics();
        // The same sprite can be drawn again for another swatch, so the former drawing goes first.
        // At size 50 the faint plate is 46 wide and the colour on it 40, which leaves a border of
        // 3 on each side.
        g.clear();
        g.beginFill(0x000000, 0.1);
        g.drawRoundRect(2, 0, s - 4, s - 4, 6, 6);
        g.endFill();
        g.beginFill(swatchColor(swatch->rgb), 1);
        g.drawRoundRect(5, 3, s - 10, s - 10, 3, 3);
        g.endFill();
    } else if (selector == QKItemViewInterface::SELECTOR_CLICK) {
        auto swatch = swatchOf();
        if (!swatch) return;
        setRGBCompColor(swatchColor(swatch->rgb) + 0xFF000000u, true);
        notifyTarget(false);
    } else if (selector == QKItemViewInterface::SELECTOR_DELETE) {
        auto swatch = swatchOf();
        // Compares pointers, not colours, so of two swatches with the same colour exactly the
        // chosen one is removed.
        auto found = std::find(cColorSwatchList.begin(), cColorSwatchList.end(), swatch);
        if (!swatch || found == cColorSwatchList.end()) return;
        cColorSwatchList.erase(found);
        rebuild();
    } else if (selector == QKItemViewInterface::SELECTOR_SORT) {
        auto swatch = swatchOf();
        auto found = std::find(cColorSwatchList.begin(), cColorSwatchList.end(), swatch);
        if (!swatch || found == cColorSwatchList.end()) return;
        cColorSwatchList.erase(found);
        // The limit is the size after the removal, and a value equal to it means the end: with
        // five swatches, four remain, so a newIndex of 9 becomes 4 and appends. The local `swatch`
        // keeps the object alive between erase and insert.
        const int to = std::clamp(message->get_data().get("newIndex").asInt(), 0,
                                  static_cast<int>(cColorSwatchList.size()));
        cColorSwatchList.insert(cColorSwatchList.begin() + to, swatch);
    } else if (selector == QKColorPickView::ADD_SWATCH_SELECTOR) {
        // The newest swatch goes to the front and keeps no opacity, since getRGBCompColor returns
        // 24 bits. This message needs no item.
        cColorSwatchList.insert(cColorSwatchList.begin(), std::make_shared<QKColorSwatch>(getRGBCompColor()));
        rebuild();
    }
}

}  // namespace ui
