#include "tutorial/QKCoachMarkView.h"
#include "app/QKModelUIServices.h"

#include "aeris/display/Sprite.h"
#include "app/QKApplication.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKCameraProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "editor/tool/QKScribbleSelectionTool.h"
#include "gallery/QKCommandModel.h"
#include "media/QKMediaManager.h"
#include "media/QKServiceClient.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKContainerView.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "ui/QKPanelModule.h"
#include "ui/QKPanelView.h"
#include "ui/QKWorkspace.h"
#include "utils/QKClipboard.h"
#include "utils/QKMetrionWrapper.h"

namespace app {

namespace {

using editor::app::QKModel;

// The model as the container view's model-bound panels see it.
class ModelPanelBinding : public aeris::Object, public ui::QKPanelModelInterface {
public:
    explicit ModelPanelBinding(const std::shared_ptr<QKModel>& model) : iModel(model) {}
    std::shared_ptr<ui::QKBaseContainerView> get_containerView() const override {
        auto model = iModel.lock();
        return model ? std::dynamic_pointer_cast<ui::QKBaseContainerView>(model->containerView()) : nullptr;
    }
    void arrangeOrientation() override {
        auto model = iModel.lock();
        if (!model) return;
        model->containerSizeChanged();
        // The panels have taken their places in the turned window: the layers panel and the
        // picture beside them.
        fitBrowserBetweenBars(*model);
        model->fitLayerViewToPanels();
        editor::processor::panelkit::refitCanvasBesidePanels(model);
    }
    void panelsChanged() override {
        auto model = iModel.lock();
        if (!model) return;
        fitBrowserBetweenBars(*model);
        model->fitLayerViewToPanels();
        editor::processor::panelkit::refitCanvasBesidePanels(model);
    }

private:
    // Add Image's browser keeps between the bars: at its own size it lay over the tool options
    // bar in a landscape window.
    static void fitBrowserBetweenBars(QKModel& model) {
        auto container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(model.containerView());
        if (!container) return;
        const aeris::Rectangle area = model.areaBetweenBars();
        for (const auto& panel : container->get_panelStack())
            if (auto browser = std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(panel)) browser->fitInto(area);
    }

    std::weak_ptr<QKModel> iModel;
};

std::shared_ptr<ui::QKBaseContainerView> containerOf(QKModel& model) {
    return std::dynamic_pointer_cast<ui::QKBaseContainerView>(model.containerView());
}

// A list or grid panel module as a menu; other panels answer only their id and references.
class MenuPanel : public editor::app::QKMenuPanel {
public:
    explicit MenuPanel(const std::shared_ptr<ui::QKBasePanelModule>& module)
        : iModule(module),
          iList(std::dynamic_pointer_cast<ui::QKBaseListPanelModule>(module)),
          iGrid(std::dynamic_pointer_cast<ui::QKColumnListPanelModule>(module)) {}

