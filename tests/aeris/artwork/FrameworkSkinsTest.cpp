// The framework's 49 control, window and menu skins in resource/artwork: every child and
// frame their drivers read is there, every face drawn through the artwork library matches
// the same face cut out of its SVG file and drawn by rsvg-convert, and its captions read
// at 4.5:1 at least on the face, on the surface the skin is made for.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkChecker.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/text/TextField.h"
#include "support/Picture.h"
#include "support/SvgOracle.h"
#include "support/TempDir.h"

namespace aeris {
namespace {

// Each skin's id and the children its drivers read ("a.b" for nested ones), in the order
// the skins are listed for the framework.
std::vector<std::string> withFaces(std::initializer_list<const char*> faces, std::initializer_list<const char*> parts) {
    // The faces come first, then each part under each face: disabled and hilite with title and
    // back give disabled, hilite, disabled.title, disabled.back, hilite.title, hilite.back. A
    // missing face is thus reported under its own name too.
    std::vector<std::string> out(faces.begin(), faces.end());
    for (const char* face : faces)
        for (const char* part : parts) out.push_back(std::string(face) + "." + part);
    return out;
}

// Two faces give 18 paths: the faces themselves and eight parts under each. The close button's own
// faces are spelled out because withFaces adds its parts under one level of faces.
std::vector<std::string> windowParts(std::initializer_list<const char*> faces) {
    return withFaces(faces, {"title", "background", "backgroundDock", "closeButton", "closeButton.hilite",
                             "closeButton.over", "closeButton.selected", "sizeBox"});
}

// Two levels of faces: an orientation, then hilite or disabled with five parts each. That makes 2
// + 4 * 6 = 26 paths, such as horiz.hilite.thumb.
std::vector<std::string> scrollParts() {
    std::vector<std::string> out = {"horiz", "vert"};
    for (const char* orientation : {"horiz", "vert"})
        for (const char* face : {"hilite", "disabled"}) {
            const std::string at = std::string(orientation) + "." + face;
            out.push_back(at);
            for (const char* part : {"back", "backAll", "button1", "button2", "thumb"}) out.push_back(at + "." + part);
        }
    return out;
}

struct Skin {
    const char* id;
    std::vector<std::string> children;
};

// The table is built on the first call and shared by reference with both tests. The lambda lets
// the tab skins receive extra children after the list is written and before it becomes const.
const std::vector<Skin>& skins() {
    static const auto push =
        withFaces({"disabled", "selectedF", "selected", "hiliteF", "hilite"}, {"title", "back", "image"});
    static const auto fieldFaces = withFaces({"disabled", "focus", "hilite"}, {"textField", "back"});
    static const auto labelFaces = withFaces({"disabled", "hilite"}, {"textField", "image"});
    static const auto textFaces = withFaces({"large", "small"}, {"textField"});
    static const auto cellFaces = withFaces({"disabled", "selected", "hilite"}, {"title", "image", "arrow", "check"});
    static const std::vector<Skin> all = [&] {
        std::vector<Skin> s = {
            {"pushButton", push},
            {"pushButtonBlue", push},
            {"pushBarButton", push},
            {"pushBarButtonBlue", push},
            {"checkBox", withFaces({"disabled", "selected", "hilite"}, {"title", "back", "back.select"})},
            {"radio", withFaces({"disabled", "selected", "hilite"}, {"title", "back", "back.select"})},
            {"toolButton", withFaces({"disabled", "selected", "hilite"}, {"title", "back", "image", "backSelected"})},
            {"menuButton", withFaces({"disabled", "selected", "hilite"}, {"title", "arrow", "back", "image"})},
            {"popup", withFaces({"disabled", "hilite"}, {"title", "back"})},
            {"popupWhite", withFaces({"disabled", "hilite"}, {"title", "back"})},
            {"scrollBar", scrollParts()},
            {"slider", {"thumb", "thumbdisabled", "backdisabled", "gradient", "back"}},
            {"timeBar", {"bar", "backdisabled", "back"}},
            {"switchBar", withFaces({"selected", "partSelected", "hilite"}, {"left", "middle", "right", "title"})},
            {"colorfield",
             {"preview", "normal", "colornone", "disabled", "colormultiple", "selected", "shadow", "content"}},
            {"textField", withFaces({"disabled", "hilite"}, {"textField", "back"})},
            {"numberField", fieldFaces},
            {"numberFieldBlack", fieldFaces},
            {"label", labelFaces},
            {"labelBlack", labelFaces},
            {"textClip", textFaces},
            {"textClipBlack", textFaces},
            {"menuBarBackground", {}},
            {"menuBarItem", withFaces({"disabled", "selected", "hilite"}, {"textField"})},
            {"menuItem", withFaces({"disabled", "selected", "hilite"}, {"textField", "image", "submenu", "check"})},
            {"menuWindow", {"background"}},
            {"listControl", {}},
            {"listControlRow", {"disabled", "selected"}},
            {"listControlItem", cellFaces},
            {"listControlCheck", cellFaces},
            {"listControlRadio", cellFaces},
            {"listControlBar",
             {"backS", "backSH", "backH", "image", "sort", "sort.ascending", "sort.descending", "title"}},
            {"listControlBarBack", {}},
            {"documentWindow", windowParts({"disabled", "hilite"})},
            {"toolWindow", windowParts({"disabled", "hilite"})},
            {"plainWindow", {"disabled", "back"}},
            {"toolWindowBackH", {}},
            {"windowTab", withFaces({"disabled", "hilite"}, {"title"})},
            {"windowTabPane", {"tabBackground", "paneBackground", "menuButton"}},
            {"toolTip", {"title", "back"}},
            {"dragPalette", {"back"}},
            {"dragPaletteSection",
             {"tabBackground", "paneBackground", "closeBox", "closeBox.hilite", "closeBox.over", "closeBox.selected",
              "menuBox", "sizeBox", "tabBackgroundH"}},
            {"dragPaletteTab", withFaces({"disabled", "hilite"}, {"title"})},
            {"splitView", {}},
            {"accordionPanel", {"title", "arrow", "back"}},
            {"swatchView", {"smallWindow", "content", "window", "back"}},
            {"slideCheckBox",
             {"backHilite", "thumb", "thumb.tEnabled", "thumb.tDisabled", "offSign", "onSign", "back"}},
            {"NEBMobileKeyboardClip", {"selection", "top", "textfield", "bottom"}},
            {"NEBMobileKeyboardKey", {"icon", "title", "back"}},
        };
        // The active tab's own parts.
        for (auto& skin : s) {
            // Held as a std::string so that == compares the text; two plain character pointers
            // would compare addresses.
            const std::string id = skin.id;
            if (id == "windowTab" || id == "dragPaletteTab")
                skin.children.insert(skin.children.end(), {"hilite.shadow", "hilite.back"});
            if (id == "windowTab")
                skin.children.insert(skin.children.end(), {"hilite.closeBox", "hilite.closeBox.hilite",
                                                           "hilite.closeBox.over", "hilite.closeBox.selected"});
        }
        return s;
    }();
    return all;
}

class FrameworkSkinsTest : public ::testing::Test {
protected:
    // Members are made in this order: the loop scope stands before the library is built, and
    // folder must come before library, which is initialised from it.
    MainLoop::Scope loop{MainLoop::createVirtual()};
    std::filesystem::path folder = lumora::test::sourceDir() / "resource" / "artwork";
    ArtworkLibrary library{folder};
};

TEST_F(FrameworkSkinsTest, EverySkinHasTheChildrenAndFramesItsDriversRead) {
    // Guards the table itself: a skin dropped from the list would otherwise go untested without
    // any failure.
    ASSERT_EQ(skins().size(), 49u);
    std::vector<ArtworkUse> uses;
    for (const Skin& skin : skins()) uses.push_back({skin.id, skin.children, "the framework's skins", 1});
    for (const auto& p : ArtworkChecker::check(library, uses)) ADD_FAILURE() << p.message;
    // Frames that drivers go to.
    const struct {
        const char* clip;
        const char* child;
        int frames;
    } framed[] = {{"timeBar", "back", 2}, {"NEBMobileKeyboardKey", "back", 2}, {"NEBMobileKeyboardKey", "icon", 8}};
    for (const auto& f : framed) {
        auto clip = library.createClip(f.clip);
        // The cast gives null for a missing child and also for one that is not a MovieClip, so the
        // assertion below covers both. More frames than listed are accepted.
        auto child = std::dynamic_pointer_cast<MovieClip>(clip->getChildByPath(f.child));
        ASSERT_TRUE(child) << f.clip << "." << f.child;
        EXPECT_GE(child->totalFrames(), f.frames) << f.clip << "." << f.child;
    }
}

// ---- each face against rsvg-convert ----

// Names in the artwork: an id up to "--".
std::string nameOf(const pugi::xml_node& node) {
    // "back--2" reads as "back", so several elements can share a name while their ids stay unique
    // in the file. A missing id, or one that starts with "--", gives an empty name, which
    // namedChildren treats as unnamed.
    const std::string id = node.attribute("id").value();
    const auto cut = id.find("--");
    return cut == std::string::npos ? id : id.substr(0, cut);
}

bool isGroup(const pugi::xml_node& node) { return std::string(node.name()) == "g"; }

// The old attribute goes first because append_attribute does not look for one of the same name,
// and two display attributes on an element are not well-formed XML. The attribute also serves as a
// mark: hideTextFields and firstFrames test whether it is there.
void hide(pugi::xml_node node) {
    node.remove_attribute("display");
    node.append_attribute("display") = "none";
}

// What one picture shows: children hidden (frame 0) or sent to a frame, by dotted path.
struct Setting {
    // Names as nameOf gives them, joined by dots from the skin's first frame down. The same path
    // goes to find for the SVG and to getChildByPath for the clip.
    std::string path;
    int frame = 0;
};
// One picture to draw. Its settings are applied both to a copy of the SVG and to the library's
// clip, which is what makes the two drawings comparable; label names the view in failures.
struct View {
    std::string skin;
    std::string label;
    std::vector<Setting> settings;
};

// The faces a skin shows one at a time: state faces (and a scroll bar's orientations),
// one view each with its siblings hidden, and each frame of a child with frames.
const char* const kFaceNames[] = {"hilite",    "selected",   "disabled", "hiliteF",  "selectedF", "partSelected",
                                  "focus",     "large",      "small",    "horiz",    "vert",      "over",
                                  "ascending", "descending", "tEnabled", "tDisabled"};

// Children of a skin with faces that its driver shows with one face only (none: never
// with a face).
const struct {
    const char* skin;
    const char* child;
    const char* face;
} kShownOnlyWith[] = {
    {"menuBarItem", "back", "selected"}, {"menuItem", "back", "selected"}, {"menuItem", "divider", ""}};

// The surface a skin lies on: the chrome, and white or black ones for its variants.
std::uint32_t groundOf(const std::string& skin) {
    // Both drawings use this colour as their ground, and the caption contrast depends on it
    // wherever a face lets the ground show through.
    if (skin == "popupWhite") return 0xFFFFFF;
    if (skin == "labelBlack" || skin == "textClipBlack" || skin == "numberFieldBlack") return 0x0D0D0D;
    return 0x323232;
}

bool isFace(const std::string& name) {
    return std::find_if(std::begin(kFaceNames), std::end(kFaceNames), [&](const char* f) { return name == f; }) !=
           std::end(kFaceNames);
}

// Direct children in document order. Shapes and texts are returned as well as groups, so callers
// that look for faces or frames also test isGroup.
std::vector<pugi::xml_node> namedChildren(const pugi::xml_node& group) {
    std::vector<pugi::xml_node> out;
    for (auto child : group.children())
        if (child.type() == pugi::node_element && !nameOf(child).empty()) out.push_back(child);
    return out;
}

// Collects the views of a group by recursion; base holds the settings inherited from the levels
// above. If the group has faces, it hides the siblings of one face at a time and goes into that
// face. If not, it records the group as a whole and then some children alone. Say groups horiz and
// vert each hold hilite and disabled: the view "horiz.hilite" hides vert and horiz.disabled. Paths
// need the full prefix, since settings are looked up from the frame and not from the group at
// hand.
void addViews(const std::string& skin, const pugi::xml_node& group, const std::string& prefix,
              std::vector<Setting> base, std::vector<View>& views) {
    std::vector<std::string> faces;
    for (const auto& child : namedChildren(group))
        if (isGroup(child) && isFace(nameOf(child))) faces.push_back(nameOf(child));
    if (faces.empty()) {
        // The prefix ends in a dot, which the label drops: "hilite." becomes "hilite".
        views.push_back({skin, prefix.empty() ? "all" : prefix.substr(0, prefix.size() - 1), base});
        // A skin without faces: each named child alone, and each frame of a child with
        // frames; at any level, each face of a child with faces of its own (close boxes).
        const auto children = namedChildren(group);
        // With a single named child, showing it alone would give the picture just recorded.
        if (children.size() < 2) return;
        for (const auto& child : children) {
            auto alone = base;
            // Names are compared, not nodes, so elements that share a name stay visible together.
            for (const auto& other : children)
                if (nameOf(other) != nameOf(child)) alone.push_back({prefix + nameOf(other), 0});
            bool hasFaces = false;
            for (const auto& inner : namedChildren(child)) hasFaces |= isGroup(inner) && isFace(nameOf(inner));
            // A child with frames is kept out of this branch because the groups in it are frames
            // to go to, not faces to hide.
            if (hasFaces && isGroup(child) && !child.attribute("data-frames")) {
                addViews(skin, child, prefix + nameOf(child) + ".", alone, views);
                continue;
            }
            if (!prefix.empty()) continue;  // inside a face only children with faces of their own
            views.push_back({skin, prefix + nameOf(child), alone});
            if (!isGroup(child) || !child.attribute("data-frames")) continue;
            int frames = 0;
            for (auto frame : child.children()) frames += frame.type() == pugi::node_element && isGroup(frame);
            // Frame 1 is already covered by the view just recorded, because firstFrames shows it
            // when nothing is chosen. A child back with three frames adds "back@2" and "back@3".
            for (int f = 2; f <= frames; ++f) {
                auto settings = alone;
                settings.push_back({prefix + nameOf(child), f});
                views.push_back({skin, prefix + nameOf(child) + "@" + std::to_string(f), settings});
            }
        }
        return;
    }
    for (const auto& face : faces) {
        // Children that are not faces get no setting here, so they stay visible beside the chosen
        // face.
        auto settings = base;
        for (const auto& other : faces)
            if (other != face) settings.push_back({prefix + other, 0});
        // An empty face matches no face name, so menuItem's divider is hidden with each of its
        // faces, while its back stays for selected. The path has no prefix because these children
        // sit directly in the skin's frame.
        for (const auto& only : kShownOnlyWith)
            if (skin == only.skin && face != only.face) settings.push_back({only.child, 0});
        for (const auto& child : namedChildren(group))
            if (nameOf(child) == face) addViews(skin, child, prefix + face + ".", settings, views);
    }
}

// The element a dotted path names inside the frame group, looking into the shown frame
// of a child with frames.
pugi::xml_node find(pugi::xml_node at, const std::string& path, const std::vector<Setting>& settings) {
    // walked is the path covered so far and finds the frame the view chose for that child, or
    // frame 1 if it chose none. A frame is entered at the start of the next step, so a path that
    // ends at a child with frames returns the child itself. With icon set to 3, "icon" gives the
    // group that holds the frames, while "icon.x" is looked up in the third frame.
    std::string walked;
    std::istringstream steps(path);
    std::string step;
    while (std::getline(steps, step, '.')) {
        if (at.attribute("data-frames")) {
            int frame = 1;
            for (const auto& s : settings)
                if (s.path == walked && s.frame > 0) frame = s.frame;
            int n = 0;
            // The range is fixed before at is reassigned, so the loop goes on over the old node's
            // children; n keeps growing and cannot match the frame twice.
            for (auto child : at.children())
                if (child.type() == pugi::node_element && isGroup(child) && ++n == frame) at = child;
        }
        pugi::xml_node next;
        for (auto child : at.children())
            if (child.type() == pugi::node_element && nameOf(child) == step) next = child;
        // An empty node tells the caller that the path names nothing, and the drawing test asserts
        // on it.
        if (!next) return {};
        at = next;
        walked += (walked.empty() ? "" : ".") + step;
    }
    return at;
}

// Ids made unique on the sheet, with the references to them.
void prefixIds(pugi::xml_node node, const std::string& prefix) {
    // With the prefix "c3-", the id "g" becomes "c3-g", "#g" becomes "#c3-g" and "url(#g)" becomes
    // "url(#c3-g)". Names no longer match after this, so it has to run once the view's settings
    // have been applied.
    for (auto attribute : node.attributes()) {
        std::string name = attribute.name();
        std::string value = attribute.value();
        if (name == "id") {
            attribute.set_value((prefix + value).c_str());
            continue;
        }
        if ((name == "href" || name == "xlink:href") && !value.empty() && value[0] == '#') {
            attribute.set_value(("#" + prefix + value.substr(1)).c_str());
            continue;
        }
        // "url(#" is five characters long, so the prefix lands right before the id. The next
        // search starts past this match, so an attribute with several references has each changed
        // once.
        for (std::size_t at = value.find("url(#"); at != std::string::npos; at = value.find("url(#", at + 5))
            value.insert(at + 5, prefix);
        attribute.set_value(value.c_str());
    }
    for (auto child : node.children())
        if (child.type() == pugi::node_element) prefixIds(child, prefix);
}

// The texts that become text fields: directly in a frame or in a named group. The text
// engines of aeris and librsvg place glyphs a little differently, so shapes are compared
// without them and the texts by where their ink lies.
int hideTextFields(pugi::xml_node node, bool inFrame) {
    // Counts the texts that had no display attribute before, which tells the caller whether a
    // drawing without texts would differ at all. A text in an unnamed group that is not a frame is
    // left alone and compared as a shape.
    int hidden = 0;
    for (auto child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string tag = child.name();
        if (tag == "text" && (inFrame || !nameOf(node).empty())) {
            hidden += child.attribute("display").empty();
            hide(child);
            continue;
        }
        // A group the view has hidden is skipped: its texts do not show, and counting them could
        // ask for a second drawing equal to the first.
        if (tag != "g" || !child.attribute("display").empty()) continue;
        const bool frames = !child.attribute("data-frames").empty();
        if (frames) {
            // The groups in here are frames, so their direct texts count as fields even where the
            // frame has no id.
            for (auto frame : child.children())
                if (frame.type() == pugi::node_element && isGroup(frame)) hidden += hideTextFields(frame, true);
        } else {
            hidden += hideTextFields(child, false);
        }
    }
    return hidden;
}

void hideTextFields(const std::shared_ptr<DisplayObject>& object) {
    // The counterpart of the SVG version above for the library's clip, so that both drawings lose
    // their texts. A field is hidden as a whole and not looked into.
    if (std::dynamic_pointer_cast<TextField>(object)) {
        object->setVisible(false);
        return;
    }
    if (auto container = std::dynamic_pointer_cast<DisplayObjectContainer>(object))
        for (int i = 0; i < container->numChildren(); ++i) hideTextFields(container->getChildAt(i));
}

// The contrast ratio of two colours, 1 to 21.
double contrast(std::uint32_t a, std::uint32_t b) {
    // The WCAG contrast ratio: channels are made linear and weighted into a luminance, and 0.05 on
    // both sides keeps black from dividing by zero. White on black gives 1.05 / 0.05 = 21, equal
    // colours give 1, and white on the default ground 0x323232 gives about 12.8. The order of the
    // arguments does not matter.
    const auto luminance = [](std::uint32_t rgb) {
        const auto channel = [](std::uint32_t v) {
            const double c = v / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
               0.0722 * channel(rgb & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Where text ink lies: the pixels in which a drawing with its texts differs from the
// same drawing without them.
struct Ink {
    int count = 0;
    // The bounds start inside out, so the first ink pixel sets all four through min and max. They
    // mean nothing while count is 0, and the test checks that before it reads them.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};

// Works in two passes over the same cells. The first edits a copy of each skin's SVG per view,
// lays the copies out in rows on one sheet and has rsvg-convert draw it. The second draws the
// library's clip with the same settings into the same cell of a second picture and compares the
// two. Shapes are compared pixel by pixel in cells without texts; text ink is then found as the
// difference between a cell with texts and its twin without.
TEST_F(FrameworkSkinsTest, EachFaceDrawsAsRsvgConvertDrawsIt) {
    // Every view on one sheet, and again without its text fields when it has some, for
    // one run of rsvg-convert.
    struct Cell {
        View view;
        bool texts;
        int x, y, width, height;
    };
    // The cell without texts directly follows the one with them, and the comparison relies on that
    // order to pair them by index.
    std::vector<Cell> cells;
    pugi::xml_document sheet;
    auto root = sheet.append_child("svg");
    root.append_attribute("xmlns") = "http://www.w3.org/2000/svg";
    int x = 0, y = 0, rowHeight = 0;
    constexpr int kSheetWidth = 640, kGap = 2;
    for (const Skin& skin : skins()) {
        pugi::xml_document file;
        ASSERT_TRUE(file.load_file((folder / (std::string(skin.id) + ".svg")).c_str())) << skin.id;
        auto svg = file.document_element();
        const int width = static_cast<int>(std::ceil(svg.attribute("width").as_double()));
        const int height = static_cast<int>(std::ceil(svg.attribute("height").as_double()));
        pugi::xml_node frame;
        // The first group is the skin's first frame, the one drawn here; the copies below drop
        // later ones. A file without a group gets one view with no settings.
        for (auto child : svg.children())
            if (child.type() == pugi::node_element && isGroup(child) && !frame) frame = child;
        std::vector<View> views;
        if (frame)
            addViews(skin.id, frame, "", {}, views);
        else
            views.push_back({skin.id, "all", {}});
        for (const View& view : views) {
            // Becomes false when the view has no text to hide; the second pass then ends without
            // adding a cell.
            bool withoutTexts = true;
            for (bool texts : {true, false}) {
                // A cell that would pass the right edge starts a new row below the tallest cell of
                // this one: at x 600 a width of 50 would reach 650, beyond 640.
                if (x + width > kSheetWidth) {
                    x = 0;
                    y += rowHeight + kGap;
                    rowHeight = 0;
                }
                // The file with the view's faces hidden and frames chosen, placed on the sheet.
                pugi::xml_document copy;
                // Each cell needs a fresh copy because hiding and renaming change the tree.
                // Elements other than groups, such as defs, stay in it, since the frame may refer
                // to them.
                copy.append_copy(svg);
                auto placed = copy.document_element();
                bool first = true;
                for (auto child = placed.first_child(); child;) {
                    // Taken before the child may be removed, as a removed node can no longer lead
                    // to its sibling.
                    auto next = child.next_sibling();
                    if (child.type() == pugi::node_element && isGroup(child)) {
                        if (!first) {
                            placed.remove_child(child);
                        } else {
                            first = false;
                            for (const Setting& setting : view.settings) {
                                auto target = find(child, setting.path, view.settings);
                                ASSERT_TRUE(target) << skin.id << " " << setting.path;
                                if (setting.frame == 0) {
                                    hide(target);
                                    continue;
                                }
                                // Frames are numbered from 1: for frame 2 of three, the first and
                                // the third are hidden.
                                int n = 0;
                                for (auto f : target.children())
                                    if (f.type() == pugi::node_element && isGroup(f) && ++n != setting.frame) hide(f);
                            }
                            // Has to follow the settings, so that texts in faces the view hides
                            // are not counted.
                            if (!texts && hideTextFields(child, true) == 0) withoutTexts = false;
                        }
                    }
                    child = next;
                }
                // Children with frames show their first unless the view chose another.
                std::function<void(pugi::xml_node)> firstFrames = [&](pugi::xml_node node) {
                    for (auto child : node.children()) {
                        if (child.type() != pugi::node_element) continue;
                        if (child.attribute("data-frames")) {
                            // A frame with a display attribute shows that a setting has already
                            // picked one here, and hiding by number again would leave nothing
                            // visible.
                            bool chosen = false;
                            for (auto f : child.children()) chosen |= !f.attribute("display").empty();
                            int n = 0;
                            if (!chosen)
                                for (auto f : child.children())
                                    if (f.type() == pugi::node_element && isGroup(f) && ++n != 1) hide(f);
                        }
                        firstFrames(child);
                    }
                };
                if (!withoutTexts) break;  // nothing to draw without: the first copy serves
                // Runs after the settings: before them it would hide the frame that a view is
                // about to choose, and hide has no way back.
                firstFrames(placed);
                // Room for "#", six digits and the closing zero: 0x0D0D0D is written as "#0d0d0d".
                char ground[8];
                std::snprintf(ground, sizeof ground, "#%06x", groundOf(skin.id));
                // SVG paints in document order, so the ground must be the first child to lie under
                // the skin.
                auto rect = placed.prepend_child("rect");
                rect.append_attribute("width") = "100%";
                rect.append_attribute("height") = "100%";
                rect.append_attribute("fill") = ground;
                // The number of cells so far is this cell's index, which no other cell has.
                // Without it, copies of one file would share ids, and a reference could reach into
                // another cell whose elements are hidden.
                prefixIds(placed, "c" + std::to_string(cells.size()) + "-");
                // A position from the file itself has to go first, since a second x or y attribute
                // would make the sheet malformed.
                placed.remove_attribute("x");
                placed.remove_attribute("y");
                placed.append_attribute("x") = x;
                placed.append_attribute("y") = y;
                root.append_copy(placed);
                cells.push_back({view, texts, x, y, width, height});
                x += width + kGap;
                rowHeight = std::max(rowHeight, height);
            }
        }
    }
    root.append_attribute("width") = kSheetWidth;
    // Set after the loop because the height is known once the last row is placed.
    root.append_attribute("height") = y + rowHeight;
    std::ostringstream text;
    sheet.save(text, "", pugi::format_raw);
    auto theirs = lumora::test::renderSvg(text.str());
    ASSERT_TRUE(theirs) << "rsvg-convert did not draw the sheet";
    // The two pictures are compared at equal coordinates, so a sheet drawn at another scale would
    // make the checks below meaningless.
    ASSERT_EQ(theirs->width, kSheetWidth);

    lumora::test::Picture ours{kSheetWidth, y + rowHeight, {}};
    // The gaps between cells stay white here and need not match the other picture, because the
    // checks read inside the cells.
    ours.rgb.assign(static_cast<std::size_t>(ours.width) * ours.height, 0xFFFFFF);
    const auto differ = [](std::uint32_t a, std::uint32_t b) {
        // The largest difference in a single channel: 0x102030 against 0x102838 gives 8, which the
        // shape check still accepts.
        int worst = 0;
        for (int shift : {16, 8, 0})
            worst = std::max(worst,
                             std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
        return worst;
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& cell = cells[i];
        SCOPED_TRACE(cell.view.skin + " " + cell.view.label + (cell.texts ? "" : " without texts"));
        auto clip = library.createClip(cell.view.skin);
        for (const Setting& setting : cell.view.settings) {
            auto child = clip->getChildByPath(setting.path);
            ASSERT_TRUE(child) << setting.path;
            if (setting.frame == 0)
                child->setVisible(false);
            else
                std::dynamic_pointer_cast<MovieClip>(child)->gotoAndStop(setting.frame);
        }
        if (!cell.texts) hideTextFields(clip);
        // Given the same ground as the rect on the sheet, so that half-transparent edges blend
        // with the same colour in both pictures.
        auto drawn =
            std::make_shared<BitmapData>(cell.width, cell.height, false, 0xFF000000 | groundOf(cell.view.skin));
        drawn->draw(clip);
        // Copied before the twin test below, because the text check of the following cell reads
        // this cell's pixels back from ours.
        for (int py = 0; py < cell.height; ++py)
            for (int px = 0; px < cell.width; ++px)
                ours.rgb[static_cast<std::size_t>(cell.y + py) * ours.width + cell.x + px] = drawn->getPixel(px, py);
        // A cell with texts leaves the shape check to its twin, where no glyphs disturb it. A view
        // without texts has no twin and is checked itself.
        const bool twin = i + 1 < cells.size() && !cells[i + 1].texts;
        if (twin) continue;
        // Shapes: within 8 per channel but for a few pixels.
        int differing = 0, worst = 0;
        for (int py = 0; py < cell.height; ++py)
            for (int px = 0; px < cell.width; ++px) {
                const int d = differ(ours.at(cell.x + px, cell.y + py), theirs->at(cell.x + px, cell.y + py));
                differing += d > 8;
                worst = std::max(worst, d);
            }
        // The count and not the worst value decides: four pixels may differ by any amount, while a
        // fifth beyond 8 fails the view.
        EXPECT_LE(differing, 4) << "worst channel difference " << worst;
        // Texts: ink where the same text fields put it, of about the same amount.
        if (cell.texts) continue;
        // A cell without texts is added right after its partner, so i is at least 1 here and the
        // previous cell shows the same view.
        const Cell& with = cells[i - 1];
        const auto inkOf = [&](const std::function<std::uint32_t(int, int)>& at) {
            // Compares the same pixel of the two cells within one picture, so a text engine is
            // measured against its own shapes. Differences up to 24 are ignored, which leaves out
            // the faintest glyph edges.
            Ink ink;
            for (int py = 0; py < cell.height; ++py)
                for (int px = 0; px < cell.width; ++px) {
                    if (differ(at(with.x + px, with.y + py), at(cell.x + px, cell.y + py)) <= 24) continue;
                    ++ink.count;
                    ink.left = std::min(ink.left, px);
                    ink.top = std::min(ink.top, py);
                    ink.right = std::max(ink.right, px);
                    ink.bottom = std::max(ink.bottom, py);
                }
            return ink;
        };
        const Ink a = inkOf([&](int px, int py) { return ours.at(px, py); });
        const Ink b = inkOf([&](int px, int py) { return theirs->at(px, py); });
        EXPECT_EQ(a.count > 0, b.count > 0) << "text ink " << a.count << " against " << b.count;
        // Ink in one picture alone has already failed above; without ink in both there are no
        // bounds to compare and no caption to read.
        if (a.count == 0 || b.count == 0) continue;
        EXPECT_LE(std::abs(a.left - b.left), 2) << "text ink starts at x " << a.left << " against " << b.left;
        EXPECT_LE(std::abs(a.right - b.right), 2) << "text ink ends at x " << a.right << " against " << b.right;
        EXPECT_LE(std::abs(a.top - b.top), 2) << "text ink starts at y " << a.top << " against " << b.top;
        EXPECT_LE(std::abs(a.bottom - b.bottom), 2) << "text ink ends at y " << a.bottom << " against " << b.bottom;
        // A quarter of the other count is allowed, but at least 6 pixels: 100 pixels allow 25,
        // while 12 would allow 3 and so get 6.
        EXPECT_LE(std::abs(a.count - b.count), std::max(6, b.count / 4))
            << a.count << " ink pixels against " << b.count;
        // Captions read on their faces: the glyphs' cores against what lies under them.
        double best = 1;
        // Takes the strongest contrast of a pixel with its text against the same pixel without it.
        // Smoothed glyph edges are mixed with the face and would pull an average down, so the
        // maximum stands for the solid core of a stroke.
        for (int py = a.top; py <= a.bottom; ++py)
            for (int px = a.left; px <= a.right; ++px)
                best = std::max(best, contrast(ours.at(with.x + px, with.y + py), ours.at(cell.x + px, cell.y + py)));
        EXPECT_GE(best, 4.5) << "caption contrast";
    }
    // The EXPECT checks above let the loop run on, so both pictures are also written when faces
    // differ and can be laid side by side; a failed ASSERT returns before this point.
    lumora::test::writePNG(ours, lumora::test::artifactDir() / "skins-aeris.png");
    lumora::test::writePNG(*theirs, lumora::test::artifactDir() / "skins-rsvg.png");
}

}  // namespace
}  // namespace aeris
