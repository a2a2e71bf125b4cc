#include "ui/QKAButtons.h"

#include "aeris/core/XML.h"
#include "aeris/display/DisplayObject.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBCoreUtils.h"

namespace ui {

void QKAWrappedButton::construct(const aeris::XML& xml) {
    if (!xml.isNull()) {
        aeris::XML element = xml;
        const std::string name = element.localName();
        element.setLocalName(wrappedElementName());
        iButtonObject = std::dynamic_pointer_cast<neb::NEBButton>(neb::NEBCoreUtils::createObjectFromXML(element));
        element.setLocalName(name);
    }
    QKAControl::construct(xml);
    iTrackInView = false;
}

bool QKAWrappedButton::get_selected() const { return iButtonObject && iButtonObject->get_selected(); }

void QKAWrappedButton::set_selected(bool selected) {
    if (iButtonObject) iButtonObject->set_selected(selected);
}

void QKAWrappedButton::moveTo(double x, double y) {
    if (iButtonObject) iButtonObject->moveTo(x, y);
    NEBView::moveTo(x, y);
}

void QKAWrappedButton::sizeTo(double width, double height) {
    if (iButtonObject) iButtonObject->sizeTo(width, height);
    NEBView::sizeTo(width, height);
}

void QKAWrappedButton::initGraphics() {
    if (iButtonObject) iButtonObject->initGraphics();
}

void QKAWrappedButton::deleteGraphics() {
    if (iButtonObject) iButtonObject->deleteGraphics();
    QKAView::deleteGraphics();
}

void QKAWrappedButton::deleteView() {
    QKAControl::deleteView();
    if (iButtonObject) iButtonObject->deleteView();
}

void QKAWrappedButton::refreshGraphics(const std::string& kind) {
    QKAView::refreshGraphics(kind);
    if (!iButtonObject) return;
    if (copiesEnabled()) iButtonObject->set_enabled(QKAControl::get_enabled());
    iButtonObject->refreshGraphics(kind);
    const neb::Value theme = iButtonObject->get_themeData();
    setThemeFromDisplayObject(theme.isMap() ? theme.get("clip").asObject<aeris::DisplayObject>() : nullptr);
}

void QKAWrappedButton::mouseStateChanged(const std::string& state) {
    iButtonObject->mouseStateChanged(state);
    refreshGraphics(REFRESH_ALL);
}

void QKAWrappedButton::startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iButtonObject || !iButtonObject->get_enabled()) return;
    iTrackInView = true;
    iButtonObject->set_clickHilited(true);
    mouseStateChanged("clickIn");
}

void QKAWrappedButton::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                            bool moved, const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iButtonObject || !iButtonObject->get_enabled()) return;
    const bool continues = iButtonObject->get_continues();
    if (moved || continues) {
        const bool inside = current.x >= 0 && current.x < iButtonObject->get_width() && current.y >= 0 &&
                            current.y < iButtonObject->get_height();
        if (inside != iTrackInView) {
            iTrackInView = inside;
            iButtonObject->set_clickHilited(inside);
            mouseStateChanged(inside ? "clickIn" : "clickOut");
        }
    }
    if (continues && !moved && iTrackInView) iButtonObject->sendMessage(false, "controlStateNone");
}

void QKAWrappedButton::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                        const std::shared_ptr<neb::NEBEventMessage>&) {
    if (!iButtonObject || !iButtonObject->get_enabled()) return;
    // The click may delete this view.
    auto self = sharedAs<QKAWrappedButton>();
    auto button = iButtonObject;
    bool click = false;
    if (iTrackInView) {
        if (button->get_toggles()) button->set_selected(!button->get_selected());
        click = !button->get_continues();
    }
    button->set_clickHilited(false);
    mouseStateChanged("clickOut");
    if (click) button->buttonClicked();
}

bool QKAPlainButton::get_enabled() const { return iButtonObject ? iButtonObject->get_enabled() : iEnabled; }

void QKAPlainButton::set_enabled(bool enabled) {
    if (iButtonObject) iButtonObject->set_enabled(enabled);
    iEnabled = enabled;
}

}  // namespace ui