    neb::NEBObjectPtr module() const override { return iModule; }
    std::string refID() const override { return iModule->get_refID(); }
    bool isGrid() const override { return iGrid != nullptr; }
    void removeAllItems() override {
        if (iList) iList->removeAllItems();
        if (iGrid) iGrid->removeAllItems();
    }
    void addItem(const std::string& id, const std::string& title, const std::string& imageID,
                 const std::string& selector, const neb::NEBObjectPtr& target, bool disabled) override {
        if (iList) iList->addItem(id, title, imageID, selector, target, aeris::Value(target), disabled, false);
        if (iGrid) iGrid->addItem(id, title, imageID, selector, target, aeris::Value(target), disabled);
    }
    void addPadItem() override {
        if (iGrid) iGrid->addPadItem();
    }
    std::vector<std::string> itemIDs() const override {
        std::vector<std::string> ids;
        const aeris::Value list = items();
        for (std::size_t i = 0; i < list.size(); ++i) ids.push_back(list.at(i).get("id").asString());
        return ids;
    }
    bool itemDisabled(const std::string& id) const override {
        const aeris::Value list = items();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list.at(i).get("id").asString() == id) return ui::listEntryFlag(list.at(i), "disabled");
        return false;
    }
    void setItemDisabled(const std::string& id, bool disabled) override {
        const aeris::Value list = items();
        for (std::size_t i = 0; i < list.size(); ++i) {
            aeris::Value entry = list.at(i);
            if (entry.get("id").asString() == id) entry.set("disabled", aeris::Value(disabled));
        }
    }
    void setColumnCount(int count) override {
        if (auto view = gridView()) view->set_columnCount(count);
    }
    void setImageSize(double width, double height) override {
        if (auto view = gridView()) {
            view->set_imageWidth(width);
            view->set_imageHeight(height);
        }
    }
    void setTitleOffset(double offset) override {
        if (auto view = gridView()) view->set_titleOffset(offset);
    }
    void setDelegate(const neb::NEBObjectPtr& delegate) override {
        if (auto dispatcher = iModule->get_refDispatcher()) dispatcher->set_delegate(delegate);
    }
    neb::NEBObjectPtr reference(const std::string& name) const override {
        auto dispatcher = iModule->get_refDispatcher();
        return dispatcher ? dispatcher->getReference(aeris::Value(name)) : nullptr;
    }
    void setupView() override {
        if (auto view = gridView()) view->setupView();
        if (iList && iList->get_listView()) iList->get_listView()->setupView();
    }
    void refreshGraphics() override {
        if (auto view = gridView()) view->refreshGraphics("");
        if (iList && iList->get_listView()) iList->get_listView()->refreshGraphics("");
    }

private:
    aeris::Value items() const {
        if (iList) return iList->get_itemList();
        if (iGrid) return iGrid->get_itemList();
        return aeris::Value::array();
    }
    std::shared_ptr<ui::QKColumnListPanelView> gridView() const { return iGrid ? iGrid->get_listView() : nullptr; }

    std::shared_ptr<ui::QKBasePanelModule> iModule;
    std::shared_ptr<ui::QKBaseListPanelModule> iList;
    std::shared_ptr<ui::QKColumnListPanelModule> iGrid;
};

}  // namespace

namespace {

// The processors' progress and debug lines in the application's displays.
class ApplicationProcessorHost : public editor::processor::QKProcessorHost {
public:
    void showCoachMarks(const std::string& id) override { tutorial::QKCoachMarkView::showCoachMarks(id); }
    void progressStart() override {
        if (auto app = QKApplication::get_instance()) app->progressStart();
    }
    void progressBusy(double done, double total) override {
        if (auto app = QKApplication::get_instance()) app->progressBusy(done, total);
    }
    void progressEnd() override {
        if (auto app = QKApplication::get_instance()) app->progressEnd();
    }
    void progressState(const std::string& text) override {
        if (auto app = QKApplication::get_instance()) app->progressState(text);
    }
    void debugStr(const std::string& text, bool newline) override {
        if (auto app = QKApplication::get_instance()) {
            app->debugStr(text, newline);
        } else {
            QKProcessorHost::debugStr(text, newline);
        }
    }
};

std::shared_ptr<editor::app::QKModel> sharedModel(QKModel& model) { return model.sharedAs<QKModel>(); }

}  // namespace

void QKModelUIServices::install() {
    QKModelServices::install(std::make_shared<QKModelUIServices>());
    editor::processor::QKProcessorHost::install(std::make_shared<ApplicationProcessorHost>());
    auto& scribble = editor::tool::QKScribbleSelectionTool::hooks();
    scribble.progressStart = [] {
        if (auto app = QKApplication::get_instance()) app->progressStart();
    };
    scribble.progressBusy = [](double done, double total) {
        if (auto app = QKApplication::get_instance()) app->progressBusy(done, total);
    };
    scribble.progressEnd = [] {
        if (auto app = QKApplication::get_instance()) app->progressEnd();
    };
    auto& media = media::QKMediaManager::hooks();
    media.currentContainerView = []() -> std::shared_ptr<ui::QKBaseContainerView> {
        auto app = QKApplication::get_instance();
        return app ? app->getCurrentContainerView() : nullptr;
    };
    media.progress = [](bool running) {
        auto app = QKApplication::get_instance();
        if (!app) return;
        if (running) app->progressStart();
        else if (app->progressRunning()) app->progressEnd();
    };
    media.trackPage = [](const std::string& page) {
        if (auto metrion = utils::QKMetrionWrapper::instance()) metrion->trackAppSpecific(page);
    };
    auto& signIn = media::QKServiceClientManager::hooks();
    signIn.currentContainerView = media.currentContainerView;
    signIn.busy = media.progress;
}

