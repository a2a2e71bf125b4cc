#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "aeris/core/Object.h"
#include "aeris/core/Value.h"
#include "aeris/display/Point.h"

namespace aeris {
class DisplayObject;
class MovieClip;
class Shape;
}  // namespace aeris

namespace neb {
class NEBImage;
class NEBObject;
}  // namespace neb

namespace ui {

class QKBasePanelModule;
class QKControlBarHandler;
class QKControlBarView;

// What a slider item may be given as its formatting function (values entry 8): the
// read-out text for a value. Its presence also keeps the keypad away.
class QKControlBarFormatter : public aeris::Object {
public:
    explicit QKControlBarFormatter(std::function<std::string(double)> format) : format(std::move(format)) {}
    std::string className() const override { return "QKControlBarFormatter"; }
    std::function<std::string(double)> format;
};

// One option of the control bar. The common part is the bar's; the rest belongs to the
// handler of the item's type, which fills what it uses (the others keep their defaults).
struct QKControlBarItem {
    aeris::Value refObject;
    std::string type;
    std::string selector;
    std::string title;
    std::weak_ptr<QKControlBarView> view;
    std::shared_ptr<QKControlBarHandler> handler;
    std::shared_ptr<neb::NEBImage> icon;
    aeris::Value values;
    bool visible = true;
    bool enabled = true;
    std::uint32_t deselectTimeout = 0;
    bool iconCentered = false;
    std::shared_ptr<aeris::MovieClip> clip;
    std::shared_ptr<aeris::DisplayObject> iconSprite;

    // check box and button
    bool isSelected = false;
    bool isEnabled = true;
    std::shared_ptr<aeris::MovieClip> checkClip;  // the check box's or the button's artwork
    std::string buttonType;
    int selectIndex = 0;

    // slider and angle
    double value = 0;
    double minValue = 0;
    double maxValue = 0;
    double stepSize = 0;
    bool snapToZero = false;
    std::string textExtension;
    double numFactor = 1;
    int numPrecision = 2;
    std::shared_ptr<QKControlBarFormatter> formatTextCallback;
    double widthBias = 0;
    std::shared_ptr<aeris::MovieClip> hudClip;  // "sliderClip" or "angleClip"

    // colour
    std::int32_t colorValue = 0;
    double alphaValue = 1;
    bool supportsAlpha = false;
    std::shared_ptr<aeris::Shape> colorShape;

    // panels and lists
    std::weak_ptr<QKBasePanelModule> panel;
    int selectedItem = 0;
    aeris::Value itemList = aeris::Value::array();
    std::weak_ptr<neb::NEBObject> owner;
    std::string moduleName;
    std::shared_ptr<aeris::DisplayObject> brushSprite;
};

using QKControlBarItemPtr = std::shared_ptr<QKControlBarItem>;

// What an item's owner (a brush tool, a text processor, an effect paint tool, a tool
// that opens its own panel from the bar) does with the panel the item opens for it.
class QKControlBarPanelOwner {
public:
    virtual ~QKControlBarPanelOwner() = default;
    virtual void setupPanel(const std::shared_ptr<QKBasePanelModule>& panel) = 0;
    virtual void closePanel(const std::shared_ptr<QKBasePanelModule>& panel) = 0;
};

// The numeric keypad as the slider item reaches it. The keypad tells its target
// "QKKeyboardValueChangedSelector" per key and "QKKeyboardValueFinalChangedSelector" when
// the entry is done, with the value under "value" (display units) and, in the final
// one, clamped to its range. Opening it while it is open closes it.
class QKNumberKeyboardInterface {
public:
    static constexpr const char* VALUE_CHANGED_SELECTOR = "QKKeyboardValueChangedSelector";
    static constexpr const char* VALUE_FINAL_CHANGED_SELECTOR = "QKKeyboardValueFinalChangedSelector";

    virtual ~QKNumberKeyboardInterface() = default;
    // options: [min, max, precision] in display units.
    virtual void openNumberKeyboard(double value, const std::shared_ptr<neb::NEBObject>& target,
                                    const aeris::Point& globalPoint, const std::shared_ptr<neb::NEBObject>& container,
                                    const std::shared_ptr<QKBasePanelModule>& parent, const aeris::Value& options) = 0;

    // The keypad set here, else the application's own (the number keypad handler).
    static std::shared_ptr<QKNumberKeyboardInterface> get_instance() {
        return cInstance ? cInstance : applicationKeypad();
    }
    static void set_instance(std::shared_ptr<QKNumberKeyboardInterface> keypad) { cInstance = std::move(keypad); }

private:
    static std::shared_ptr<QKNumberKeyboardInterface> applicationKeypad();
    static inline std::shared_ptr<QKNumberKeyboardInterface> cInstance;
};

}  // namespace ui
