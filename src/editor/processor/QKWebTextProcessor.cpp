/*
 * Draws text as glyph outlines in the chosen face and keeps the control bar's font popup and style
 * boxes in step with it. Choices from the popup or the boxes go through fontChanged, while useFont
 * asks the font manager for the face and then either draws through createLines or waits behind a
 * busy indicator. The manager's answers come back as selectors in controlMessage, which rebuild
 * the family list or finish the wait in fontLoadEnded. A non-null iFontLoadProgress2 is the sign
 * of a pending download, so the order in which it is set and cleared matters throughout.
 */
#include "editor/processor/QKWebTextProcessor.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "aeris/core/Utf16.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/text/QKFontManager.h"
#include "editor/text/QKFontUtils.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKControlBarHandlers.h"
#include "ui/QKControlBarView.h"
#include "ui/QKProgressSprite.h"

namespace editor::processor {

using text::QKFontManager;

// Shared by all instances: closePanel stores the last face here and startFont reads it, so a
// choice outlives the processor that made it.
std::string QKWebTextProcessor::cFontName = QKWebTextProcessor::INITIAL_FONT_NAME;

namespace {

std::shared_ptr<QKFontManager> fonts() { return QKFontManager::instance(); }

}  // namespace

// The part of the zoom left over after its whole-number factor: 2.5 gives 2.5 / 2 = 1.25, 3 gives
// 1. Zooms below 1 give 1, which also keeps floor from yielding a zero divisor.
double QKWebTextProcessor::antiZoom() const {
    auto framework = neb::NEBFramework::get_instance();
    const double zoom = framework ? framework->get_zoomFactor() : 1;
    return zoom >= 1 ? zoom / std::floor(zoom) : 1;
}

// ---- opening and closing ----

void QKWebTextProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                 const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (auto manager = fonts()) manager->checkFontsAvailable(self());
    QKTextProcessor::startUI(model, module);
}

// The family list has to be built first, because the fallback takes its face from it. Passing
// false leaves out external faces without outlines, so the fallback is not one of those.
void QKWebTextProcessor::startFont() {
    setupFamilyList(false);
    // The start face is not among this installation's fonts: the first family's face.
    auto manager = fonts();
    // familyArray.front() needs no check: setupFamilyList creates a family only when it has a face
    // to put in it.
    if (manager && !manager->getFontInfo(cFontName) && !iWebFontList.empty())
        cFontName = iWebFontList.front().familyArray.front()->fontName;
    useFont(cFontName);
}

void QKWebTextProcessor::createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto bar = std::dynamic_pointer_cast<::ui::QKControlBarView>(getPanelObject("controlBarView"));
    if (bar) {
        iControlBarView = bar;
        bar->set_target(self());
        bar->set_module(module);
        iControlItemFontPopup = bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_FONTPOPUP, "controlbar_font",
                                                "$$$/textmodule/label/title/Font=Font", nullptr,
                                                aeris::Value::array({aeris::Value(self())}), 0);
        // As in the installed-fonts tool: the item's values would keep the processor alive.
        if (auto item = bar->getContolItemAt(iControlItemFontPopup)) item->values = aeris::Value::array();
        iControlItemCheckBold =
            bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_CHECKBOX, "controlbar_textBold",
                            "$$$/textmodule/label/title/Bold=Bold", nullptr, aeris::Value::array(), 0);
        iControlItemCheckItalic =
            bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_CHECKBOX, "controlbar_textItalic",
                            "$$$/textmodule/label/title/Italic=Italic", nullptr, aeris::Value::array(), 0);
        iColorItemIndex = bar->addControl(nullptr, ::ui::QKControlBarView::TYPE_COLOR, "controlbar_textColor",
                                          "$$$/textmodule/label/title/Color=Color", nullptr,
                                          aeris::Value::array({aeris::Value(static_cast<int>(iFontFillColor))}), 0);
        bar->set_containerView(module->get_containerView());
        bar->calcLayout();
    }
    // Done even when there is no control bar, so the dispatcher still reports to this processor.
    if (auto dispatcher = module->get_refDispatcher()) dispatcher->set_delegate(self());
    updateFontPopper();
}

// The face is given up and remembered only for the text panel; other modules go straight to the
// base class. uncheckFont and the copy to cFontName both need iFontName, so it is cleared after
// them.
void QKWebTextProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (module && module->get_refID() == "textPanel") {
        if (auto manager = fonts()) manager->uncheckFont(iFontName);
        // With no face in use the earlier start face stays.
        if (!iFontName.empty()) cFontName = iFontName;
        iFontName.clear();
        iQueuedFontName.clear();
        endIndicator();
    }
    QKTextProcessor::closePanel(module);
}

// The wait is ended before the base class commits, so neither the indicator nor a queued face
// outlasts the step.
void QKWebTextProcessor::applyTransform() {
    abortFontLoading();
    QKTextProcessor::applyTransform();
}

