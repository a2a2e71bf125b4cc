#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/processor/QKTextProcessor.h"

namespace editor::text {
struct QKFontListEntry;
}

namespace ui {
class QKProgressSprite;
}

namespace editor::processor {

// The outline-font text tool ("webTextProcessor"): the installed-fonts tool's panel,
// transform, typing, undo steps and commit, with the text drawn as glyph outlines of the
// font manager's faces. Faces are grouped into families; the bar's two check boxes pick
// a family's bold and italic faces. A face that must be downloaded first shows a busy
// indicator at the canvas's centre; a face chosen meanwhile is applied once the download
// ends, either way. The box, scaled, may grow to 4096 px a side.
class QKWebTextProcessor : public QKTextProcessor {
public:
    static constexpr const char* INITIAL_FONT_NAME = "Mirell Std";
    static constexpr bool ALWAYS_USE_TEXTFIELD = true;
    static constexpr double MAX_PIXELS = 4096;

    struct Family {
        std::string familyName;
        std::vector<std::shared_ptr<text::QKFontListEntry>> familyArray;
        bool favorite = false;
    };

    void startUI(const std::shared_ptr<app::QKModel>& model,
                 const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void applyTransform() override;
    void cancelTransform() override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool checkDimensions() const override;
    void useFont(const std::string& name) override;
    // A choice of the face in use (or already waiting for a download) records nothing.
    bool fontChanged(const std::string& name) override;
    void createLines(bool updateSelection) override;

    // Families of the font manager's faces, sorted by name; unloaded server faces only
    // with allFaces.
    void setupFamilyList(bool allFaces);
    // The check boxes show the current face's styles, enabled where its family has both.
    void updateFontPopper();
    // The family holding the face, else the first one (empty without families).
    std::vector<std::shared_ptr<text::QKFontListEntry>> getFamilyList(const std::string& fontName) const;
    void processResourceProgress();
    void abortFontLoading();

    // The face that starts the next use of the tool in this run.
    static const std::string& startFontName() { return cFontName; }
    static void set_startFontName(const std::string& name) { cFontName = name; }

    // ---- state, for tests ----
    const std::vector<Family>& webFontList() const { return iWebFontList; }
    bool fontLoading() const { return iFontLoadProgress2 != nullptr; }
    const std::string& queuedFontName() const { return iQueuedFontName; }
    int boldItem() const { return iControlItemCheckBold; }
    int italicItem() const { return iControlItemCheckItalic; }

    std::string className() const override { return "QKWebTextProcessor"; }

protected:
    void startFont() override;
    bool hasDrawnText() const override { return iHasDrawnText; }
    void createParamUI(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void setupFontList(const std::shared_ptr<::ui::QKBasePanelModule>& module) override;
    void fontByIndex(int index) override;

private:
    void chooseByStyle();
    void fontLoadEnded(bool loaded);
    void endIndicator();
    double antiZoom() const;

    static std::string cFontName;

    std::vector<Family> iWebFontList;
    std::shared_ptr<::ui::QKProgressSprite> iFontLoadProgress2;
    // A face chosen while a download was pending: applied when it ends.
    std::string iQueuedFontName;
    bool iHasDrawnText = false;
    int iControlItemFontPopup = -1;
    int iControlItemCheckBold = -1;
    int iControlItemCheckItalic = -1;
};

}  // namespace editor::processor
