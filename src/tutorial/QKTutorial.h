#pragma once

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/XML.h"
#include "neb/application/NEBModule.h"
#include "neb/view/NEBView.h"
#include "tutorial/QKTipPosition.h"

namespace aeris {
class MovieClip;
class Timer;
}  // namespace aeris

namespace neb {
class NEBImage;
}

namespace ui {
class QKBasePanelModule;
}

namespace tutorial {

class QKTutorialInfo;
class QKTutorialView;

// One step of a tutorial: its text, and either a tip pointing at a named part of the
// screen or a picture with a caption.
struct QKTutorialStep {
    int index = 0;
    std::string text;
    std::string tipID;
    std::string tipText;
    std::string imageURL;
    std::string imageText;
    bool defaultShowTip = true;
    std::shared_ptr<neb::NEBImage> image;
};

// Where the picture frame goes on a content view of cw x ch for a picture of iw x ih and
// a caption th high (0 without one): the frame's top-left and the background's size.
struct QKTutorialImageLayout {
    double x, y, backWidth, backHeight;
};

// The tip bubble's size for a text of tw x th: tw + 85 by th + 95 when centred (with the
// header), tw + 30 by th + 30 beside its target; past 300 the field widens to tw + 1 and
// the header's text to the field's width minus 60.
struct QKTutorialTipBox {
    double width, height;
    std::optional<double> textWidth, headerWidth;
    aeris::Point text;
};

// One entry of the id map "tutorialidmap": the name steps and coach marks use, what it
// points at (`type`, one of the TIP_TYPE_ values) and the view, tool, panel or fixed
// point (`objectID`), with a row or cell index.
struct QKTutorialIDEntry {
    std::string type;
    std::string objectID;
    std::string name;
    double index = 0;
};

// A running tutorial (the module "tutorial", whose "view" is its step bar) over the open
// document: steps read from the step XML, a 600 ms change between steps (texts out, then
// in), a tip bubble beside the part of the screen a step names or a picture with its
// caption, and closing through the confirmation panel with the analytics of where it
// ended and the document saved (unsaved unless the panel's box was ticked).
//
// Its statics place tips by name: names resolve through the id map to a point of the
// application's content view (QKTutorialHost::contentView), a placement code and the
// target's size; a name that does not resolve gives POS_ERROR at the view's centre.
// Main thread only.
class QKTutorial : public neb::NEBModule {
public:
    static constexpr int POS_ERROR = 0;
    static constexpr int POS_CENTER = 5;
    static constexpr int POS_TOP = 6;
    static constexpr int POS_LEFT = 7;
    static constexpr int POS_BOTTOM = 8;
    static constexpr int POS_RIGHT = 9;
    static constexpr int POS_OCTANT_TO_N = 10;
    static constexpr int POS_OCTANT_TO_NE = 11;
    static constexpr int POS_OCTANT_TO_E = 12;
    static constexpr int POS_OCTANT_TO_SE = 13;
    static constexpr int POS_OCTANT_TO_S = 14;
    static constexpr int POS_OCTANT_TO_SW = 15;
    static constexpr int POS_OCTANT_TO_W = 16;
    static constexpr int POS_OCTANT_TO_NW = 17;
    static constexpr int POS_OCTANT_TO_CENTER = 18;
    static constexpr int POS_OCTANT_TO_NONE = 19;

    static constexpr const char* TIP_TYPE_VIEW = "view";
    static constexpr const char* TIP_TYPE_TOOL = "tool";
    static constexpr const char* TIP_TYPE_LIST = "list";
    static constexpr const char* TIP_TYPE_GRID = "grid";
    static constexpr const char* TIP_TYPE_POSITION = "position";
    static constexpr const char* TIP_TYPE_CURRENT_LAYER = "layer";
    static constexpr const char* TIP_TYPE_CTRL_BAR = "controlBar";

    // Reads "tutorialidmap" on the first call only; a later entry of a name hides an
    // earlier one in the look-up, both stay in the list.
    static void setupIDMap();
    static const QKTutorialIDEntry* getInfoForName(const std::string& name);
    static const std::vector<QKTutorialIDEntry>& idMap() { return cIDMap; }
    static QKTipPosition getPositionForName(const std::string& name);
    // The side of the screen the target lies on (by thirds: a centre at W/3 is left, at
    // 2W/3 right), the record's position moved to the target's edge facing the middle.
    static int getOctant(QKTipPosition& record, double width, double height, const aeris::Point& size);
    static void resetForTesting();

