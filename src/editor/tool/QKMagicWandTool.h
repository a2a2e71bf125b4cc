#pragma once

#include <cstdint>
#include <memory>

#include "editor/tool/QKSelectionTool.h"

namespace aeris {
class BitmapData;
}

namespace editor::tool {

// Selects the current layer's pixels near the tapped pixel's colour (class id
// "qkmagicwandtool"): squared RGB distance of the straight colours at most 3 x tolerance²,
// fully transparent pixels never matching a visible seed; a transparent seed selects the
// fully transparent pixels. Contiguous mode keeps the 4-connected region around the seed;
// anti-alias softens the edge by a 1.5 px blur. Over the whole layer the colour test runs
// on the extension's "utils" context (eight workers) when it is there, else in the same
// formula here; a contiguous region is flooded directly with the same test, touching only
// the region and its rim.
// Settings "tolerance" (two decimals), "continuous", "antiAlias". Script thread only.
class QKMagicWandTool : public QKSelectionTool {
public:
    static constexpr unsigned MAX_TOLERANCE = 255;
    static constexpr std::uint32_t FLAG_ALL = 0xFFFFFFFF;

    QKMagicWandTool();

    double get_tolerance() const { return iTolerance; }
    void set_tolerance(double tolerance) { iTolerance = tolerance; }
    bool get_antiAlias() const { return iAntiAlias; }
    void set_antiAlias(bool on) { iAntiAlias = on; }
    bool get_continuous() const { return iContinuous; }
    void set_continuous(bool on) { iContinuous = on; }

    void readXML() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    void setupSettingsBar(::ui::QKControlBarView& bar) override;
    void settingsFromXML(const aeris::XML& xml) override;
    void settingsToXML(aeris::XML& xml) override;
    void doEndPointTracking(app::QKEditorView& view, const aeris::Point& start, const aeris::Point& current,
                            const aeris::Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) override;

    // The selection mask of a tap at (x, y) on `source` (bounds and pixels), made in
    // `work` (the source's size, transparent on entry and again on return). Null when the
    // point is off the source.
    struct Region {
        std::shared_ptr<aeris::BitmapData> mask;
        aeris::Rectangle bounds;
    };
    Region selectRegion(const std::shared_ptr<aeris::BitmapData>& source, const std::shared_ptr<aeris::BitmapData>& work,
                        int x, int y) const;
    // The region alone: its pixels of `work` (transparent on entry) become opaque white;
    // their bounds. Eight pixels a step while WideVectors is on, else one: the same region.
    aeris::Rectangle fillRegion(const std::shared_ptr<aeris::BitmapData>& source,
                                const std::shared_ptr<aeris::BitmapData>& work, int x, int y) const;
    // The colour test alone: matching pixels of `work` become `flag`.
    void isolate(const std::shared_ptr<aeris::BitmapData>& source, const std::shared_ptr<aeris::BitmapData>& work,
                 std::uint32_t seed, std::uint32_t flag) const;

    std::string className() const override { return "QKMagicWandTool"; }

private:
    // The contiguous region in one scanline flood over the pixels that pass the colour
    // test (the same pixels the colour test and a flood of its result give, without
    // testing the whole layer).
    aeris::Rectangle floodRegion(const aeris::BitmapData& source, aeris::BitmapData& work, int x, int y,
                                 std::uint32_t seed) const;

    double iTolerance = 30.0;
    bool iAntiAlias = true;
    bool iContinuous = true;
};

}  // namespace editor::tool
