#include "neb/theme/default/NEBDefaultWindowTheme.h"

#include <algorithm>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/theme/NEBTheme.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

constexpr std::uint32_t kWorkspaceColor = 0x3C3F46;
constexpr std::uint32_t kBodyColor = 0xECECEC;
constexpr std::uint32_t kBorderColor = 0x202020;
constexpr std::uint32_t kInactiveTitleColor = 0xA8A8A8;
constexpr std::uint32_t kTipColor = 0xFFFFE0;
constexpr double kCloseBox = 12;

bool frameless(const NEBWindow& window) {
    const std::string& style = window.get_style();
    const std::string type = window.get_type();
    return style == NEBWindow::STYLE_PLAIN || style == NEBWindow::STYLE_SIMPLE || type == NEBWindow::TYPE_WORKSPACE ||
           type == NEBWindow::TYPE_MENU;
}

std::uint32_t hiliteColor() {
    auto theme = NEBTheme::get_instance();
    return theme ? static_cast<std::uint32_t>(theme->get_hiliteColor()) & 0xFFFFFF : 0x7780CC;
}

std::shared_ptr<aeris::TextField> makeLabel(double size) {
    auto field = std::make_shared<aeris::TextField>();
    field->setSelectable(false);
    field->setMouseEnabled(false);
    auto theme = NEBTheme::get_instance();
    aeris::TextFormat format(theme ? theme->getStandardFontName() : std::string("Sans"), size);
    field->setDefaultTextFormat(format);
    field->setAutoSize("left");
    return field;
}

std::shared_ptr<aeris::TextField> labelOf(const Value& data) { return data.asObject<aeris::TextField>(); }

aeris::Rectangle rectOf(const Value& map) {
    return aeris::Rectangle(map.get("x").asNumber(), map.get("y").asNumber(), map.get("width").asNumber(),
                            map.get("height").asNumber());
}

}  // namespace

const aeris::ClassState::Entry kNEBDefaultWindowThemeState([] { NEBDefaultWindowTheme::transitionFunction = nullptr; });

void NEBDefaultWindowTheme::construct(const aeris::XML& xml) {
    cInstance = sharedAs<NEBDefaultWindowTheme>();
    NEBWindowTheme::construct(xml);
}

void NEBDefaultWindowTheme::readXML() {
    NEBWindowTheme::readXML();
    const std::pair<const char*, double*> fields[] = {
        {"dockHorizMargin", &iDockHorizMargin},
        {"dockVertMargin", &iDockVertMargin},
        {"dockHorizFinalMargin", &iDockHorizFinalMargin},
        {"dockVertFinalMargin", &iDockVertFinalMargin},
        {"tabLeftOffset", &iTabLeftOffset},
        {"tabRightOffset", &iTabRightOffset},
        {"tabHorizOffset", &iTabHorizOffset},
        {"tabTopOffset", &iTabTopOffset},
        {"tabHeight", &iTabHeight},
        {"tabContentVertOffset", &iTabContentVertOffset},
        {"tabWidthAddSpace", &iTabWidthAddSpace},
        {"tabWidthImageSpace", &iTabWidthImageSpace},
        {"tabWidthCloseSpace", &iTabWidthCloseSpace},
    };
    for (const auto& [name, field] : fields) {
        if (iXML.hasAttribute(name)) *field = aeris::toNumber(iXML.attribute(name));
    }
}

double NEBDefaultWindowTheme::titleHeight(const WindowPtr& window) const {
    if (frameless(*window)) return 0;
    const std::string type = window->get_type();
    if (type == NEBWindow::TYPE_DOCUMENT || type == NEBWindow::TYPE_DIALOG) return 24;
    if (type == NEBWindow::TYPE_TOOL) return 16;
    return 0;
}

std::optional<aeris::Rectangle> NEBDefaultWindowTheme::getContentRect(const WindowPtr& window) {
    const double w = window->get_width();
    const double h = window->get_height();
    if (frameless(*window)) return aeris::Rectangle(0, 0, w, h);
    const std::string type = window->get_type();
    if (type == NEBWindow::TYPE_DOCUMENT || type == NEBWindow::TYPE_DIALOG) return aeris::Rectangle(0, 24, w, h - 24);
    if (type == NEBWindow::TYPE_TOOL) return aeris::Rectangle(2, 16, w - 4, h - 18);
    return aeris::Rectangle();
}

bool NEBDefaultWindowTheme::pointInCloseRegion(const WindowPtr& window, const aeris::Point& point) {
    const double title = titleHeight(window);
    if (title == 0) return false;
    const double size = std::min(kCloseBox, title - 4);
    const double left = window->get_width() - size - (title - size) / 2;
    const double top = (title - size) / 2;
    return point.x >= left && point.x < left + size && point.y >= top && point.y < top + size;
}

