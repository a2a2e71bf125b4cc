#pragma once

// The editor's screens the walk reaches: each panel, bar, keypad, list and dialog by the
// presses that open it from the editor at rest with a photo. A press names a view ("name"),
// a text ("\"words") or a tile ("#title"), each pressed where the walk channel says it is
// drawn. The walk judges each screen; other screen tests take every one of them from here,
// so a screen added to the walk is in their tables too.

#include <string>
#include <vector>

namespace lumora::test {

struct EditorScreen {
    const char* name;
    std::vector<std::string> presses;
};

inline const std::vector<EditorScreen>& editorScreens() {
    static const std::vector<EditorScreen> screens{
        {"editor", {}},
        {"edit", {"editorEditButton"}},
        {"adjustments", {"editorAdjustmentsButton"}},
        {"effects-basic", {"editorEffectsButton", "\"Basic"}},
        {"effects-stylize", {"editorEffectsButton", "\"Stylize"}},
        {"effects-artistic", {"editorEffectsButton", "\"Artistic"}},
        {"effects-photo", {"editorEffectsButton", "\"Photo"}},
        {"selection", {"editorSelectionButton"}},
        {"and-more", {"editorMoreButton"}},
        {"tools", {"editorToolButton"}},
        {"transform", {"editorTransformButton"}},
        {"brush", {"editorBrushButton"}},
        {"color", {"\"Color"}},
        {"layers", {"editorLayersButton"}},
        {"layers-add", {"editorLayersButton", "editorLayerAddButton"}},
        {"layer-info", {"editorLayersButton", "editorLayerInfoButton"}},
        {"blend-modes", {"editorLayersButton", "editorLayerInfoButton", "layerInfoBlendMode"}},
        {"crop", {"editorMoreButton", "#Crop Image"}},
        {"crop-fields", {"editorMoreButton", "#Crop Image", "cropFieldsButton"}},
        {"curves", {"editorAdjustmentsButton", "#Curves"}},
        {"levels", {"editorAdjustmentsButton", "#Levels"}},
        {"text", {"editorMoreButton", "#Text"}},
        {"text-font", {"editorMoreButton", "#Text", "#Font"}},
        {"add-image", {"editorMoreButton", "#Add Image"}},
        {"save-picture", {"editorMoreButton", "#Save As Picture"}},
        {"keypad-brush", {"editorBrushButton", "brushSizeField"}},
        {"keypad-crop", {"editorMoreButton", "#Crop Image", "cropFieldsButton", "crop_widthField"}},
    };
    return screens;
}

// The presses of the screen named so; a name the list lacks is a test's own mistake.
inline const std::vector<std::string>& editorScreenPresses(const std::string& name) {
    for (const EditorScreen& s : editorScreens())
        if (name == s.name) return s.presses;
    static const std::vector<std::string> none{"no screen named " + name};
    return none;
}

}  // namespace lumora::test
