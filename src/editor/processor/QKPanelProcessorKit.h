#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class DisplayObject;
}

namespace editor::app {
class QKEditorView;
class QKModel;
}  // namespace editor::app

namespace ui {
class QKBasePanelModule;
}

// What the processors with a panel of their own share: opening it, and for the canvas
// overlays (transform, crop) the panel and canvas look-ups, the handle clips, the typed
// fields and the steps.
namespace editor::processor::panelkit {

// Whether the selector is one of two names (a message and its other spelling).
bool either(const std::string& selector, const char* a, const char* b);
// The whole text as a number (blanks around it allowed), else NaN: text such as "12abc"
// is no number.
double typedNumber(const std::string& text);
// The program text the shader library holds under the name; empty without the library.
std::string shaderSource(const char* name);

// v rounded down (or up) to a whole number, as text.
std::string wholeText(double v);
std::string ceilText(double v);
// `text` with its first `key` replaced by `value`.
std::string replaceFirst(std::string text, const std::string& key, const std::string& value);
// An info text with "%1" (and "%2") as whole numbers.
std::string fillInfo(const std::string& text, double first);
std::string fillInfo(const std::string& text, double first, double second);

// The artwork's clip; an empty sprite where the artwork is missing.
std::shared_ptr<aeris::DisplayObject> clipOf(const char* artworkID);
// The same, scaled by `scale` both ways.
std::shared_ptr<aeris::DisplayObject> scaledClipOf(const char* artworkID, double scale);
double interfaceZoom();
// The interface scale remainder: zoom / floor(zoom).
double scaleRemainder();

std::shared_ptr<app::QKEditorView> canvasOf(const std::weak_ptr<app::QKModel>& model);
// The canvas zoom; the editor state's where no canvas is shown.
double canvasZoomOf(const std::weak_ptr<app::QKModel>& model);

// Opens the panel `moduleName` (reference `refID`) at the bottom of the model's container
// view, at `at` where given.
void openBottomPanel(const std::shared_ptr<app::QKModel>& model, const std::string& moduleName,
                     const neb::NEBObjectPtr& delegate, const std::string& refID, bool dontClose,
                     aeris::Point* at = nullptr);
// Opens the panel of an editor that previews on the picture (curves, levels): in a wide
// container docked at its right edge and bottom, leaving the picture's left part in view
// (across the bottom it would cover all but the picture's top); in a tall one at the bottom.
void openPreviewPanel(const std::shared_ptr<app::QKModel>& model, const std::string& moduleName,
                      const neb::NEBObjectPtr& delegate, const std::string& refID, bool dontClose);
// Where the picture goes beside the panels: the rectangle of `free` that no panel overlaps
// in which a docWidth x docHeight picture fits largest (of those, the largest); `free` itself
// where no panel meets it. Such a rectangle's sides lie on the edges of `free` and of the
// panels, so the pairs of those edges are all the candidates (n panels: (2n + 2)^2 pairs of
// sides a direction, each tried against n panels).
aeris::Rectangle areaBesidePanels(const aeris::Rectangle& free, const std::vector<aeris::Rectangle>& panels,
                                  int docWidth, int docHeight);
// The picture fitted into what the bars and every open panel of the container leave; nothing
// changes while no panel is open. The canvas's leavePanel takes the fit back.
void fitCanvasBesidePanels(const std::shared_ptr<app::QKModel>& model);
// The same once panels opened or closed over a picture so fitted (a slider's panel above the
// effect's); nothing while the picture is where the user put it.
void refitCanvasBesidePanels(const std::shared_ptr<app::QKModel>& model);
// An object of the open panel by its reference name; null without one.
neb::NEBObjectPtr panelObject(const std::weak_ptr<::ui::QKBasePanelModule>& module, const std::string& name);
// A one-row filter panel once its bar holds its items: the bar laid out with its first item
// at the start, the panel's references answering to `delegate`.
void layoutBarPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module, const neb::NEBObjectPtr& delegate);
// The panel's example picture ("imageView") titled, showing the image `imageID` (the
// picture it has, where empty); false where the panel has none.
bool showExample(const std::shared_ptr<::ui::QKBasePanelModule>& module, const std::string& title,
                 const std::string& imageID);
// Sets up a panel that opened: it stays open until apply or cancel, sends its controls to
// `delegate`, and its named number fields show their keyboards in its container view.
void adoptPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module, const neb::NEBObjectPtr& delegate,
                const char* const* fieldNames, int fieldCount);
// Shows `texts[i]` in the panel's field `names[i]`, where the panel has it.
void showFieldTexts(const std::weak_ptr<::ui::QKBasePanelModule>& module, const char* const* names,
                    const std::string* texts, int count);
// The panel's undo and redo buttons as the manager allows.
void updateUndoButtons(const std::weak_ptr<::ui::QKBasePanelModule>& module, const neb::NEBUndoManager& manager);

// The editor in a modal state without the selection's outline, and back.
void enterModal(const std::shared_ptr<app::QKModel>& model);
void leaveModal(const std::shared_ptr<app::QKModel>& model);
// The editor without a current processor.
void releaseEditor(const std::shared_ptr<app::QKModel>& model);

// A group of the panel's own undo manager whose undo and redo send `notify` to `target`.
neb::NEBUndoGroupPtr openStep(const neb::NEBUndoManagerPtr& manager, const char* titleKey, const char* notify,
                              const neb::NEBObjectPtr& target);
// Records a two-value ("x", "y") change of `target` as a message of `group`.
void recordPair(const neb::NEBUndoGroupPtr& group, const neb::NEBObjectPtr& target, const char* selector,
                const aeris::Point& from, double x, double y);
void recordAngle(const neb::NEBUndoGroupPtr& group, const neb::NEBObjectPtr& target, const char* selector,
                 double from, double angle);

}  // namespace editor::processor::panelkit