void QKWebTextProcessor::cancelTransform() {
    abortFontLoading();
    QKTextProcessor::cancelTransform();
}

// Measures the unscaled box times the scale, with fabs because a mirrored box has a negative
// scale. A width of 1000 passes at scale 4 or -4 (4000) and fails at 5 (5000). Without a container
// the answer is false.
bool QKWebTextProcessor::checkDimensions() const {
    if (!iTextContainerSprite) return false;
    return std::fabs(iStartRect.width * iScale.x) <= MAX_PIXELS &&
           std::fabs(iStartRect.height * iScale.y) <= MAX_PIXELS;
}

// ---- drawing ----

void QKWebTextProcessor::createLines(bool update) {
    if (!iTextContainerSprite) return;
    // Old outlines and the old matrix are dropped first, so a redraw replaces the text instead of
    // adding to it. iHasDrawnText is reset before the early return, so it is true only after
    // drawString has run.
    iTextContainerSprite->setMatrix(aeris::Matrix());
    iTextContainerSprite->graphics().clear();
    iHasDrawnText = false;
    if (iFontName.empty()) return;
    auto manager = fonts();
    auto face = manager ? manager->getFontInfo(iFontName) : nullptr;
    // A face can be listed without fontInfo while its outlines are not loaded; nothing is drawn
    // then, and fontLoadEnded calls this method again after a successful load.
    if (!iFontText.empty() && face && face->fontInfo) {
        aeris::Point pen(0, 0);
        text::QKGraphicsTarget target(iTextContainerSprite->graphics());
        text::QKFontUtils::drawString(aeris::toUtf16(iFontText), *face->fontInfo, iFontSize, pen, target, 0,
                                      iFontFillColor, 1);
        iHasDrawnText = true;
    }
    iStartRect = iTextContainerSprite->getBounds(iTextContainerSprite);
    // Empty text has no height, so the box takes the last known one: after text 48 high is
    // deleted, the height stays 48. Text with a height updates that memory instead.
    if (iStartRect.height == 0)
        iStartRect.height = iCursorHeight;
    else
        iCursorHeight = iStartRect.height;
    if (update) {
        updateTransform();
        updateSelection();
    }
}

// ---- fonts ----

void QKWebTextProcessor::useFont(const std::string& name) {
    // While a download is pending only the name is kept, and a later choice overwrites an earlier
    // one, so just the last is applied. iFontName still names the face being loaded.
    if (iFontLoadProgress2) {
        iQueuedFontName = name;
        return;
    }
    auto manager = fonts();
    // The old face is given up before the name changes; choosing the same name again skips this
    // but still asks the manager for its state.
    if (name != iFontName) {
        if (manager) manager->uncheckFont(iFontName);
        iFontName = name;
    }
    // The progress callback may be called after the processor is gone, so it holds a weak
    // reference and does nothing once that has expired.
    std::weak_ptr<neb::NEBObject> weak = self();
    const int state =
        manager ? manager->checkFont(iFontName, self(),
                                     [weak] {
                                         if (auto p = std::dynamic_pointer_cast<QKWebTextProcessor>(weak.lock()))
                                             p->processResourceProgress();
                                     })
                : 0;
    // State 0 means an unknown face (or no manager), 1 a face that can be drawn now, and any other
    // value a download to wait for.
    if (state == 0) {
        if (auto model = iModel.lock())
            app::QKModelServices::instance()->showAlert(*model, "", "Font unknown", "OK_TITLE", "");
    } else if (state == 1) {
        createLines(true);
    } else {
        // The selection is removed for the length of the wait; fontLoadEnded sets it up again with
        // initSelection.
        clearSelection();
        // Created even without a canvas, since its existence is what marks the download as pending
        // for the other methods.
        iFontLoadProgress2 = std::make_shared<::ui::QKProgressSprite>(0, ::ui::QKProgressSprite::SIZE_M);
        if (auto view = canvas())
            iFontLoadProgress2->attach(view->get_tempTrackSprite(),
                                       aeris::Point(view->get_width() * 0.5, view->get_height() * 0.5));
        iFontLoadProgress2->busyStart();
    }
    updateFontPopper();
}

bool QKWebTextProcessor::fontChanged(const std::string& name) {
    // Compares with the face that will be in effect after any wait. With A loading and B queued,
    // choosing B returns at once, while choosing A goes on to the base class.
    const std::string& after = iFontLoadProgress2 && !iQueuedFontName.empty() ? iQueuedFontName : iFontName;
    if (name == after) return true;
    return QKTextProcessor::fontChanged(name);
}

void QKWebTextProcessor::processResourceProgress() {
    // Progress that arrives after the indicator was ended is ignored.
    if (iFontLoadProgress2) iFontLoadProgress2->busyContinue();
}