    // ---- the running tutorial ----
    static void defineClass();
    QKTutorial();
    ~QKTutorial() override;
    // The module of the resource "tutorial" with the entry's ids and the step XML; null
    // without the module.
    static std::shared_ptr<QKTutorial> createTutorial(const QKTutorialInfo& info, const aeris::XML& steps);
    static std::shared_ptr<QKTutorial> currentTutorial() { return cCurrentTutorial.lock(); }
    // Puts the step bar over the content view's bottom and starts; the first step shows
    // once the bar has slid in.
    static void showTutorial(const std::shared_ptr<QKTutorial>& tutorial);
    static void closeTutorial(const std::shared_ptr<QKTutorial>& tutorial);
    // False while a panel of the current screen refuses to be closed from outside.
    static bool canClose();

    static std::vector<QKTutorialStep> readSteps(const aeris::XML& steps, const std::string& baseURL);
    // "Close Tutorial: <id>: at step <i + 1> of <n>", then "End Tutorial: <metrion id>: ...".
    static std::pair<std::string, std::string> closePageNames(const std::string& id, const std::string& metrionID,
                                                              int index, int count);
    static QKTutorialImageLayout layoutImage(double cw, double ch, double iw, double ih, double th);
    static QKTutorialTipBox measureTip(double tw, double th, bool centred);

    void postCreate() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;

    void setup();
    void dispose();
    void doNextStep();
    void doPreviousStep();
    void doCurrentStep();
    void endTutorial();
    bool canShowTip() const;
    void showStep();
    void hideStep();
    void showTip(const QKTutorialStep& step);
    void hideTip();
    void showCloseAlert(bool finished);

    const std::vector<QKTutorialStep>& steps() const { return iSteps; }
    const QKTutorialStep* currentStep() const { return iCurrentStep < 0 ? nullptr : &iSteps[iCurrentStep]; }
    bool tipVisible() const { return iTipVisible; }
    bool stepChanging() const { return iStepCounterTimer != nullptr; }
    std::shared_ptr<QKTutorialView> view() const { return iView; }
    const std::string& tutorialID() const { return iTutorialID; }
    const std::string& metrionID() const { return iMetrionID; }
    const std::string& baseURL() const { return iBaseURL; }
    std::shared_ptr<ui::QKBasePanelModule> closePanel() const { return iClosePanelModule; }
    const std::shared_ptr<aeris::MovieClip>& tipClip() const { return iTipClip; }
    const std::shared_ptr<aeris::MovieClip>& imageClip() const { return iImageClip; }
    bool saveOnClose() const { return iSaveOnClose; }
    std::string className() const override { return "QKTutorial"; }

private:
    void showStepTimer();
    void showImage(const QKTutorialStep& step);
    void setupPanel(const std::shared_ptr<ui::QKBasePanelModule>& panel);
    void closeAlertPanel(const std::shared_ptr<ui::QKBasePanelModule>& panel);
    void finishClosing();
    void placeTip(const QKTutorialStep& step);

    std::string iViewID;
    std::shared_ptr<QKTutorialView> iView;
    std::string iTutorialID, iBaseURL, iMetrionID;
    aeris::XML iTutorialXML;
    std::vector<QKTutorialStep> iSteps;
    int iCurrentStep = -1;
    std::shared_ptr<aeris::MovieClip> iTipClip, iImageClip;
    bool iTipVisible = false;
    std::shared_ptr<aeris::Timer> iStepCounterTimer;
    int iStepCounterStartTime = 0;
    bool iShowText = true;
    std::shared_ptr<ui::QKBasePanelModule> iClosePanelModule;
    bool iIsEndClose = false;
    bool iSaveOnClose = false;
    bool iDisposed = false;

    static inline std::weak_ptr<QKTutorial> cCurrentTutorial;

    static inline bool cIDMapRead = false;
    static inline std::vector<QKTutorialIDEntry> cIDMap;
    static inline std::map<std::string, QKTutorialIDEntry> cIDHash;
};

}  // namespace tutorial
