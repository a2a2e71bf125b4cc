#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/core/XML.h"
#include "ui/QKPanelModule.h"

namespace aeris {
class BitmapData;
class Rectangle;
class Sprite;
}  // namespace aeris

namespace neb {
class NEBSlider;
class NEBMessageHandler;
}  // namespace neb

namespace ui {

class QKNumberFieldInterface;

// The colour the panel edits, shared by reference with whoever edits it: both
// representations as unrounded fractions 0..1 (hue 0 and 1 are both red), opacity, and
// whether opacity is edited at all. Whoever changes one side brings the other into step.
struct QKColorObject {
    double rgbR = 0, rgbG = 0, rgbB = 0;
    double hsbH = 0, hsbS = 0, hsbB = 0;
    double alpha = 1;
    bool supportsAlpha = true;
};

// One of the user's swatches: a colour 0xRRGGBB (not a number when its text had no
// hexadecimal digit; it then draws and packs as black).
class QKColorSwatch : public aeris::Object {
public:
    explicit QKColorSwatch(double value = 0) : rgb(value) {}
    double rgb;
    std::string className() const override { return "QKColorSwatch"; }
};

// The colour picker panel ("colorPanelModule"): one colour with opacity edited on three
// pages (the colour strip with black, white and the eyedropper; the swatch grid; three
// sliders as hue/saturation/brightness or red/green/blue with number fields) and shown
// in a preview beside the colour it was opened with. Its target (the opener) is told
// with COLOR_CHANGED_FINAL_SELECTOR when the user settles on a colour and reads it back
// through getRGBCompColor and get_alpha; live changes tell it nothing.
//
// Components become bytes by multiplying by 255 and truncating (0.5 gives 127); a value
// that is not a number packs as 0.
//
// Sound where the input falls short: a typed text that is no number leaves the colour
// and the controls as they were; the user's swatches are read back from "colorPrefXML"
// at the first set-up of a run (before the default list), and the swatch strip is saved
// whenever it changes; a tapped strip swatch ("QKSwatchPickedSelector") becomes the
// colour. A control missing from the layout is logged and its step skipped.
class QKColorModule : public QKPanelModule {
public:
    static constexpr int COLOR_VIEW_TYPE_WHEEL = 0;
    static constexpr int COLOR_VIEW_TYPE_SWATCH = 1;
    static constexpr int COLOR_VIEW_TYPE_SLIDER = 2;
    static constexpr int SLIDER_VIEW_TYPE_HSB = 0;
    static constexpr int SLIDER_VIEW_TYPE_RGB = 1;
    static constexpr const char* COLOR_CHANGED_SELECTOR = "QKColorModuleColorChangedSelector";
    static constexpr const char* COLOR_CHANGED_FINAL_SELECTOR = "QKColorModuleColorChangedFinalSelector";
    static constexpr const char* SWATCH_PICKED_SELECTOR = "QKSwatchPickedSelector";
    static constexpr const char* PREFS_SLIDER_TYPE = "colorSliderType";
    static constexpr const char* PREFS_VIEW_TYPE = "colorViewType";
    static constexpr const char* PREFS_SWATCH_XML = "colorPrefXML";
    static constexpr const char* PREFS_SWATCH_INDEX = "swatchIndex";
    static constexpr const char* PREFS_SWATCH_COLOR = "SwatchColor";

    QKColorModule();

    // ---- the colour ----
    virtual std::shared_ptr<QKColorObject> get_colorObject() const { return iColorObj; }
    virtual std::int32_t get_rgbColor() const;
    virtual double get_alpha() const { return iColorObj->alpha; }
    // 0xAARRGGBB.
    virtual std::uint32_t get_rgbCompColor() const;
    virtual std::uint32_t getRGBCompColor() const;
    // The low 24 bits become the RGB side; opacity stays. With `update` the HSB side
    // follows and the panel refreshes; without, only the preview (live picking).
    virtual void setRGBCompColor(std::uint32_t color, bool update = true);
    virtual void setAlpha(double alpha) { iColorObj->alpha = alpha; }
    // The colour with the opacity held now in the top byte.
    virtual void setInitialColor(std::uint32_t color);
    virtual std::uint32_t get_initialColor() const { return iInitialColor; }
    virtual void updateRGBFromHSB(QKColorObject& color);
    virtual void updateHSBFromRGB(QKColorObject& color);