void QKWebTextProcessor::endIndicator() {
    if (!iFontLoadProgress2) return;
    iFontLoadProgress2->detach();
    iFontLoadProgress2->release();
    // Setting the pointer to null ends the pending state, so a second call returns at once and
    // useFont stops queueing.
    iFontLoadProgress2 = nullptr;
}

// Ends the wait on this side only; the manager is not told. If the face still arrives while the
// tool is active, fontLoadEnded draws it but finds no pending wait and so applies no queued face.
void QKWebTextProcessor::abortFontLoading() {
    if (!iModel.lock() || !iFontLoadProgress2) return;
    endIndicator();
    iQueuedFontName.clear();
    clearSelection();
}

void QKWebTextProcessor::fontLoadEnded(bool loaded) {
    if (!iActive || !iModel.lock()) return;
    // Read before endIndicator clears the pointer, because the queue check below needs to know
    // whether a wait was running.
    const bool pending = iFontLoadProgress2 != nullptr;
    if (pending) {
        // Must come before useFont below, which would otherwise put the face back in the queue. It
        // runs after a failed load too, so a queued face is still applied.
        endIndicator();
        initSelection();
    }
    if (loaded) createLines(true);
    if (!pending || iQueuedFontName.empty()) return;
    // The face chosen during the download: its step is already recorded.
    const std::string queued = std::exchange(iQueuedFontName, std::string());
    // The queue is already empty here, so this call can start a new download and collect a new
    // queued choice.
    useFont(queued);
}

void QKWebTextProcessor::setupFamilyList(bool allFaces) {
    iWebFontList.clear();
    // Maps a family name to its position in iWebFontList. For faces of families A, B, A the third
    // finds position 0 and joins the first. The positions hold only until the sort below.
    std::map<std::string, std::size_t> index;
    if (auto manager = fonts())
        for (const auto& face : manager->fontInfos()) {
            if (!allFaces && face->external && !face->fontInfo) continue;
            auto [at, added] = index.emplace(face->familyName, iWebFontList.size());
            if (added) iWebFontList.push_back(Family{face->familyName, {}, false});
            Family& family = iWebFontList[at->second];
            if (face->favorite) family.favorite = true;
            family.familyArray.push_back(face);
        }
    // Names compare by character code, so capitals come before small letters. Faces inside a
    // family keep the manager's order, which decides the front() face that stands for the family.
    std::stable_sort(iWebFontList.begin(), iWebFontList.end(),
                     [](const Family& a, const Family& b) { return a.familyName < b.familyName; });
    auto bar = iControlBarView.lock();
    if (!bar || iControlItemFontPopup < 0) return;
    // The popup's values start with 0, so the family at position i has its face name at i + 1.
    auto values = aeris::Value::array({aeris::Value(0)});
    for (const Family& family : iWebFontList) values.push(aeris::Value(family.familyArray.front()->fontName));
    bar->setControlValues(iControlItemFontPopup, values);
}

void QKWebTextProcessor::updateFontPopper() {
    if (iWebFontList.empty()) return;
    bool boldSelected = false, italicSelected = false;
    bool hasBold = false, hasRegular = false, hasItalic = false, hasUpright = false;
    for (const Family& family : iWebFontList) {
        // Cleared for each family, and the loop stops at the one holding the current face, so the
        // flags describe that family alone. With only an upright regular and an upright bold face,
        // the bold box is enabled and the italic box is not.
        hasBold = hasRegular = hasItalic = hasUpright = false;
        bool holds = false;
        for (const auto& face : family.familyArray) {
            if (face->fontName == iFontName) {
                holds = true;
                boldSelected = face->bold;
                italicSelected = face->italic;
            }
            (face->bold ? hasBold : hasRegular) = true;
            (face->italic ? hasItalic : hasUpright) = true;
        }
        if (holds) break;
    }
    auto bar = iControlBarView.lock();
    if (!bar || iControlItemCheckBold < 0) return;
    // Each box takes a pair of values: whether it is ticked, then whether it is enabled.
    bar->setControlValues(iControlItemCheckBold,
                          aeris::Value::array({aeris::Value(boldSelected), aeris::Value(hasBold && hasRegular)}));
    bar->setControlValues(iControlItemCheckItalic,
                          aeris::Value::array({aeris::Value(italicSelected), aeris::Value(hasItalic && hasUpright)}));
    bar->updateItem(iControlItemCheckBold);
    bar->updateItem(iControlItemCheckItalic);
}

// Returns a copy of the array, so a caller can go on using it if setupFamilyList rebuilds the
// families meanwhile.
std::vector<std::shared_ptr<text::QKFontListEntry>> QKWebTextProcessor::getFamilyList(
    const std::string& fontName) const {
    for (const Family& family : iWebFontList)
        for (const auto& face : family.familyArray)
            if (face->fontName == fontName) return family.familyArray;
    return iWebFontList.empty() ? std::vector<std::shared_ptr<text::QKFontListEntry>>{}
                                : iWebFontList.front().familyArray;
}

