#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/tool/QKSelectionTool.h"

namespace aeris {
class BitmapFilter;
class Sprite;
}  // namespace aeris

namespace editor::tool {

// The base of the tools that draw a closed outline (marquee, lasso, polygon lasso): a
// feather radius and an anti-alias switch, the sprite the outline shows on while it is
// tracked, and the room the feather blur needs. A shape without feather and anti-alias
// reaches the mask hard (every covered pixel fully selected).
//
// A finished shape is drawn filled into a fresh sprite with applySettings(sprite, true),
// its bounds starting at (getShapeOffset(), getShapeOffset()), and handed over with
// drawToSelection(sprite, getShapeRect(bounds)). Settings: "feather" and "antiAlias" on
// the tool's element and in its stored `tool` element. Script thread only.
class QKShapeSelectionTool : public QKSelectionTool {
public:
    QKShapeSelectionTool();

    void readXML() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void activate(bool active) override;
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;
    void drawToSelection(const std::shared_ptr<aeris::DisplayObject>& shape, const aeris::Rectangle& rect) override;

    int get_feather() const { return iFeather; }
    void set_feather(int feather) { iFeather = feather; }
    bool get_antiAlias() const { return iAntiAlias; }
    void set_antiAlias(bool on) { iAntiAlias = on; }
    const std::shared_ptr<aeris::Sprite>& get_drawSprite() const { return iDrawSprite; }

    virtual bool wantsHardSelection() const;
    virtual void updateDrawSprite();
    virtual void applySettings(aeris::Sprite& sprite, bool highQuality) const;
    // `rect` grown by the feather on every side.
    virtual aeris::Rectangle getShapeRect(const aeris::Rectangle& rect) const;
    virtual int getShapeOffset() const { return iFeather; }
    virtual std::vector<std::shared_ptr<aeris::BitmapFilter>> getFilters(bool highQuality) const;
    virtual void updateSelectionTypeIcon() {}
    virtual std::string getSelectionTypeIconID() const { return std::string(); }

    std::string className() const override { return "QKShapeSelectionTool"; }

protected:
    // The closed polygon through the points, filled white, in a sprite with the final
    // filters; placed so that `origin` lands at the feather offset. Null for no points.
    std::shared_ptr<aeris::Sprite> polygonShape(const std::vector<aeris::Point>& points, const aeris::Point& origin) const;
    // The whole-pixel bounds of the points (each rounded down): the rectangle from the
    // smallest to the largest.
    aeris::Rectangle roundedBounds(const std::vector<aeris::Point>& points) const;
    // The two-tone line style of the on-screen outlines: 3 px white under 1 px black.
    static void feedbackStyle(aeris::Sprite& sprite, bool wide);

    int iFeather = 0;
    bool iAntiAlias = true;
    std::shared_ptr<aeris::Sprite> iDrawSprite;
};

}  // namespace editor::tool
