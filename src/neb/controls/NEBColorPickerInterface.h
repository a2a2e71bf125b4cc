#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aeris/display/Point.h"

namespace neb {

class NEBObject;

// What a colour field needs of the framework's colour picker: opening it for a handler,
// following the finger of the gesture that opened it, and the chosen colour. The picker
// replies to its handler with control messages "newcolor", "endcolor" or "nocolor" sent
// by itself. The colour view registers itself as the open picker; points are in stage
// coordinates.
class NEBColorPickerInterface {
public:
    static constexpr const char* NEWCOLOR = "newcolor";
    static constexpr const char* ENDCOLOR = "endcolor";
    static constexpr const char* NOCOLOR = "nocolor";

    // Opens it next to the anchor; false, doing nothing, when it is already open.
    using SelectColor = bool (*)(const std::shared_ptr<NEBObject>& handler, const aeris::Point& anchor,
                                 bool supportsAlpha, bool supportsNoColor, std::int32_t color, double alpha,
                                 const std::string& mode);

    virtual ~NEBColorPickerInterface() = default;

    virtual std::int32_t get_colorValue() const = 0;
    virtual double get_alphaValue() const = 0;
    virtual void doCurrentMouseTracking(const aeris::Point& stagePoint) = 0;
    virtual void doEndMouseTracking(const aeris::Point& stagePoint) = 0;

    // The picker that is open, or null.
    static std::shared_ptr<NEBColorPickerInterface> get_instance() { return cInstance.lock(); }
    static void set_instance(const std::shared_ptr<NEBColorPickerInterface>& picker) { cInstance = picker; }
    // Installed by the colour view; without one no picker opens.
    static SelectColor get_selectColor() { return cSelectColor; }
    static void set_selectColor(SelectColor select) { cSelectColor = select; }

    static void resetClassState() {
        cInstance.reset();
        cSelectColor = nullptr;
    }

private:
    static inline std::weak_ptr<NEBColorPickerInterface> cInstance;
    static inline SelectColor cSelectColor = nullptr;
};

}  // namespace neb
