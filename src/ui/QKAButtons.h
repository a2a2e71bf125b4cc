#pragma once

#include <memory>
#include <string>

#include "ui/QKAView.h"

namespace neb {
class NEBButton;
}

namespace ui {

// A push button of a GPU view tree that wraps an ordinary button built from its own
// element (under another element name) and never shown: the wrapped button keeps the
// look, states and click; this view tracks the finger, mirrors the tracking onto the
// wrapped button ("clickIn", "clickOut"; inside is half open, at the wrapped button's
// size, which sizeTo keeps equal to this view's) and captures the wrapped button's clip
// after every change. A continuous button repeats on each still tick inside.
class QKAWrappedButton : public QKAControl {
public:
    const std::shared_ptr<neb::NEBButton>& buttonObject() const { return iButtonObject; }
    bool trackInView() const { return iTrackInView; }

    void moveTo(double x, double y) override;
    void sizeTo(double width, double height) override;
    void initGraphics() override;
    void deleteGraphics() override;
    // Deletes the wrapped button too: it is in no view tree, and it holds its target.
    void deleteView() override;
    void refreshGraphics(const std::string& kind = REFRESH_ALL) override;
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool moved, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    virtual bool get_selected() const;
    virtual void set_selected(bool selected);
    void mouseStateChanged(const std::string& state);

protected:
    void construct(const aeris::XML& xml) override;
    // The element name the wrapped button is built under.
    virtual const char* wrappedElementName() const = 0;
    // Whether refreshGraphics hands this control's enabled flag to the wrapped button.
    virtual bool copiesEnabled() const { return false; }

    std::shared_ptr<neb::NEBButton> iButtonObject;
    bool iTrackInView = false;
};

// Wraps the framework's button ("button").
class QKAButton : public QKAWrappedButton {
public:
    std::string className() const override { return "QKAButton"; }

protected:
    const char* wrappedElementName() const override { return "button"; }
    bool copiesEnabled() const override { return true; }
};

// Wraps the editor's plain button ("qkplainbutton"); enabled is the wrapped button's.
class QKAPlainButton : public QKAWrappedButton {
public:
    bool get_enabled() const override;
    void set_enabled(bool enabled) override;
    std::string className() const override { return "QKAPlainButton"; }

protected:
    const char* wrappedElementName() const override { return "qkplainbutton"; }
};

}  // namespace ui
