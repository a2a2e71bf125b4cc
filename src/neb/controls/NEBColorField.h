#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "neb/controls/NEBControl.h"

namespace neb {

// A colour well showing a colour with alpha, no colour or several colours. A press draws
// it pressed and opens the colour picker at its lower left corner; the same gesture's
// moves and release go on to the picker, so one slide picks a colour. The picker's reply
// ("newcolor", "nocolor": one plain message to the target; "endcolor": none) ends the
// pick. A preview field only shows. Message data: "value" (-1 in mode "none") and
// "alphaValue" (1 in mode "none").
//
// The accessors only store.
class NEBColorField : public NEBControl {
public:
    static constexpr const char* CHANGE_STARTDRAG = "startDrag";
    static constexpr const char* CHANGE_ENDDRAG = "endDrag";
    static constexpr const char* CHANGE_MOVEIN = "enter";
    static constexpr const char* CHANGE_MOVEOUT = "exit";
    static constexpr const char* MODE_NORMAL = "normal";
    static constexpr const char* MODE_NONE = "none";
    static constexpr const char* MODE_MULTIPLE = "multiple";

    virtual std::int32_t get_colorValue() const { return iColor; }
    virtual void set_colorValue(std::int32_t color) { iColor = color; }
    virtual double get_alphaValue() const { return iAlpha; }
    virtual void set_alphaValue(double alpha) { iAlpha = alpha; }
    virtual const std::string& get_colorMode() const { return iMode; }
    virtual void set_colorMode(const std::string& mode) { iMode = mode; }
    virtual bool get_supportsAlpha() const { return iSupportsAlpha; }
    virtual void set_supportsAlpha(bool supports) { iSupportsAlpha = supports; }
    virtual bool get_supportsNoColor() const { return iSupportsNoColor; }
    virtual void set_supportsNoColor(bool supports) { iSupportsNoColor = supports; }
    virtual bool get_isPreview() const { return iIsPreview; }
    virtual void set_isPreview(bool preview) { iIsPreview = preview; }
    virtual bool get_drawSelected() const { return iDrawSelected; }
    bool get_colorTrackMode() const { return iColorTrackMode; }

    // "color" (hexadecimal), "supportsAlpha", "supportsNoColor", "isPreview", "mode",
    // "alpha"; an alpha other than 1 turns alpha support on.
    void readXML() override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    void initGraphics() override;
    void deleteGraphics() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<NEBEventMessage>& msg) override;
    void mouseEnter() override;
    void mouseExit() override;
    void setupMessage(const ControlMessagePtr& message) override;

    virtual void mouseStateChanged(const std::string& change);

    std::string className() const override { return "NEBColorField"; }

protected:
    bool tracksPicker() const { return iEnabled && iColorTrackMode && !iIsPreview; }
    void endPick();

    std::int32_t iColor = 0;
    double iAlpha = 1;
    std::string iMode = MODE_NORMAL;
    bool iDrawSelected = false;
    bool iColorTrackMode = false;
    bool iSupportsAlpha = true;
    bool iSupportsNoColor = true;
    bool iIsPreview = false;
};

}  // namespace neb