neb::NEBObjectPtr QKModelUIServices::getProcessorForID(const std::string& id, const std::string& className) {
    auto manager = editor::processor::QKImageProcessorManager::get_instance();
    auto processor = manager ? manager->getProcessorForID(id) : nullptr;
    if (!processor || (!className.empty() && processor->className() != className)) return nullptr;
    return processor;
}

bool QKModelUIServices::isCameraAvailable(const neb::NEBObjectPtr& processor) {
    auto camera = std::dynamic_pointer_cast<editor::processor::QKCameraProcessor>(processor);
    return camera && camera->isCameraAvailable();
}

void QKModelUIServices::startUIFilter(QKModel& model, const neb::NEBObjectPtr& processor) {
    auto manager = editor::processor::QKImageProcessorManager::get_instance();
    auto panel = std::dynamic_pointer_cast<editor::processor::QKPanelImageProcessor>(processor);
    if (!manager || !panel) return;
    // A GPU filter previews in the compositor, the canvas in GPU mode.
    if (panel->previewsOnGPU())
        manager->startGPUUIFilter(sharedModel(model), panel, nullptr);
    else
        manager->startUIFilter(sharedModel(model), panel, nullptr);
}

void QKModelUIServices::startGPUUIFilter(QKModel& model, const neb::NEBObjectPtr& processor) {
    auto manager = editor::processor::QKImageProcessorManager::get_instance();
    auto panel = std::dynamic_pointer_cast<editor::processor::QKPanelImageProcessor>(processor);
    if (manager && panel) manager->startGPUUIFilter(sharedModel(model), panel, nullptr);
}

void QKModelUIServices::applyFilterDirect(QKModel& model, const std::string& processorID,
                                          const std::vector<std::string>& parameters, bool limitToSelection) {
    auto manager = editor::processor::QKImageProcessorManager::get_instance();
    if (!manager) return;
    std::vector<aeris::Value> args(parameters.begin(), parameters.end());
    manager->applyFilterDirect(sharedModel(model), processorID, args, limitToSelection);
}

void QKModelUIServices::startUI(QKModel& model, const neb::NEBObjectPtr& processor) {
    if (auto panel = std::dynamic_pointer_cast<editor::processor::QKPanelImageProcessor>(processor))
        panel->startUI(sharedModel(model), nullptr);
}

void QKModelUIServices::releaseProcessors(QKModel&) {
    if (auto manager = editor::processor::QKImageProcessorManager::get_instance()) manager->cleanupProcessors();
}

bool QKModelUIServices::runDocumentCommand(const std::string& key) {
    auto commands = gallery::QKDocumentModel::get_instance();
    if (!commands) return false;
    commands->executeByCommandKey(key);
    return true;
}

void QKModelUIServices::openPanel(QKModel& model, const std::string& moduleID, const std::string& refID) {
    auto container = containerOf(model);
    if (!container) return;
    aeris::Point position(0, 0);
    container->openPanel(nullptr, moduleID, model.sharedAs<neb::NEBObject>(),
                         ui::QKBasePanelModule::POSITION_MODE_CENTER, &position, false, refID, 0, 200);
}

void QKModelUIServices::forceCloseChildren(QKModel& model) {
    if (auto container = containerOf(model)) container->forceCloseChildren(nullptr);
}

std::vector<double> QKModelUIServices::panelTops(QKModel& model) {
    std::vector<double> tops;
    if (auto container = containerOf(model))
        for (const auto& panel : container->get_panelStack())
            if (panel && panel->get_view()) tops.push_back(panel->get_view()->get_y());
    return tops;
}

