#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "editor/processor/QKPanelImageProcessor.h"

namespace aeris {
class Event;
}
namespace extension {
class QKGLCommandSequence;
}
namespace ui {
class QKControlBarView;
}

namespace editor::processor {

// The GPU session the brush effects share (acrylic, shred, colour drops): while the panel
// is open, one GL context with one particle filter the size of the working rectangle
// draws the effect's textured quads, previews run asynchronously (a new one interrupts
// the old; only the newest run's picture is shown), and a big document applies tile by
// tile with synchronous runs, every tile replaying the whole grid with the same seed.
//
// Failures: a GL failure at set-up, in a preview run or in a tile shows one alert; Apply
// then records no step and leaves the layer as it was (a failed tile ends the tiled run
// unchanged). Apply right after a setting changed draws that setting first, so the layer
// never receives an older preview. Each tile has a filter of its own size.
class QKBrushEffectProcessor : public QKPanelImageProcessor {
public:
    static constexpr const char* MODULE_ID = "controlBarFilterModule";
    static constexpr const char* VERTEX_SHADER = "transformVertexShader";
    static constexpr const char* FRAGMENT_SHADER = "multiplyParticleShader";
    static constexpr const char* ALERT_TITLE = "$$$/QKImageProcessor/GPUFailedTitle=The effect could not be drawn";
    static constexpr const char* ALERT_TEXT =
        "$$$/QKImageProcessor/GPUFailedText=The graphics engine failed. The layer is left as it was.";

    QKBrushEffectProcessor();
    ~QKBrushEffectProcessor() override;

    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    // Interrupts a running preview, then closes the panels.
    void endUI() override;
    void cleanupModelData() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool startTilingProcess(QKTilingInfo& info) override;
    bool processTile(QKTilingInfo& info) override;
    void endTilingProcess(QKTilingInfo& info) override;
    // Never called: a big document tiles, any other commits the preview.
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    bool hasNeutralSettings() override { return false; }

    // Opens the GL session and shows the first preview; a null module builds no items.
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void previewFilter(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void onAsyncComplete(const std::shared_ptr<aeris::Event>& event);
    virtual void endFilterSession();
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {}

    // Appends the effect's quads for `source` to the sequence: grid positions in layer
    // pixels, the source read at position × scale, quads drawn at (position − offset −
    // the rectangle's top-left) × scale. No rectangle: the source's own.
    virtual void renderInto(const aeris::BitmapData& source, extension::QKGLCommandSequence& sequence,
                            const aeris::Point& offset, const std::optional<aeris::Rectangle>& rect, double scale) = 0;
    // The commands of a preview of the current settings, without the read-back.
    void previewSequence(extension::QKGLCommandSequence& sequence);

    bool hasFilterSession() const { return iSessionOpen; }
    // A GL failure this session: Apply changes nothing.
    bool failed() const { return iFailed; }

    std::string className() const override { return "QKBrushEffectProcessor"; }

protected:
    struct Variant {
        const char* refID;
        const char* previewImage;
        int quadSide;
        double columns, rows;
        // The text before the code when the panel's filter cannot be made.
        const char* filterFailure;
        // The text for a failing quad, texture or tessel call; null: the call's name.
        const char* stepFailure;
    };
    virtual const Variant& variant() const = 0;
    virtual std::shared_ptr<aeris::BitmapData> atlas() const = 0;
    // Drawn at twice its size under the quads; null: nothing under them.
    virtual std::shared_ptr<aeris::BitmapData> background() const { return nullptr; }
    // The grid offset of a preview: the working rectangle's top-left over the preview
    // scale, (0, 0) without a selection.
    virtual aeris::Point previewOffset(const app::QKModel& model) const;
    virtual void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) = 0;
    // A slider's value (either form of its selector); false for other selectors.
    virtual bool takeSetting(const std::string& selector, double value) = 0;
    // The maps of one session, freed at apply-done and cancel.
    virtual void freeSessionMaps() {}

    // The module's control bar, its target this processor; null without one.
    std::shared_ptr<::ui::QKControlBarView> controlBar(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // A percentage slider (factor 100, no decimals).
    static void addSlider(::ui::QKControlBarView& bar, const char* selector, const char* title, double value,
                          double minimum, double maximum);
    // The current layer at half its full size (rounded down), blurred by `blur` both ways.
    static std::shared_ptr<aeris::BitmapData> halfSizeBlurred(app::QKModel& model, double blur);
    // Runs "directionShader" over the map in place; false when its filter cannot be made
    // (`filterFailure` and the code logged).
    static bool renderDirection(const std::shared_ptr<aeris::BitmapData>& map, const char* filterFailure);
    // One atlas: the artwork drawn into a transparent bitmap of its size, cut at `w` × `h`.
    static std::shared_ptr<aeris::BitmapData> drawArtwork(const char* artworkID, int w, int h, double dx = 0,
                                                          double dy = 0);

private:
    // The particle filter of w × h with the quad, the atlas and the tessel; false (logged)
    // when any of them fails.
    bool openFilter(int width, int height, const char* filterFailure);
    void closeFilter();
    // The read-back into the working bitmap, over the background and through the selection.
    void compose(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& quads);
    // The alert, once a session; marks the session failed.
    void fail(const std::string& trace);
    // Draws the current settings at once when the newest preview has not been shown.
    void catchUp(app::QKModel& model);
    void apply();
    void cancel();
    void stopListening();
    bool tileFailed(QKTilingInfo& info, const std::string& trace);

    bool iSessionOpen = false;
    bool iHasContext = false;
    bool iHasFilter = false;
    bool iFailed = false;
    bool iAlerted = false;
    int iFilterWidth = 0;
    int iFilterHeight = 0;
    // Runs started, status events seen, and the run whose picture is shown.
    int iRunsStarted = 0;
    int iRunsEnded = 0;
    int iRunShown = 0;
    aeris::ListenerId iStatusListener{};
    bool iListening = false;
};

}  // namespace editor::processor
