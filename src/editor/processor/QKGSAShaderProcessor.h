#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/processor/QKPanelImageProcessor.h"
#include "editor/processor/QKShaderRecord.h"

namespace editor::processor {

// An effect written in GPU assembly ("qkgsashaderprocessor"): the shader of the library
// named by `shaderID` runs as the compositor's filter program on the current layer while
// the canvas is in GPU mode. Its constants are written when the compositor announces a new
// program, its parameters before every filtered render, from the panel's controls (named by
// each parameter's variable name, its number field by the name and "Text"). Applying reads
// the compositor's filtered layer back; `process` does nothing.
//
// Registers: constant entry k from its own register on; parameter i (counting every
// parameter, also those of types left out) in register constants + i, four numbers:
// "number" and "angle" (value, 0, 0, 0), "color" (r, g, b, 0), "coloralpha" (r, g, b, a)
// with each channel limited to the alpha.
class QKGSAShaderProcessor : public QKPanelImageProcessor {
public:
    QKGSAShaderProcessor();

    // Base, then "shaderID", "previewImage" and "moduleID" when present.
    void readXML() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>&, const std::shared_ptr<aeris::BitmapData>&,
                 const std::optional<aeris::Rectangle>& = std::nullopt, const std::vector<aeris::Value>& = {}) override {
        return true;
    }
    // The localised "Apply", a blank and the label.
    std::string getUndoTitle() override;
    bool previewsOnGPU() const override { return true; }
    // Opens the panel `moduleID` (the module argument is not used).
    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<ui::QKBasePanelModule>& module) override;
    bool hasNeutralSettings() override { return false; }

    virtual void setConstantsToShader();
    virtual void setParamsToShader();
    // Parameters 0 to count - 1 only.
    virtual void setArrayParamsToShader(std::size_t count);
    virtual void resetShaderParams(const std::shared_ptr<ui::QKBasePanelModule>& module);
    // True when the message is a control's change of a parameter.
    virtual bool setParamFromMessage(const std::shared_ptr<neb::NEBControlMessage>& message);
    virtual void setParamsToUI(const std::shared_ptr<ui::QKBasePanelModule>& module);
    // The compositor draws the filtered layer again on its next frame.
    virtual void previewShader();
    // The compositor's delegate and program source; the panel's controls report here.
    virtual void setupPanel(const std::shared_ptr<ui::QKBasePanelModule>& module);
    virtual void closePanel();

    // The four numbers of a parameter's register; empty for a type left out.
    static std::vector<double> registerValues(const QKShaderParam& param);

    const std::string& get_shaderID() const { return iShaderID; }
    void set_shaderID(const std::string& id) { iShaderID = id; }
    QKShaderRecordPtr record() const;
    std::string className() const override { return "QKGSAShaderProcessor"; }

private:
    std::string iShaderID;
    std::string iPreviewImageID;
    std::string iModuleID;
};

}  // namespace editor::processor
