#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/processor/QKPanelImageProcessor.h"
#include "editor/processor/QKShaderRecord.h"

namespace editor::processor {

// An effect drawn by the editor's GPU compositor ("qkgsashaderprocessor"): a GPU-assembly
// shader of the library whose fragment source the compositor assembles into its filter
// program. The processor writes the shader's constant registers when the compositor
// announces a new program and the parameter registers before each filtered render; the
// manager's GPU path starts it, applies the compositor's filtered image and cancels.
//
// Registers: constant entry k from its own `register` on; parameter i (counted over every
// parameter, also those of types it ignores) at register (number of constants) + i, four
// numbers: a number or angle (v, 0, 0, 0), a colour (r, g, b, 0), a colour with alpha
// (min(r, a), min(g, a), min(b, a), a).
class QKGSAShaderProcessor : public QKPanelImageProcessor {
public:
    QKGSAShaderProcessor();
    ~QKGSAShaderProcessor() override;

    // Base, then "shaderID", "previewImage" and "moduleID" when present.
    void readXML() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // Nothing: the compositor draws.
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    // The localised "Apply", a blank and the label.
    std::string getUndoTitle() override;
    // Opens the panel `moduleID`; the module argument is not used.
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    bool hasNeutralSettings() override { return false; }

    virtual void setConstantsToShader(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void setParamsToShader(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void resetShaderParams(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // The registers of the first `count` parameters only; nothing for 0.
    virtual void setArrayParamsToShader(std::size_t count);
    virtual bool setParamFromMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    virtual void setParamsToUI(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // The compositor renders the filtered canvas again on its next frame.
    virtual void previewShader(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    // The compositor's delegate and shader source, the controls, the modal state. A null
    // module (no panel) fills no controls.
    virtual void setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);
    virtual void endFilterSession() {}
    virtual void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module);

    // The four numbers a parameter's register gets; empty for a type that writes none.
    static std::vector<double> registerValues(const QKShaderParam& param);

    const std::string& get_shaderID() const { return iShaderID; }
    void set_shaderID(const std::string& id) { iShaderID = id; }
    QKShaderRecordPtr record() const;

    std::string className() const override { return "QKGSAShaderProcessor"; }

private:
    void writeParams(std::size_t count);
    // The compositor lets go of this effect's source and delegate.
    void releaseCompositor();

    std::string iShaderID;
    std::string iPreviewImageID;
    std::string iModuleID;
};

}  // namespace editor::processor
