#pragma once

#include <limits>
#include <memory>
#include <string>

#include "neb/core/NEBObject.h"

namespace neb {

class NEBView;

// One column or row of a layout manager: a default size (from XML, or derived from the
// weight for "auto" constraints on every layout pass), a weight among the auto
// constraints, a minimum, and the calculated size and position of the last pass.
// Only the type "fixed" is fixed; any other type is sized like "auto".
class NEBLayoutConstraint : public NEBObject {
public:
    static constexpr const char* TYPE_FIXED = "fixed";
    static constexpr const char* TYPE_AUTO = "auto";

    NEBLayoutConstraint();
    ~NEBLayoutConstraint() override;

    // A view reference kept for callers; the layout passes neither set nor read it.
    virtual std::shared_ptr<NEBView> get_view() const { return iView.lock(); }
    virtual void set_view(const std::shared_ptr<NEBView>& view) { iView = view; }
    virtual double get_position() const { return iPosition; }
    virtual void set_position(double position) { iPosition = position; }
    virtual double get_oldPosition() const { return iOldPosition; }
    virtual void set_oldPosition(double position) { iOldPosition = position; }
    virtual double get_defSize() const { return iSize; }
    virtual void set_defSize(double size) { iSize = size; }
    virtual double get_size() const { return iCalculatedSize; }
    virtual void set_size(double size) { iCalculatedSize = size; }
    // position + size.
    virtual double get_end() const { return iPosition + iCalculatedSize; }
    virtual double get_oldSize() const { return iOldSize; }
    virtual void set_oldSize(double size) { iOldSize = size; }
    virtual double get_autoWeight() const { return iAutoWeight; }
    virtual void set_autoWeight(double weight) { iAutoWeight = weight; }
    virtual double get_minSize() const { return iMinSize; }
    virtual void set_minSize(double size) { iMinSize = size; }
    virtual const std::string& get_type() const { return iType; }
    virtual void set_type(const std::string& type) { iType = type; }
    // Sets both the default and the calculated size.
    virtual void set_pixelSize(double size);

    bool isFixed() const { return iType == TYPE_FIXED; }

    // "type", "size", "minSize".
    void readXML() override;
    // "[NEBLayoutColumn 'a'] defSize: 100 size: NaN -> 100, pos: NaN -> 0, minSize: 2"
    std::string toString() const override;

protected:
    // A number attribute when present; what does not parse gives NaN.
    bool readNumber(const char* name, double& out) const;

    std::weak_ptr<NEBView> iView;
    double iSize = 1;
    double iAutoWeight = 0;
    double iPosition = 0;
    double iOldPosition = std::numeric_limits<double>::quiet_NaN();
    double iCalculatedSize = 1;
    double iOldSize = std::numeric_limits<double>::quiet_NaN();
    double iMinSize = 0;
    std::string iType = TYPE_AUTO;
};

using NEBLayoutConstraintPtr = std::shared_ptr<NEBLayoutConstraint>;

}  // namespace neb