bool NEBDefaultWindowTheme::pointInMoveRegion(const WindowPtr& window, const aeris::Point& point) {
    const double title = titleHeight(window);
    return title > 0 && point.x >= 0 && point.x < window->get_width() && point.y >= 0 && point.y < title &&
           !pointInCloseRegion(window, point);
}

bool NEBDefaultWindowTheme::pointInSizeRegion(const WindowPtr& window, const aeris::Point& point) {
    if (titleHeight(window) == 0) return false;
    const double w = window->get_width();
    const double h = window->get_height();
    return point.x >= w - kCloseBox && point.x < w && point.y >= h - kCloseBox && point.y < h;
}

// ---- drawing ----

void NEBDefaultWindowTheme::initGraphics(const WindowPtr& window) {
    if (titleHeight(window) == 0 || labelOf(window->get_themeData())) return;
    auto label = makeLabel(titleHeight(window) > 16 ? 12 : 10);
    window->get_drawContainer()->addChild(label);
    window->set_themeData(Value(label));
}

void NEBDefaultWindowTheme::deleteGraphics(const WindowPtr& window) {
    window->get_drawContainer()->graphics().clear();
    if (auto label = labelOf(window->get_themeData())) {
        if (label->parent() == window->get_drawContainer()) window->get_drawContainer()->removeChild(label);
    }
    window->set_themeData(Value(nullptr));
}

void NEBDefaultWindowTheme::refreshGraphics(const WindowPtr& window, const std::string&) {
    auto& g = window->get_drawContainer()->graphics();
    g.clear();
    const double w = window->get_width();
    const double h = window->get_height();
    const std::string type = window->get_type();
    if (type == NEBWindow::TYPE_WORKSPACE) {
        if (!NEBWorkspace::get_isTransparent()) {
            g.beginFill(kWorkspaceColor, 1);
            g.drawRect(0, 0, w, h);
            g.endFill();
        }
        return;
    }
    if (type == NEBWindow::TYPE_MENU) {
        g.lineStyle(1, kBorderColor, 1);
        g.beginFill(kBodyColor, 1);
        g.drawRect(0, 0, w, h);
        g.endFill();
        return;
    }
    const double title = titleHeight(window);
    if (title == 0) return;
    g.lineStyle(1, kBorderColor, 1);
    g.beginFill(kBodyColor, 1);
    g.drawRect(0, 0, w, h);
    g.endFill();
    g.lineStyle();
    g.beginFill(window->get_hilited() ? hiliteColor() : kInactiveTitleColor, 1);
    g.drawRect(1, 1, w - 1, title - 1);
    g.endFill();
    if (window->get_canClose()) {
        const double size = std::min(kCloseBox, title - 4);
        const double left = w - size - (title - size) / 2;
        const double top = (title - size) / 2;
        g.lineStyle(1, kBorderColor, 1);
        g.beginFill(window->get_closeHilited() ? 0xE05050 : kBodyColor, 1);
        g.drawRect(left, top, size, size);
        g.endFill();
        g.moveTo(left + 3, top + 3);
        g.lineTo(left + size - 3, top + size - 3);
        g.moveTo(left + size - 3, top + 3);
        g.lineTo(left + 3, top + size - 3);
    }
    if (window->get_canSize()) {
        g.lineStyle(1, kBorderColor, 0.6);
        for (double d = 4; d <= 10; d += 3) {
            g.moveTo(w - d, h - 2);
            g.lineTo(w - 2, h - d);
        }
    }
    if (auto label = labelOf(window->get_themeData())) {
        label->setText(window->get_title());
        label->setX(6);
        label->setY(std::max(0.0, (title - label->height()) / 2));
        label->setTextColor(window->get_hilited() ? 0xFFFFFF : 0x303030);
    }
}

void NEBDefaultWindowTheme::showWindow(const WindowPtr& window, bool show) {
    const std::string type = window->get_type();
    const bool animated =
        type == NEBWindow::TYPE_TOOL || type == NEBWindow::TYPE_DIALOG || type == NEBWindow::TYPE_MENU;
    if (animated && transitionFunction && transitionFunction(window, show)) return;
    window->set_visible(show);
}

void NEBDefaultWindowTheme::startWindowDrag(const WindowPtr& window) {
    if (window->get_type() != NEBWindow::TYPE_TOOL) return;
    window->get_displayObject()->setFilters({std::make_shared<aeris::BlurFilter>()});
    window->get_displayObject()->setAlpha(0.5);
}

