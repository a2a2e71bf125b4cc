#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Rectangle.h"
#include "neb/view/NEBView.h"

namespace aeris {
class BitmapData;
class DisplayObject;
class Shape;
class Sprite;
}  // namespace aeris

namespace ui {

class QKColorModule;

// A small view of the colour panel in one of six roles ("type" in the layout):
// "colorpreview" (the new colour left, the old one right; a tap on the left asks for a
// swatch, on the right takes the old colour back), "coloreyedropper" (hides the panels
// and picks what the screen shows under the finger), "colorblack", "colorwhite" (one-tap
// picks), "colorwheel" (the colour strip picture) and "colorswatches" (6 rows of 38
// fixed colours: a grey ramp, six primaries and secondaries, the 216 web-safe colours).
// The strip, the grid and the eyedropper pick from the module's snapshot of its container
// and show a loupe over the editor while the finger is down. The view reports to the
// module named by "module": COLORCHANGED_SELECTOR while a pick is tracked,
// COLORCHANGED_FINAL_SELECTOR when it ends, "addSwatch" from the preview; the module
// reads trackColor. Without a module the view picks nothing.
class QKColorPickView : public neb::NEBView {
public:
    static constexpr const char* TYPE_COLORPREVIEW = "colorpreview";
    static constexpr const char* TYPE_COLORWHEEL = "colorwheel";
    static constexpr const char* TYPE_COLORSWATCH = "colorswatches";
    static constexpr const char* TYPE_COLOREYEDROPPER = "coloreyedropper";
    static constexpr const char* TYPE_COLORBLACK = "colorblack";
    static constexpr const char* TYPE_COLORWHITE = "colorwhite";
    static constexpr const char* COLORCHANGED_SELECTOR = "QKColorChangedSelector";
    static constexpr const char* COLORCHANGED_FINAL_SELECTOR = "QKColorChangedFinalSelector";
    static constexpr const char* COLOR_NEWCLICKED_SELECTOR = "QKColorNewClickedSelector";
    static constexpr const char* ADD_SWATCH_SELECTOR = "addSwatch";
    static inline const aeris::Rectangle cMainColorRect{0, 0, 55, 55};
    static inline const aeris::Rectangle cOldColorRect{55, 0, 55, 55};
    static constexpr int GRID_COLUMNS = 38;
    static constexpr int GRID_ROWS = 6;

    static void defineClass();

    virtual std::shared_ptr<QKColorModule> get_module() const { return iModule.lock(); }
    virtual void set_module(const std::shared_ptr<QKColorModule>& module) { iModule = module; }
    virtual const std::string& get_type() const { return iType; }
    virtual void set_type(const std::string& type) { iType = type; }
    virtual std::uint32_t get_oldColor() const { return iOldColor; }
    virtual void set_oldColor(std::uint32_t color) { iOldColor = color; }
    virtual std::uint32_t get_newColor() const { return iNewColor; }
    virtual void set_newColor(std::uint32_t color) { iNewColor = color; }
    virtual std::uint32_t get_trackColor() const { return iTrackColor; }
    virtual void set_trackColor(std::uint32_t color) { iTrackColor = color; }
    const std::vector<std::int32_t>& get_colorArray() const { return iColorArray; }
    std::shared_ptr<aeris::Sprite> get_spyGlass() const { return iSpyGlass; }
    std::shared_ptr<aeris::BitmapData> get_spyGlassMap() const { return iSpyGlassMap; }

    virtual void setupColorArray();
    // 0xRRGGBB from fractions 0..1, channels rounded (to multiples of 51 when webSafe).
    static std::int32_t HSBToRGB(double hue, double saturation, double brightness, bool webSafe = false);
    virtual std::int32_t getColorRGBValueForWheelPoint(const aeris::Point& point);
    virtual std::int32_t getColorRGBValueForSpotArray(const aeris::Point& point);

    void readXML() override;
    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    virtual void setupSpyGlass();
    // The snapshot's pixel under a point of this view (0xRRGGBB; 0 outside).
    virtual std::uint32_t getPickColor(const aeris::Point& point);
    virtual void moveSpyGlass(const aeris::Point& point);
    virtual void removeSpyGlass();

    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;

    std::string className() const override { return "QKColorPickView"; }

protected:
    void send(const char* selector);
    bool picks() const;
    // The display object the loupe floats in: the editor's container view.
    std::shared_ptr<aeris::Sprite> loupeHost() const;
    std::shared_ptr<aeris::DisplayObject> takeClip(const std::string& name);
    void giveClipBack();

    std::weak_ptr<QKColorModule> iModule;
    std::string iType = TYPE_COLORPREVIEW;
    std::uint32_t iOldColor = 0x88FF0000;
    std::uint32_t iNewColor = 0x88FFFFFF;
    std::vector<std::int32_t> iColorArray;
    std::shared_ptr<aeris::Shape> iTopColor, iTopMask, iBottomColor, iBottomMask;
    std::shared_ptr<aeris::Shape> iBlackShape, iWhiteShape;
    std::uint32_t iTrackColor = 0xFFFFFF;
    std::shared_ptr<aeris::Sprite> iContainerSprite;
    std::shared_ptr<aeris::Sprite> iSpyGlass;
    std::shared_ptr<aeris::BitmapData> iSpyGlassMap;
    std::shared_ptr<aeris::BitmapData> iSourceBitmap;
    std::weak_ptr<aeris::Sprite> iSpyGlassHost;
    bool iTracking = false;
};

}  // namespace ui
