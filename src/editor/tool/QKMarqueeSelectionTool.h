#pragma once

#include "editor/tool/QKShapeSelectionTool.h"

namespace editor::tool {

// A rectangle (with rounded corners of iRadius document pixels) or an ellipse dragged from
// corner to corner (class id "qkmarqueeselectiontool"; the element's "type" chooses the
// shape). The rectangle's bar has a "Corners" slider (0 to 50 px) at index 1; its
// anti-alias box shows off and cannot change while the corners are sharp. The radius is
// stored, the feather never read back. Script thread only.
class QKMarqueeSelectionTool : public QKShapeSelectionTool {
public:
    static constexpr int TYPE_RECT = 0;
    static constexpr int TYPE_CIRCLE = 1;
    static constexpr int MAX_RADIUS = 50;

    QKMarqueeSelectionTool();

    int get_radius() const { return iRadius; }
    void set_radius(int radius) { iRadius = radius; }
    int get_type() const { return iType; }

    void readXML() override;
    bool needsVisibleLayer() override { return false; }
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void currentPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                              const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void doEndPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                            const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void setupSettings() override;
    std::string getSelectionTypeIconID() const override;
    bool wantsHardSelection() const override { return !iAntiAlias && iFeather == 0; }
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;
    virtual void radiusChanged();

    std::string className() const override { return "QKMarqueeSelectionTool"; }

private:
    // The shape on the graphics, in the space of the box given.
    void drawShape(aeris::Sprite& sprite, const aeris::Rectangle& box, double cornerDiameter) const;

    int iType = TYPE_RECT;
    int iRadius = 0;
};

}  // namespace editor::tool