void QKWebTextProcessor::chooseByStyle() {
    auto bar = iControlBarView.lock();
    auto bold = bar ? bar->getContolItemAt(iControlItemCheckBold) : nullptr;
    auto italic = bar ? bar->getContolItemAt(iControlItemCheckItalic) : nullptr;
    if (!bold || !italic) return;
    // The boxes already show the wanted styles, so both must match a face of the current family.
    // Ticking bold on an upright regular face looks for bold and not italic; a family with only
    // regular and bold italic has no match, and the tick is undone below.
    for (const auto& face : getFamilyList(iFontName))
        if (face->bold == bold->isSelected && face->italic == italic->isSelected) {
            fontChanged(face->fontName);
            return;
        }
    // No such face: the boxes go back to the current one's styles.
    updateFontPopper();
}

void QKWebTextProcessor::fontByIndex(int index) {
    // The index is a position in iWebFontList, the same number that setupFontList puts after
    // "fontNameIdx_". Positions outside the list are ignored.
    if (index < 0 || index >= static_cast<int>(iWebFontList.size())) return;
    fontChanged(iWebFontList[static_cast<std::size_t>(index)].familyArray.front()->fontName);
}

void QKWebTextProcessor::setupFontList(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto list = std::dynamic_pointer_cast<::ui::QKBaseListPanelModule>(module);
    if (!list) return;
    if (auto view = list->get_listView()) {
        view->set_itemHeight(60);
        view->set_maximumHeight(::ui::QKFontPopupBarHandler::calcHeight());
        view->set_minWidth(420);
        view->set_allowImageInvert(false);
    }
    // Each row shows its family's first face in itself; the faint rectangle makes the whole
    // row touchable. As in the installed-fonts tool the rows hold no target: a chosen row
    // goes through the bar's font handler, which closes the list.
    auto manager = fonts();
    const double zoom = antiZoom();
    for (std::size_t i = 0; i < iWebFontList.size(); ++i) {
        auto preview = manager ? manager->getPreviewForFont(iWebFontList[i].familyArray.front()) : nullptr;
        // A family without a preview picture (a drawn font's) shows its name instead of a blank row.
        aeris::Value entry = list->addItem("fontName", preview ? "" : iWebFontList[i].familyName, "",
                                           "fontNameIdx_" + std::to_string(i), nullptr, aeris::Value());
        auto row = std::make_shared<aeris::Sprite>();
        row->graphics().beginFill(0x282828, 0.01);
        row->graphics().drawRect(0, 0, 380, 46);
        row->graphics().endFill();
        if (preview) {
            // Cancels the fractional part of the zoom: at zoom 2.5 the factor is 1.25, so the
            // picture is scaled by 0.8 and placed at 12.5.
            preview->setX(10 * zoom);
            preview->setY(10 * zoom);
            preview->setScaleX(1 / zoom);
            preview->setScaleY(1 / zoom);
            preview->setBlendMode("invert");
            row->addChild(preview);
        }
        entry.set("imageObj", aeris::Value::map({{"displayObject", aeris::Value(row)}}));
    }
}

// ---- messages ----

bool QKWebTextProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& sel = message->get_selector();
    if (sel == QKFontManager::FONTS_AVAILABLE_SELECTOR || sel == QKFontManager::FONTS_UNAVAILABLE_SELECTOR) {
        // Fonts available lists all faces, including external ones still to be downloaded;
        // unavailable keeps only those usable without a download. The list is rebuilt even while
        // the tool is inactive, but the boxes are refreshed only when it is active with a model.
        setupFamilyList(sel == QKFontManager::FONTS_AVAILABLE_SELECTOR);
        if (iActive && iModel.lock()) updateFontPopper();
        return true;
    }
    if (sel == QKFontManager::FONT_LOADED_SELECTOR || sel == QKFontManager::FONT_LOADERROR_SELECTOR) {
        fontLoadEnded(sel == QKFontManager::FONT_LOADED_SELECTOR);
        return true;
    }
    // Preview messages are taken as handled without any action, so they do not reach the base
    // class.
    if (sel == QKFontManager::FONT_PREVIEW_AVAILABLE || sel == QKFontManager::FONT_PREVIEW_NOT_AVAILABLE) return true;
    // The four selectors share one handler because it reads both boxes itself and does not need to
    // know which one changed.
    if (sel == "controlbar_textBold" || sel == "controlbar_textItalic" || sel == "fontfaceBold" ||
        sel == "fontfaceItalic") {
        chooseByStyle();
        return true;
    }
    return QKTextProcessor::controlMessage(message);
}

}  // namespace editor::processor
