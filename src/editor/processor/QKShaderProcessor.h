#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/display/Point.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "editor/processor/QKShaderRecord.h"

namespace aeris {
class Event;
}
namespace extension {
class QKGLCommandSequence;
}

namespace editor::processor {

// The generic shader effect ("qkshaderprocessor"): a shader of the library named by
// `shaderID`, one control-bar item per number, angle or colour parameter, previews run
// asynchronously on the GL filter engine (a new one interrupts the old), applies through
// the processor manager (tile by tile at full size on a big document) and direct applies
// run synchronously.
//
// The GL session of a panel (context, filter, status listener) lives from setupPanel to
// endFilterSession; a document that closes while the panel is open ends it first, so no
// preview outlives the document.
class QKShaderProcessor : public QKPanelImageProcessor {
public:
    static constexpr const char* kPhaseCommands = "commands";
    static constexpr const char* kPhaseFinal = "final";

    QKShaderProcessor();
    ~QKShaderProcessor() override;

    // Base, then "shaderID", "previewImage" and "moduleID" when present.
    void readXML() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool startTilingProcess(QKTilingInfo& info) override;
    bool processTile(QKTilingInfo& info) override;
    void endTilingProcess(QKTilingInfo& info) override;
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    // The localised "Apply", a blank and the label.
    std::string getUndoTitle() override;
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void endUI() override;
    bool hasNeutralSettings() override { return false; }
    // Each tile is read straight into the working bitmap.
    bool get_needsTileBitmap() const override { return false; }
    void cleanupModelData() override;

    virtual void onAsyncComplete(const std::shared_ptr<aeris::Event>& event);
    // For subclasses that upload more textures after every filter creation.
    virtual void declareStaticTextures() {}
    virtual void setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase);
    virtual void resetShaderParams(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // Immediate parameter calls: the record's first params.size() parameters, unscaled.
    virtual void setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params);
    virtual bool setParamFromMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    virtual void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void setParamsToUI(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void previewShader(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // Opens the GL session of the panel and shows the first preview. A null module (no
    // panel, as in tests and hosts without one) builds no items.
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void endFilterSession();
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>&) {}

    const std::string& get_shaderID() const { return iShaderID; }
    void set_shaderID(const std::string& id) { iShaderID = id; }
    const std::string& get_moduleID() const { return iModuleID; }
    double get_effectScale() const { return iEffectScale; }
    aeris::Point get_blurSize() const { return iBlurSize; }
    bool hasFilterSession() const { return iSessionOpen; }
    QKShaderRecordPtr record() const;

    // One control-bar item per number, angle or colour parameter in the module's
    // "controlBarView" (nothing without one), and the items' values from the parameters.
    static void addParamItems(const std::shared_ptr<::ui::QKBasePanelModule>& module, const QKShaderRecord& record);
    static void showParamItems(const std::shared_ptr<::ui::QKBasePanelModule>& module);

    // The colour parameters as the engine takes them: 3 components, or 4 with the
    // colour limited by the alpha.
    static std::vector<double> colorComponents(double value, bool withAlpha);

    std::string className() const override { return "QKShaderProcessor"; }

protected:
    // The smallest powers of two not below the model's size times the scale.
    void computeBlurSize(const app::QKModel& model, double scale);

    std::string iShaderID;
    std::string iPreviewImageID;
    std::string iModuleID;
    aeris::Point iEffectOffset{0, 0};
    double iEffectScale = 1.0;
    aeris::Point iBlurSize{1, 1};

private:
    bool iSessionOpen = false;
    aeris::ListenerId iStatusListener{};
    bool iListening = false;
};

}  // namespace editor::processor