std::vector<double> QKModelUIServices::bottomPanelTops(QKModel& model) {
    std::vector<double> tops;
    auto container = containerOf(model);
    if (!container) return tops;
    const double width = container->get_width(), height = container->get_height();
    for (const auto& panel : container->get_panelStack()) {
        auto view = panel ? panel->get_view() : nullptr;
        if (!view || !view->get_visible()) continue;
        // A panel laid across the container's lower half above the bottom one (an effect's
        // slider over its bar) is docked there as well.
        const bool across = view->get_x() <= 0.5 && view->get_x() + view->get_width() >= width - 0.5 &&
                            view->get_y() + view->get_height() / 2 > height / 2;
        if (panel->get_positionMode() == ui::QKBasePanelModule::POSITION_MODE_BOTTOM || across)
            tops.push_back(view->get_y());
    }
    return tops;
}

std::vector<QKModelUIServices::PanelBox> QKModelUIServices::panelBoxes(QKModel& model) {
    using Module = ui::QKBasePanelModule;
    std::vector<PanelBox> boxes;
    if (auto container = containerOf(model))
        for (const auto& panel : container->get_panelStack()) {
            auto view = panel ? panel->get_view() : nullptr;
            if (!view || !view->get_visible()) continue;
            const int mode = panel->get_positionMode();
            const auto place = mode == Module::POSITION_MODE_RIGHT    ? PanelBox::Right
                               : mode == Module::POSITION_MODE_CENTER ? PanelBox::Centre
                                                                      : PanelBox::Docked;
            // As drawn: a dialog fitted between the bars may be drawn smaller than its size.
            auto picture = view->get_displayObject();
            const double sx = picture ? picture->scaleX() : 1, sy = picture ? picture->scaleY() : 1;
            boxes.push_back({view->get_x(), view->get_y(), view->get_x() + view->get_width() * sx,
                             view->get_y() + view->get_height() * sy, place});
        }
    return boxes;
}

std::shared_ptr<editor::app::QKMenuPanel> QKModelUIServices::menuPanel(const neb::NEBObjectPtr& module) {
    auto panel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(module);
    return panel ? std::make_shared<MenuPanel>(panel) : nullptr;
}

void QKModelUIServices::transitionView(QKModel& model, const std::string& selector,
                                       const std::shared_ptr<neb::NEBView>& view, int type,
                                       const aeris::Point& value, int duration) {
    ui::QKTransitionValue to = type == TRANSITION_ALPHA ? ui::QKTransitionValue(value.x) : ui::QKTransitionValue(value);
    ui::QKBaseContainerView::transitionView(selector, view, model.sharedAs<neb::NEBObject>(), type, to, nullptr,
                                            duration);
}

void QKModelUIServices::showAlert(QKModel& model, const std::string& title, const std::string& message,
                                  const std::string& cancelTitle, const std::string& okTitle) {
    ui::QKAlertPanelModule::showAlert(model.sharedAs<neb::NEBObject>(), containerOf(model), nullptr, title, message,
                                      cancelTitle, okTitle);
}

void QKModelUIServices::bindContainer(QKModel& model) {
    auto container = std::dynamic_pointer_cast<ui::QKContainerView>(model.containerView());
    if (!container) return;
    auto binding = std::make_shared<ModelPanelBinding>(model.sharedAs<QKModel>());
    // The container holds its model weakly: the binding lives in the model's data.
    model.get_data().set("qkPanelBinding", aeris::Value(std::static_pointer_cast<aeris::Object>(binding)));
    container->set_model(binding);
}

bool QKModelUIServices::canvasInteractionRunning() {
    return ui::QKWorkspace::isMouseDown() || ui::QKBaseContainerView::get_transitionRunning();
}

bool QKModelUIServices::clipboardHasImage() {
    auto application = QKApplication::get_instance();
    return application && application->get_clipboard() && application->get_clipboard()->hasImage();
}

std::shared_ptr<aeris::BitmapData> QKModelUIServices::clipboardImage() {
    auto application = QKApplication::get_instance();
    return application && application->get_clipboard() ? application->get_clipboard()->getImage() : nullptr;
}

}  // namespace app