    // ---- target, page, pick snapshot ----
    virtual std::shared_ptr<neb::NEBObject> get_controlTarget() const { return iTargetControl.lock(); }
    virtual void set_controlTarget(const std::shared_ptr<neb::NEBObject>& target) { iTargetControl = target; }
    virtual void notifyTarget(bool suppress = false);
    virtual int get_viewType() const { return iViewType; }
    virtual int get_sliderType() const { return iSliderType; }
    virtual void changeView(int page);
    virtual std::shared_ptr<aeris::BitmapData> get_pickBitmap() const { return iPickBitmap; }
    virtual void showHidePanelStack(bool show);
    virtual void updatePickBitmap();
    virtual void updateSwatchColor() {}

    // ---- set-up and refresh ----
    void setup() override;
    void close() override;
    virtual void updateUI(bool relabel = false);
    virtual void updatePreview();
    virtual void enableAlpha(bool on);

    // ---- messages ----
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    virtual void colorSwatchMsg(const std::shared_ptr<neb::NEBControlMessage>& message);

    // ---- slider tracks ----
    // Bits 1, 2, 4: "rSlider", "gSlider", "bSlider"; "alphaSlider" always redraws.
    virtual void updateSliderColors(int mask = 7);
    virtual void drawHueSliderBackground(const std::shared_ptr<neb::NEBSlider>& slider,
                                         const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect);
    virtual void drawAlphaSliderBackground(const std::shared_ptr<neb::NEBSlider>& slider,
                                           const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect);
    // For level sliders (a slider of another class is refused with a log): the track
    // less the theme's thumb margin at its top and bottom.
    virtual void drawHueLevelBackground(const std::shared_ptr<neb::NEBSlider>& slider,
                                        const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect);
    virtual void drawAlphaLevelBackground(const std::shared_ptr<neb::NEBSlider>& slider,
                                          const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect);

    std::string className() const override { return "QKColorModule"; }

    // ---- conversions ----
    static std::int32_t toByte(double component);
    static std::int32_t rgbToComp(double r, double g, double b);
    static std::int32_t hsbToRGB(double h, double s, double v);

    // ---- swatch list and strip, shared by every panel for the run ----
    static std::vector<std::shared_ptr<QKColorSwatch>>& colorSwatchList() { return cColorSwatchList; }
    // Appends one swatch per child element of the root.
    static void readColors(const aeris::XML& xml);
    static aeris::XML writeColors();
    // Loaded on the first call (count sizes it then), the same array afterwards.
    static std::vector<std::uint32_t>& getSwatchArray(int count = -1);
    static bool hasSwatchArray() { return cSwatchArrayLoaded; }
    static void saveSwatchArray();
    static int get_swatchIndex() { return cSwatchIndex; }
    static void set_swatchIndex(int index) { cSwatchIndex = index; }
    static void resetClassState();

protected:
    template <class T>
    std::shared_ptr<T> control(const char* id, const char* operation) const;
    std::shared_ptr<QKNumberFieldInterface> field(const char* id, const char* operation) const;
    void setField(const std::shared_ptr<QKNumberFieldInterface>& field, double shown);
    void sliderChanged(int row);
    void fieldEntered(int row, const char* id);
    void alphaEntered(const char* operation);
    void pageSwitch(const std::shared_ptr<neb::NEBControlMessage>& message);
    void installHueBackground(bool on);

    int iViewType = COLOR_VIEW_TYPE_WHEEL;
    int iSliderType = SLIDER_VIEW_TYPE_HSB;
    std::shared_ptr<QKColorObject> iColorObj;
    std::uint32_t iInitialColor = 0;
    std::shared_ptr<aeris::BitmapData> iPickBitmap;
    std::weak_ptr<neb::NEBObject> iTargetControl;

    static inline std::vector<std::shared_ptr<QKColorSwatch>> cColorSwatchList;
    static inline std::vector<std::uint32_t> cSwatchArray;
    static inline bool cSwatchArrayLoaded = false;
    static inline int cSwatchIndex = 0;
    static inline bool cSwatchListRead = false;

private:
    // The panel's control messages by selector; the others go to the panel module.
    static const neb::NEBDispatchTable& colorMessages();
    bool onSwatchList(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onPick(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onPickFinal(const std::shared_ptr<neb::NEBControlMessage>& message);
    // The pick view's colour; final ends the drag.
    void pickChanged(const std::shared_ptr<neb::NEBControlMessage>& message, bool final);
    bool onSwatchPicked(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onSliderChangeEnd(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onAlphaSlider(const std::shared_ptr<neb::NEBControlMessage>& message);
    template <int row>
    bool onRowSlider(const std::shared_ptr<neb::NEBControlMessage>& message);
    template <int row>
    bool onRowField(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onAlphaEntered(const std::shared_ptr<neb::NEBControlMessage>& message);
    bool onViewChanged(const std::shared_ptr<neb::NEBControlMessage>& message);
};

}  // namespace ui
