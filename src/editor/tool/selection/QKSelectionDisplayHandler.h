#pragma once

#include <memory>
#include <string>

#include "editor/app/QKModelServices.h"
#include "neb/core/NEBMessageHandler.h"

namespace editor::app {
class QKModel;
struct QKEditorViewState;
}  // namespace editor::app

namespace editor::tool {

// What shows the document's selection on the canvas while a tool is active: the model,
// the tool it serves, a type name and whether its owner asked to show it. The base draws
// nothing; the checker handler is the one that does.
class QKSelectionDisplayHandler : public neb::NEBMessageHandler, public editor::app::QKModelSelectionDisplay {
public:
    QKSelectionDisplayHandler();
    ~QKSelectionDisplayHandler() override;

    std::shared_ptr<editor::app::QKModel> get_model() const { return iModel.lock(); }
    void set_model(const std::shared_ptr<editor::app::QKModel>& model) override { iModel = model; }
    // The tool that owns the handler now (any framework object; held weakly).
    neb::NEBObjectPtr get_tool() const { return iTool.lock(); }
    void set_tool(const neb::NEBObjectPtr& tool) { iTool = tool; }
    std::string get_type() const override { return iType; }
    void set_type(const std::string& type) { iType = type; }
    // The model's view state; null without a model.
    std::shared_ptr<editor::app::QKEditorViewState> get_editorView() const;
    bool selectionVisible() const override { return iVisible; }

    void postCreate() override {}
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;

    void setup() override {}
    void release() override;
    void show() override { iVisible = true; }
    void hide() override { iVisible = false; }
    void update() override {}
    void sizeChanged() override {}
    void checkError() override {}
    virtual std::shared_ptr<aeris::BitmapData> getBitmapData() const { return nullptr; }
    void skipFadeOutNextTime() override { iFadeOut = false; }

    std::string className() const override { return "QKSelectionDisplayHandler"; }

protected:
    std::weak_ptr<editor::app::QKModel> iModel;
    std::weak_ptr<neb::NEBObject> iTool;
    std::string iType = "none";
    bool iVisible = false;
    bool iFadeOut = false;
};

}  // namespace editor::tool
