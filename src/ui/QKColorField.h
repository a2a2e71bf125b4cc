#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Rectangle.h"
#include "neb/controls/NEBColorField.h"

namespace aeris {
class MovieClip;
}

namespace ui {

class QKColorModule;
class QKPanelModelInterface;
class QKPanelModule;

// The application's colour well. A tap opens the colour panel for it ("colorPanelModule"
// in the document model's container) or closes it again; while the panel is open every
// change there flows into the well, which tells its target. A drag from the well over
// half its height shows a strip of the five recent colours (shared by every well) beside
// it; releasing over one picks it and moves it to the front. A tap without a document
// model opens nothing and logs.
class QKColorField : public neb::NEBColorField {
public:
    static constexpr const char* PANEL_ID = "colorPanelModule";
    static constexpr int RECENT_COUNT = 5;

    static void defineClass();
    static std::vector<std::int32_t>& get_swatchArray();
    static void resetClassState();

    QKColorField();

    bool get_isSwatchMode() const { return iSwatchMode; }
    virtual std::shared_ptr<QKPanelModelInterface> get_model() const { return iModel.lock(); }
    virtual void set_model(const std::shared_ptr<QKPanelModelInterface>& model) { iModel = model; }
    std::shared_ptr<QKColorModule> get_colorModule() const { return iColorModule.lock(); }
    const aeris::Rectangle& get_swatchRect() const { return iSwatchRect; }
    std::shared_ptr<aeris::MovieClip> get_swatchClip() const { return iSwatchClip; }

    void set_colorValue(std::int32_t color) override;
    void postCreate() override;
    virtual void setColor(std::uint32_t color, double alpha);
    virtual void setupPanel(const std::shared_ptr<QKColorModule>& panel);
    virtual void closePanel(const std::shared_ptr<QKColorModule>& panel);
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    virtual void drawSwatches(const std::shared_ptr<aeris::MovieClip>& clip, const aeris::Rectangle& rect);
    virtual int getSwatchIndex(const aeris::Point& point) const;
    virtual void showSwatches();
    virtual void updateSwatchSelection(const aeris::Point& point);
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool inside, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void initGraphics() override;
    void deleteGraphics() override;

    std::string className() const override { return "QKColorField"; }

protected:
    static void recordColor(std::int32_t color);
    void takePanelColor(const std::shared_ptr<QKColorModule>& panel);
    void report();

    std::weak_ptr<QKPanelModule> iModule;
    std::weak_ptr<QKPanelModelInterface> iModel;
    std::weak_ptr<QKColorModule> iColorModule;
    bool iSwatchMode = false;
    std::shared_ptr<aeris::MovieClip> iSwatchClip;
    aeris::Rectangle iSwatchRect;

    static inline std::vector<std::int32_t> cSwatchArray;
};

}  // namespace ui
