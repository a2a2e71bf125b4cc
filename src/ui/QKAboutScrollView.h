#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ListenerId.h"
#include "neb/view/NEBView.h"

namespace aeris {
class Bitmap;
class BitmapData;
class MovieClip;
class Timer;
}  // namespace aeris

namespace ui {

// The endless credits of the About page: two columns of text rising one device pixel
// per 30 ms tick through a bitmap at device resolution. The text (text resource
// "aboutText") has one row per line: left column before the first ":", right column
// after it, a blank for an empty column; text after the last line end is ignored. Lines
// are stamped with the clip "qkScrollTextClip" ("leftText", "rightText"). A text with
// no complete line shows nothing and does not move. Touches do nothing. A zoom that
// changes (the window was resized), or a height that holds another number of lines, draws
// the bitmap anew at that resolution, at the same place in the text; a refresh only does
// that and centres the text in the view's width.
class QKAboutScrollView : public neb::NEBView {
public:
    static constexpr const char* TEXT_ID = "aboutText";
    static constexpr const char* STAMP_ID = "qkScrollTextClip";
    static constexpr double TICK_MS = 30;

    QKAboutScrollView();
    ~QKAboutScrollView() override;

    virtual void parseAbout(const std::string& text);
    // Restarts the tick; the scroll position stays.
    virtual void startScroll();
    virtual void stopScroll();
    virtual void scrollTick();

    // Element 2k is the left column of row k, 2k + 1 its right column.
    const std::vector<std::string>& aboutArray() const { return iAboutArray; }
    int lineCount() const { return iLineCount; }
    int scrollY() const { return iScrollY; }
    double lineHeight() const { return iLineHeight; }
    const std::shared_ptr<aeris::BitmapData>& offscreen() const { return iOffscreen; }
    bool scrolling() const { return iTimer != nullptr; }

    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void currentMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&, bool,
                              const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                          const std::shared_ptr<neb::NEBEventMessage>&) override {}
    void mouseEnter() override {}
    void mouseMove(const aeris::Point&) override {}
    void mouseExit() override {}
    std::string className() const override { return "QKAboutScrollView"; }

protected:
    std::vector<std::string> iAboutArray;
    std::shared_ptr<aeris::BitmapData> iOffscreen;
    std::shared_ptr<aeris::Bitmap> iShown;
    std::shared_ptr<aeris::MovieClip> iLineClip;
    double iLineHeight;
    std::shared_ptr<aeris::Timer> iTimer;
    aeris::ListenerId iTickListener;
    int iLineCount = 0;
    int iDisplayLineCount = 0;
    int iScrollY = 0;
    // The zoom factor the bitmap is drawn at; its rows above this one no line was stamped
    // on yet (the text starts below the view).
    double iZoom = 1;
    double iStampedFrom = 0;

private:
    int displayLineCount() const;
    void bake(double zoom);
    void placeShown();
    void followLayout();
    // The lines from stampedFrom down, drawn into a new bitmap.
    void restamp(double stampedFrom);
    // Clears the bitmap from `top` down and stamps the text's line there (counted endlessly).
    void stampLine(int line, double top);
};

}  // namespace ui
