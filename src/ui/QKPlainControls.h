#pragma once

#include <memory>
#include <string>
#include <vector>

#include "neb/view/NEBView.h"
#include "ui/QKItemViewInterface.h"
#include "ui/QKNumberFieldInterface.h"

namespace aeris {
class Sprite;
}

namespace neb {
class NEBText;
}

namespace ui {

// A number field until the keypad's field comes: it shows its number with its unit in a
// well and clamps like the keypad's field (to the range, whole numbers with clampDigits
// 0); a committed text (commit) goes to its target under its selector. Class id
// "qkplainnumberfield"; attributes "selector" and "target".
class QKPlainNumberField : public neb::NEBView, public QKNumberFieldInterface {
public:
    static void defineClass();

    std::string get_text() const override { return iNumber; }
    void set_text(const std::string& text) override { iNumber = text; }
    const std::string& get_unitString() const { return iUnit; }
    void set_unitString(const std::string& unit) override { iUnit = unit; }
    double get_minValue() const { return iMin; }
    void set_minValue(double value) override { iMin = value; }
    double get_maxValue() const { return iMax; }
    void set_maxValue(double value) override { iMax = value; }
    int get_clampDigits() const { return iClampDigits; }
    void set_clampDigits(int digits) override { iClampDigits = digits; }
    std::shared_ptr<QKBaseContainerView> get_containerView() const { return iContainer.lock(); }
    void set_containerView(const std::shared_ptr<QKBaseContainerView>& container) override { iContainer = container; }
    void clamp() override;
    neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    void set_target(const neb::NEBObjectPtr& target) { iTarget = target; }
    // What the keypad's OK does: the text is entered and reported.
    virtual void commit(const std::string& text);

    void readXML() override;
    void postCreate() override;
    void initGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    std::string className() const override { return "QKPlainNumberField"; }

protected:
    std::string iNumber;
    std::string iUnit;
    double iMin = -1e15, iMax = 1e15;
    int iClampDigits = -1;
    std::string iSelector;
    std::string iTargetId;
    std::weak_ptr<neb::NEBObject> iTarget;
    std::weak_ptr<QKBaseContainerView> iContainer;
    std::shared_ptr<neb::NEBText> iDisplay;
};

// An item grid until the editor panels' grid comes: cells of itemSize in rows across
// the view's width, each drawn by the target; a tap on a cell reports it. No deleting or
// moving by hand (the messages for those come from the full grid). Class id
// "qkplainitemgrid".
class QKPlainItemGrid : public neb::NEBView, public QKItemViewInterface {
public:
    static void defineClass();

    void set_type(int type) override { iType = type; }
    int get_type() const { return iType; }
    void set_target(const neb::NEBObjectPtr& target) override { iTarget = target; }
    neb::NEBObjectPtr get_target() const { return iTarget.lock(); }
    void set_editable(bool editable) override { iEditable = editable; }
    bool get_editable() const { return iEditable; }
    void set_itemSize(double size) override { iItemSize = size; }
    double get_itemSize() const { return iItemSize; }
    void setup(int count) override;
    void updateItems(int count) override;
    const std::vector<std::shared_ptr<QKItemViewItem>>& get_items() const { return iItems; }
    // The cell under a point of the view; -1 for none.
    int itemAt(const aeris::Point& point) const;

    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKPlainItemGrid"; }

protected:
    void sendItem(const char* selector, const std::shared_ptr<QKItemViewItem>& item);

    int iType = TYPE_LIST;
    std::weak_ptr<neb::NEBObject> iTarget;
    bool iEditable = false;
    double iItemSize = 50;
    std::vector<std::shared_ptr<QKItemViewItem>> iItems;
    std::shared_ptr<aeris::Sprite> iCells;
};

}  // namespace ui
