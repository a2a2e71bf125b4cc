#pragma once

#include <memory>
#include <string>

#include "editor/brush/QKBrushTool.h"

namespace aeris {
class BitmapFilter;
}

namespace editor::brush {

// A brush whose stamps filter the current layer under the tip instead of painting a
// colour (class id "qkfiltertool"; on its own a fixed blur of 2). Each stamp filters the
// tip-sized area of the layer as it was before the stroke into a scratch patch (made once
// a stroke) and lays it into the stroke through the tip's alpha, so going over a place
// again within one stroke filters it once; a new stroke filters again. In big mode the
// layer's full-resolution pixels are read. Script thread only.
class QKFilterTool : public QKBrushTool {
public:
    QKFilterTool();

    virtual std::shared_ptr<aeris::BitmapFilter> createFilter();
    // A new scratch patch of the tip's size.
    virtual void updateBrushMap();
    // Called before every stamp: brings the filter up to date.
    virtual void updateFilter() {}
    std::uint32_t getDrawingColor() override { return 0; }
    void compositeBrush(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Point& pos,
                        const aeris::Rectangle& rect) override;
    void startPointTracking(app::QKEditorView& view, const aeris::Point& point,
                            const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    const std::shared_ptr<aeris::BitmapFilter>& filter() const { return iFilter; }

    std::string className() const override { return "QKFilterTool"; }

protected:
    // The layer's pixels a stamp reads (the full-resolution ones in big mode, locked);
    // null without a current layer. releaseSource lets a big-mode lock go, unchanged.
    std::shared_ptr<aeris::BitmapData> lockSource();
    void releaseSource();

    std::shared_ptr<aeris::BitmapData> iBrushMap;
    std::shared_ptr<aeris::BitmapFilter> iFilter;

private:
    bool iFilterMade = false;
};

// The blur brush (class id "qkblurtool"): the filter tool's blur with the amount of the
// "Blur" slider (0 to MAX_BLUR pixels, stored as the settings attribute "blur"), taken at
// every stamp.
class QKBlurTool : public QKFilterTool {
public:
    static constexpr double MAX_BLUR = 40;
    static constexpr const char* SELECTOR_BLUR = "blurStrength";

    std::shared_ptr<aeris::BitmapFilter> createFilter() override;
    void updateFilter() override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;

    double get_blur() const { return iBlur; }

    std::string className() const override { return "QKBlurTool"; }

private:
    double iBlur = 2;
};

}  // namespace editor::brush
