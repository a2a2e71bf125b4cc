#pragma once

namespace ui {

// What the gradient processor tells its panel's stop editor ("editorView") after a
// change it carried out: the selection to drop a stop that left the list, the stop
// clips to follow the list, the colour field to show the selected stop. The editor's
// redraw is its view's refreshGraphics.
class QKGradientEditorInterface {
public:
    virtual ~QKGradientEditorInterface() = default;

    virtual void fixSelection() = 0;
    virtual void updateStops() = 0;
    virtual void updateColorField() = 0;
};

}  // namespace ui