void NEBDefaultWindowTheme::endWindowDrag(const WindowPtr& window) {
    if (window->get_type() == NEBWindow::TYPE_TOOL) window->get_displayObject()->setAlpha(1);
    window->get_displayObject()->setFilters({});
}

// ---- docking ----

double NEBDefaultWindowTheme::getDockHorizMargin(const WindowPtr& window) {
    const std::string& state = window->get_dockState();
    if (window->get_type() == NEBWindow::TYPE_MENU &&
        (state == NEBWindow::DOCK_TOP || state == NEBWindow::DOCK_BOTTOM)) {
        return 0;
    }
    return iDockHorizMargin;
}

double NEBDefaultWindowTheme::getDockVertMargin(const WindowPtr& window) {
    const std::string& state = window->get_dockState();
    if (window->get_type() == NEBWindow::TYPE_MENU &&
        (state == NEBWindow::DOCK_TOP || state == NEBWindow::DOCK_BOTTOM)) {
        return 0;
    }
    return iDockVertMargin;
}

void NEBDefaultWindowTheme::drawDockLine(const std::shared_ptr<aeris::Sprite>& sprite, double x1, double y1, double x2,
                                         double y2) {
    auto& g = sprite->graphics();
    g.beginFill(hiliteColor(), 0.6);
    g.drawRoundRect(x1 - 3, y1 - 3, x2 - x1 + 6, y2 - y1 + 6, 5);
    g.endFill();
}

// ---- tabs ----

double NEBDefaultWindowTheme::getTabWidth(const Value& tab) {
    auto window = tab.get("window").asObject<NEBWindow>();
    double width = iTabWidthAddSpace + iTabWidthCloseSpace;
    if (!window) return width;
    auto label = makeLabel(10);
    label->setText(window->get_title());
    width += label->textWidth();
    if (window->get_windowImage()) width += iTabWidthImageSpace;
    return width;
}

bool NEBDefaultWindowTheme::pointInTabCloseRegion(const Value& tab, const aeris::Point& point) {
    const Value& rectValue = tab.get("tabRect");
    if (!rectValue.isMap()) return false;
    const aeris::Rectangle rect = rectOf(rectValue);
    return point.x >= rect.right() - iTabWidthCloseSpace && point.x < rect.right() && point.y >= rect.y &&
           point.y < rect.bottom();
}

// ---- tool tips ----

void NEBDefaultWindowTheme::initToolTip(const Value& tip) {
    auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
    if (!sprite) return;
    auto label = makeLabel(10);
    label->setX(4);
    label->setY(2);
    sprite->addChild(label);
    Value record = tip;
    record.set("themeData", Value(label));
}

void NEBDefaultWindowTheme::deleteToolTip(const Value& tip) {
    auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
    auto label = labelOf(tip.get("themeData"));
    if (sprite && label && label->parent() == sprite) sprite->removeChild(label);
    Value record = tip;
    record.set("themeData", Value(nullptr));
}

void NEBDefaultWindowTheme::showToolTip(const Value& tip) {
    if (auto sprite = tip.get("displayObject").asObject<aeris::Sprite>()) sprite->setVisible(true);
}

void NEBDefaultWindowTheme::hideToolTip(const Value& tip) {
    if (auto sprite = tip.get("displayObject").asObject<aeris::Sprite>()) sprite->setVisible(false);
}

void NEBDefaultWindowTheme::refreshToolTip(const Value& tip) {
    auto sprite = tip.get("displayObject").asObject<aeris::Sprite>();
    auto label = labelOf(tip.get("themeData"));
    if (!sprite || !label) return;
    label->setText(tip.get("text").asString());
    auto& g = sprite->graphics();
    g.clear();
    g.lineStyle(1, kBorderColor, 1);
    g.beginFill(kTipColor, 1);
    g.drawRect(0, 0, label->width() + 8, label->height() + 4);
    g.endFill();
}

// ---- drag feedback ----

void NEBDefaultWindowTheme::drawDragHilite(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
    auto& g = sprite->graphics();
    g.lineStyle(2, hiliteColor(), 1);
    g.drawRect(rect.x, rect.y, rect.width, rect.height);
}

void NEBDefaultWindowTheme::drawDragFrame(const std::shared_ptr<aeris::Sprite>& sprite, const aeris::Rectangle& rect) {
    auto& g = sprite->graphics();
    g.lineStyle(1, kBorderColor, 1);
    g.drawRect(rect.x, rect.y, rect.width, rect.height);
}

}  // namespace neb
