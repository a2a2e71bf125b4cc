// The screen walk: the lumora executable on a private X server, each screen reached by
// real taps where its controls are drawn, every control of it judged through the program's
// walk channel (LUMORA_WALK) and the window's picture:
//   inside   the control lies inside the window (none of it cut by the window's edges, none
//            of it wholly beyond them), unless it is parked: clipped out by a mask or scroll
//            rectangle of its own or above it (a list's rows scrolled away, a drawer beyond
//            its slot), or in a view the program marks as parked (a bar slid out of the
//            window); what is not shown (hidden, transparent) is not listed at all;
//   hit      the press target the program finds at its middle is the control or a view of
//            its own (nothing covers it); a ground that holds other controls is hit at the
//            point of a 9 x 9 grid over it nearest its middle that reaches it; a text of the
//            open panels (the panel on top and those beneath it in its stack) has no view of
//            theirs over any part of its lines;
//   tap      a real press there (xdotool) starts the control's own tracking (the channel's
//            latest press); the pointer then slides off it and lifts, which chooses nothing;
//   fits     a text's lines fit its box (the field's 2-unit gutter on each side);
//   contrast a text's colour against its box's commonest pixel in the window's picture is
//            at least 4.5:1, unless the colour is one the application's theme prescribes
//            (listed as "theme");
//   uncovered no screen tip's bubble, nor a picker an extension sheet shows, lies over it.
// One table per screen and size; a failing row fails the case. CI runs one size a screen;
// LUMORA_WALK_ALL_SIZES=1 runs all four, and bench/walk_all_sizes.sh runs them with the held
// (DISABLED_) screens, those whose rows wait for mends. Views that show something outside a
// modal view, outside the panel open on top or beneath it are counted under each table, not
// judged: a press there goes to the modal view, closes the panel or lands on the panel.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EditorScreens.h"
#include "GalleryProjects.h"
#include "GalleryScreen.h"
#include "StartupAnswers.h"
#include "aeris/core/JSON.h"
#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowSizes.h"

namespace walk_test {
namespace {

namespace fs = std::filesystem;
using aeris::Value;
using lumora::test::Picture;

struct Size {
    int width, height;
};
const Size kSizes[] = {{1280, 800}, {1024, 768}, {768, 1024}, {800, 1280}};

// Text the application's theme dims on purpose, listed as the theme's and not judged: a
// disabled control's text (the theme's disabledFontAlpha, 0.3) and the control bar's titles
// of the items not chosen (0.45).
const char* themeDimmed(const Value& text) {
    const double alpha = text["alpha"].asNumber();
    if (std::abs(alpha - 0.3) < 0.02) return "theme (disabled text, alpha 0.3)";
    if (text["viewClass"].asString() == "QKControlBarView" && alpha <= 0.46)
        return "theme (control bar title not chosen, alpha 0.45)";
    return nullptr;
}
// Views that only show something (a picture, a text, a plain frame): not rows of their own.
bool decoration(const Value& view) {
    const std::string cls = view["class"].asString();
    return !view["control"].asBool() && (cls == "NEBImageView" || cls == "NEBText" || cls == "NEBView");
}

// One request line to the program's walk channel, its one JSON line back.
using lumora::test::WalkChannel;

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
    double right() const { return x + w; }
    double bottom() const { return y + h; }
    bool contains(const Box& o) const {
        return o.x >= x - 0.5 && o.y >= y - 0.5 && o.right() <= right() + 0.5 && o.bottom() <= bottom() + 0.5;
    }
};
Box boxOf(const Value& o, const std::string& prefix = "win") {
    return {o[prefix + "x"].asNumber(), o[prefix + "y"].asNumber(), o[prefix + "w"].asNumber(),
            o[prefix + "h"].asNumber()};
}

// WCAG's relative luminance of an sRGB colour.
double luminance(std::uint32_t c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c >> 16 & 0xFF) + 0.7152 * lin(c >> 8 & 0xFF) + 0.0722 * lin(c & 0xFF);
}
double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
std::uint32_t mix(std::uint32_t fg, std::uint32_t bg, double alpha) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double v = (fg >> shift & 0xFF) * alpha + (bg >> shift & 0xFF) * (1 - alpha);
        out |= std::uint32_t(std::clamp(int(std::lround(v)), 0, 255)) << shift;
    }
    return out;
}
std::string hex(std::uint32_t c) {
    char b[8];
    std::snprintf(b, sizeof b, "#%06X", c & 0xFFFFFF);
    return b;
}

// A row of a screen's table: one control or text, and its checks ("" not judged).
struct Row {
    std::string what, cls, bounds;
    std::map<std::string, std::string> checks;  // check -> "pass", "theme", or "FAIL: why"
    bool failed() const {
        return std::any_of(checks.begin(), checks.end(), [](const auto& c) { return c.second.rfind("FAIL", 0) == 0; });
    }
};

// The text's contrast in the window's picture, judged over the box of its lines (within
// the shown part of its field): its ground the box's commonest pixel, its ink the pixels near
// its colour over that ground; their ratio from the colour and the ground.
std::string contrastOf(const Picture& shot, const Value& text, const Box& lines) {
    const Box shown = boxOf(text);
    const int x0 = std::max({0, int(lines.x), int(shown.x)}), y0 = std::max({0, int(lines.y), int(shown.y)});
    const int x1 = std::min({shot.width, int(std::ceil(lines.right())), int(std::ceil(shown.right()))});
    const int y1 = std::min({shot.height, int(std::ceil(lines.bottom())), int(std::ceil(shown.bottom()))});
    std::map<std::uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++counts[shot.at(x, y)];
    if (counts.empty()) return "FAIL: no pixels shown";
    const std::uint32_t ground =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& c) { return a.second < c.second; })->first;
    const std::string colour = text["color"].asString();
    const std::uint32_t fg =
        mix(std::uint32_t(std::stoul(colour.substr(1), nullptr, 16)), ground, text["alpha"].asNumber());
    const double ratio = contrast(fg, ground);
    char said[96];
    std::snprintf(said, sizeof said, "%.1f:1 (%s on %s, alpha %.2f)", ratio, hex(fg).c_str(), hex(ground).c_str(),
                  text["alpha"].asNumber());
    if (ratio >= 4.5) return "pass";
    if (const char* theme = themeDimmed(text)) return std::string(theme) + " " + said;
    return std::string("FAIL: ") + said;
}

class LumoraWalkXTest : public lumora::test::ProgramWindowTest {
protected:
    // The program at a size over a private home; with the start-up answers stored unless
    // the first start is what is walked; `arguments` the files it opens.
    void launch(Size size, bool answered, const std::vector<std::string>& arguments = {}) {
        if (!xvfb_ || !xwd_ || !xdotool_) GTEST_SKIP() << "Xvfb, xwd or xdotool is not installed (scripts/setup)";
        size_ = size;
        lumora::test::usePrivateHome(env_, home_->path().string(), runtime_->path().c_str());
        if (answered) app::test::storeStartupAnswers(home_->path());
        if (seed_) seed_(home_->path());
        screen_.emplace(*xvfb_, std::to_string(size.width) + "x" + std::to_string(size.height) + "x24");
        ASSERT_FALSE(screen_->display().empty()) << "Xvfb did not start";
        lumora::test::showOn(env_, *screen_);
        socket_ = (runtime_->path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket_});
        watch(LUMORA_BINARY, screen_->display(), size.width, size.height);
        channel_.emplace(socket_);
        // A new screen has the pointer at its middle.
        pointerX_ = size.width / 2, pointerY_ = size.height / 2;
        start(arguments);
    }

    // The pointer moved to a point, then `then` (xdotool's words). A move to where the pointer
    // already is goes a pixel aside: xdotool's --sync would wait for a move that never comes.
    void pointer(int x, int y, const std::string& then) {
        if (x == pointerX_ && y == pointerY_) x += x > 0 ? -1 : 1;
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " " + then);
        pointerX_ = x, pointerY_ = y;
    }

    // The tree once the screen is at rest: no transition or animation, the same objects
    // twice running, a whole picture. Null when it does not come to rest in time.
    std::optional<Value> settled(int tries = 200) {
        std::string last;
        int same = 0;
        for (int i = 0; i < tries && running(); ++i) {
            auto idle = channel_->ask("idle");
            auto tree = idle && idle->get("idle").asBool() ? channel_->ask("tree") : std::nullopt;
            const std::string now = tree ? aeris::JSON::stringify(tree->get("objects")) : "";
            same = !now.empty() && now == last ? same + 1 : 0;
            last = now;
            if (same >= 2) {
                expectViewsAlone(*tree);
                return tree;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        return std::nullopt;
    }
    // The waits for a view or a tile ask for the tree without its texts: at rest it is the
    // tree's every other object as the tree has it, and the same panels, modal and document.
    void expectViewsAlone(const Value& tree) {
        const auto views = channel_->ask("tree views");
        if (!views) return ADD_FAILURE() << "no answer to \"tree views\"";
        Value others = Value::array();
        for (const auto& o : tree["objects"].items())
            if (o["kind"].asString() != "text") others.push(o);
        EXPECT_EQ(aeris::JSON::stringify((*views)["objects"]), aeris::JSON::stringify(others))
            << "\"tree views\" lists other objects than the tree's views and tiles";
        auto parts = tree.keys(), viewsParts = views->keys();
        std::sort(parts.begin(), parts.end());
        std::sort(viewsParts.begin(), viewsParts.end());
        EXPECT_EQ(viewsParts, parts) << "\"tree views\" gives other parts than the tree";
        for (const std::string& part : parts)
            if (part != "objects")
                EXPECT_EQ(aeris::JSON::stringify((*views)[part]), aeris::JSON::stringify(tree[part]))
                    << "\"tree views\" gives another " << part;
    }

    // The shown object of that name (a view), or null.
    static std::optional<Value> named(const Value& tree, const std::string& name) {
        const Value& objects = tree["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Value& o = objects.at(i);
            if (o["kind"].asString() == "view" && o["name"].asString() == name && !o["outsideModal"].asBool() &&
                !lumora::test::parked(o))
                return o;
        }
        return std::nullopt;
    }
    // The shown text that reads `text` (a tab's or a bar item's title), or null.
    static std::optional<Value> textReading(const Value& tree, const std::string& text) {
        const Value& objects = tree["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Value& o = objects.at(i);
            if (o["kind"].asString() == "text" && o["text"].asString() == text && !o["outsideModal"].asBool() &&
                !o["outsidePanel"].asBool() && !o["beneath"].asBool())
                return o;
        }
        return std::nullopt;
    }
    // The shown tile of a grid or list with that title, or null.
    static std::optional<Value> tileTitled(const Value& tree, const std::string& title) {
        const Value& objects = tree["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Value& o = objects.at(i);
            if (o["kind"].asString() == "item" && o["name"].asString() == title && !o["outsideModal"].asBool() &&
                !lumora::test::parked(o))
                return o;
        }
        return std::nullopt;
    }
    // A real tap at the middle of the named control, with a leading '"' of the text that
    // reads the rest (its lines' middle), with a leading '#' of the tile of that title; the
    // screen at rest afterwards.
    std::optional<Value> tap(const std::string& name) {
        const bool byText = !name.empty() && name[0] == '"';
        const bool byTile = !name.empty() && name[0] == '#';
        std::optional<Value> o;
        // A screen at rest may still be on its way (a photo opening in a loaded machine rests
        // on the project screen first): the control is waited for a while.
        for (int i = 0; i < 20 && !o; ++i) {
            auto tree = settled();
            if (!tree) {
                ADD_FAILURE() << "the screen did not come to rest before a tap on " << name;
                return std::nullopt;
            }
            o = byText   ? textReading(*tree, name.substr(1))
                : byTile ? tileTitled(*tree, name.substr(1))
                         : named(*tree, name);
            if (!o) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        if (!o) {
            ADD_FAILURE() << "no " << name << " shown to tap";
            return std::nullopt;
        }
        Box b = boxOf(*o);
        if (byText) {
            // The lines' middle: the field's box may be far wider than its text.
            const Box full = boxOf(*o, "full");
            const double bw = (*o)["boxWidth"].asNumber(), tw = (*o)["textWidth"].asNumber();
            const double k = bw > 0 ? full.w / bw : 1;
            const std::string align = (*o)["align"].asString();
            const double lx = align == "center" ? (bw - tw) / 2 : align == "right" ? bw - 2 - tw : 2;
            b.x = full.x + lx * k, b.w = tw * k;
        }
        pointer(int(b.x + b.w / 2), int(b.y + b.h / 2), "click 1");
        // Past the tap's own transition before the next look.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return settled();
    }

    // The window's picture once two in a row are the same.
    std::optional<Picture> still(const std::string& artifact) {
        std::optional<Picture> last;
        int same = 0;
        return waitFor(artifact, [&](const Picture& p) {
            same = last && last->rgb == p.rgb ? same + 1 : 0;
            last = p;
            return same >= 1;
        });
    }

    // A control's key across starts of the program (ids are addresses): its name, class and
    // box; a tile's with its index.
    static std::string keyOf(const Value& o) {
        const Box b = boxOf(o);
        char box[64];
        std::snprintf(box, sizeof box, "|%.0f,%.0f,%.0f,%.0f|", b.x, b.y, b.w, b.h);
        return o["name"].asString() + "|" + o["class"].asString() + box +
               (o["kind"].asString() == "item" ? std::to_string(int(o["index"].asNumber())) : "");
    }
    // The controls shown by key: each its view's id and its tile's index (-1: the view).
    static std::map<std::string, std::pair<std::string, int>> idsByKey(const Value& tree) {
        std::map<std::string, std::pair<std::string, int>> out;
        const Value& objects = tree["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Value& o = objects.at(i);
            if (o["kind"].asString() == "item")
                out[keyOf(o)] = {o["parent"].asString(), int(o["index"].asNumber())};
            else if (o["kind"].asString() == "view")
                out[keyOf(o)] = {o["id"].asString(), -1};
        }
        return out;
    }
    static std::vector<std::string> keysOf(const Value& tree) {
        std::vector<std::string> out;
        for (const auto& [key, id] : idsByKey(tree)) out.push_back(key);
        return out;
    }

    // The walk of the screen shown: its table printed, a failing row failing the case.
    void walkScreen(const std::string& screen) {
        const std::string title = screen + " " + std::to_string(size_.width) + "x" + std::to_string(size_.height);
        auto tree = settled();
        ASSERT_TRUE(tree) << title << ": the screen did not come to rest";
        auto shot =
            still("walk-" + screen + "-" + std::to_string(size_.width) + "x" + std::to_string(size_.height) + ".png");
        ASSERT_TRUE(shot) << title << ": no picture of the window";
        const double W = size_.width, H = size_.height;
        const Value& objects = (*tree)["objects"];
        std::vector<Value> views, texts, held;
        int outsideModal = 0, outsidePanel = 0, beneath = 0, offWindow = 0, parked = 0;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Value& o = objects.at(i);
            if (o["outsideModal"].asBool()) {
                ++outsideModal;
                continue;
            }
            // Parked: clipped out by a mask or scroll rectangle (a list's rows scrolled away, a
            // drawer beyond its clip until it slides in) or in a container the program parks.
            if (lumora::test::parked(o)) {
                ++parked;
                continue;
            }
            if (o["kind"].asString() != "text" && (o["control"].asBool() || o["leaf"].asBool()) && !decoration(o))
                held.push_back(o);
            if (o["outsidePanel"].asBool()) {
                ++outsidePanel;
                continue;
            }
            const Box b = boxOf(o);
            // A text wholly outside the window is its control's row's to judge.
            if (o["kind"].asString() == "text" && (b.right() <= 0 || b.bottom() <= 0 || b.x >= W || b.y >= H)) {
                ++offWindow;
                continue;
            }
            if (o["kind"].asString() == "text") {
                if (o["beneath"].asBool()) {
                    ++beneath;
                    continue;
                }
                texts.push_back(o);
            } else {
                views.push_back(o);
            }
        }
        // The controls, the leaf views (each one something a user presses) and the grounds
        // among them: leaves that hold a control or another leaf.
        std::vector<Value> rows;
        for (const Value& v : views)
            if ((v["control"].asBool() || v["leaf"].asBool()) && !decoration(v)) rows.push_back(v);
        std::vector<Row> table;
        struct Press {
            std::size_t row;
            std::string key;
            int x, y;
            bool sideways;
        };
        std::vector<Press> pressAt;
        for (const Value& v : rows) {
            Row row = controlRow(v);
            const Box b = boxOf(v);
            if (row.checks["inside"] == kWhollyOutside) {
                table.push_back(std::move(row));
                continue;
            }
            // A ground holds other controls, judged here or not (those beneath the open panel).
            bool ground = false;
            for (const Value& other : held)
                if (other["id"].asString() != v["id"].asString() && b.contains(boxOf(other))) ground = true;
            // The point to judge: the middle, or for a ground the grid point nearest it that
            // reaches it.
            std::optional<std::pair<double, double>> point;
            std::string coveredBy;
            // A tile is its grid's with its index; a view is itself or any view of its own.
            const bool tile = v["kind"].asString() == "item";
            const std::string owner = tile ? v["parent"].asString() : v["id"].asString();
            const int index = tile ? int(v["index"].asNumber()) : -1;
            auto reaches = [&](double x, double y) {
                auto hit = channel_->ask("hit " + std::to_string(x) + " " + std::to_string(y));
                if (!hit) return false;
                if (tile && (*hit)["hit"]["id"].asString() == owner && int((*hit)["item"].asNumber()) == index)
                    return true;
                const Value& chain = (*hit)["chain"];
                for (std::size_t k = 0; k < chain.size() && !tile; ++k)
                    if (chain.at(k).asString() == owner) return true;
                if (coveredBy.empty())
                    coveredBy =
                        (*hit)["hit"].isNull()
                            ? "nothing takes it"
                            : (*hit)["hit"]["name"].asString() + " (" + (*hit)["hit"]["class"].asString() + ")" +
                                  (tile ? " tile " + std::to_string(int((*hit)["item"].asNumber())) : std::string());
                return false;
            };
            const double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
            if (reaches(cx, cy)) {
                point = {{cx, cy}};
            } else if (ground) {
                // Fine enough to find the strips a dialog fitted between the bars leaves of it.
                constexpr int kGrid = 17;
                double best = 1e18;
                for (int gy = 0; gy < kGrid; ++gy)
                    for (int gx = 0; gx < kGrid; ++gx) {
                        const double x = b.x + b.w * (gx + 0.5) / kGrid, y = b.y + b.h * (gy + 0.5) / kGrid;
                        const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                        if (d < best && reaches(x, y)) best = d, point = {{x, y}};
                    }
            }
            row.checks["hit"] = point ? "pass" : "FAIL: covered by " + coveredBy;
            // A screen tip or a picker over it hides it until it goes.
            if (v["underCoachMark"].asBool())
                row.checks["uncovered"] = "FAIL: beneath a screen tip";
            else if (v["underPicker"].asBool())
                row.checks["uncovered"] = "FAIL: beneath a picker";
            // A list or its row slides off sideways: a slide along the list scrolls it.
            const std::string cls = v["class"].asString();
            const bool sideways =
                cls == "QKBaseListPanelView tile" || cls == "QKLayerView tile" || cls == "QKLayerView";
            if (point) pressAt.push_back({table.size(), keyOf(v), int(point->first), int(point->second), sideways});
            table.push_back(std::move(row));
        }
        // Then the taps, each at its point: a press, a slide off the control to the far
        // corner of the window (a list's row: to the far side) and the release there. A tap
        // that changes the screen (opens a keyboard, a panel) is followed by a new start at
        // the same screen, unless Back, Undo or the way there again bring back its controls.
        // The screen each press is judged on: the walked one, or that with a Redo the walk's
        // own Undo left (every control of it where it was).
        auto base = tree;
        auto ids = idsByKey(*tree);
        for (const Press& press : pressAt) {
            Row& row = table[press.row];
            auto id = ids.find(press.key);
            if (id == ids.end()) {
                row.checks["tap"] = "FAIL: not shown again after a new start";
                continue;
            }
            const std::string owner = id->second.first;
            const int index = id->second.second;
            pointer(press.x, press.y, "mousedown 1");
            std::optional<Value> last;
            auto taken = [&] {
                return last && (*last)["down"]["id"].asString() == owner &&
                       (index < 0 || int((*last)["item"].asNumber()) == index);
            };
            for (int i = 0; i < 40; ++i) {
                last = channel_->ask("last");
                if (taken()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            const int offY = press.sideways ? press.y : press.y < H / 2 ? int(H) - 2 : 1;
            pointer(press.x < W / 2 ? int(W) - 2 : 1, offY, "mouseup 1");
            std::string went = last && !(*last)["down"].isNull() ? (*last)["down"]["name"].asString() : "nothing";
            if (index >= 0 && last) went += " tile " + std::to_string(int((*last)["item"].asNumber()));
            row.checks["tap"] = taken() ? "pass" : "FAIL: the press went to " + went;
            auto now = settled();
            if (now && keysOf(*now) == keysOf(*base)) {
                ids = idsByKey(*now);
                continue;
            }
            // A panel the press opened: the system's Back closes it, and where that brings
            // back the same controls the walk goes on without a new start.
            if (now && !(*now)["panel"].isNull() &&
                (*now)["panel"]["id"].asString() != (*base)["panel"]["id"].asString()) {
                now = key("Escape");
                if (now && keysOf(*now) == keysOf(*base)) {
                    ids = idsByKey(*now);
                    continue;
                }
            }
            // A press that changed the document (a stroke on the canvas, a keypad's field
            // given its number as the keypad closed): where its Undo is all that came, a tap on
            // it takes the change back, and with it the button.
            if (now) {
                const auto before = idsByKey(*base);
                std::vector<std::string> came;
                for (const auto& [key, id] : idsByKey(*now))
                    if (!before.count(key)) came.push_back(key);
                const auto after = idsByKey(*now);
                // A Redo the walk's own Undo left goes with the change (its Undo brings it back).
                const bool kept = std::all_of(before.begin(), before.end(), [&](const auto& entry) {
                    return after.count(entry.first) > 0 ||
                           entry.first.substr(0, entry.first.find('|')).ends_with("RedoButton");
                });
                const std::string undo = came.size() == 1 ? came[0].substr(0, came[0].find('|')) : "";
                if (kept && undo.size() > 10 && undo.ends_with("UndoButton")) {
                    auto undone = tap(undo);
                    if (undone && keysOf(*undone) == keysOf(*base)) {
                        ids = idsByKey(*undone);
                        continue;
                    }
                    // Its Redo in place of the Undo: the rest of the screen as it was.
                    if (undone) {
                        const auto back = idsByKey(*undone);
                        const bool whole = std::all_of(before.begin(), before.end(),
                                                       [&](const auto& entry) { return back.count(entry.first) > 0; });
                        const bool onlyRedo = std::all_of(back.begin(), back.end(), [&](const auto& entry) {
                            const std::string name = entry.first.substr(0, entry.first.find('|'));
                            return before.count(entry.first) > 0 || name.ends_with("RedoButton");
                        });
                        if (whole && onlyRedo) {
                            base = undone;
                            ids = back;
                            continue;
                        }
                    }
                }
            }
            // A press that took the program back to the screen it starts at (a panel closed by
            // a press beside it; with Back where it opened another over the screen): the way
            // there is taken again, and the walk goes on where that brings back every control.
            // The start's screen has the Redo the walk left, too.
            const auto atStart = [&](const Value& shown) {
                std::set<std::string> expected(startKeys_.begin(), startKeys_.end());
                const auto walked = idsByKey(*tree);
                for (const auto& key : keysOf(*base))
                    if (!walked.count(key)) expected.insert(key);
                const auto keys = keysOf(shown);
                return std::set<std::string>(keys.begin(), keys.end()) == expected;
            };
            if (now && reachAgain_ && !(*now)["panel"].isNull() && !atStart(*now)) now = key("Escape");
            if (now && reachAgain_ && atStart(*now)) {
                ASSERT_NO_FATAL_FAILURE(reachAgain_());
                auto again = settled();
                if (again && keysOf(*again) == keysOf(*base)) {
                    ids = idsByKey(*again);
                    continue;
                }
            }
            // Each new start costs seconds of the walk: named, so the next trim knows where.
            std::printf("%s: a new start after the tap on %s\n", title.c_str(), press.key.c_str());
            if (now) {
                const auto was = idsByKey(*base), is = idsByKey(*now);
                for (const auto& [k, id] : is)
                    if (!was.count(k)) std::printf("  came %s\n", k.c_str());
                for (const auto& [k, id] : was)
                    if (!is.count(k)) std::printf("  went %s\n", k.c_str());
                std::printf("  at the start's: %d, panel %s\n", int(atStart(*now)),
                            (*now)["panel"].isNull() ? "none" : (*now)["panel"]["id"].asString().c_str());
            }
            ASSERT_NO_FATAL_FAILURE(again_()) << title << ": the screen was not reached again";
            auto fresh = settled();
            ASSERT_TRUE(fresh) << title << ": the screen did not come to rest after a new start";
            base = fresh;
            ids = idsByKey(*fresh);
        }
        for (const Value& t : texts) table.push_back(textRow(t, *shot));
        print(title, table, outsideModal, outsidePanel, beneath, offWindow, parked);
        report(title, table);
    }

    // Each failing row a failure of the case.
    static void report(const std::string& title, const std::vector<Row>& table) {
        for (const Row& row : table) {
            if (!row.failed()) continue;
            std::string why;
            for (const auto& [check, verdict] : row.checks)
                if (verdict.rfind("FAIL", 0) == 0) why += " " + check + ": " + verdict.substr(6) + ";";
            ADD_FAILURE() << title << ": " << row.what << " (" << row.cls << ", " << row.bounds << ")" << why;
        }
    }
    static std::string boundsOf(const Box& b) {
        char bounds[64];
        std::snprintf(bounds, sizeof bounds, "%.0f,%.0f %.0fx%.0f", b.x, b.y, b.w, b.h);
        return bounds;
    }
    // A control's place: "" when wholly outside the window (nothing of it to press), else
    // whether the window's edges cut it (drawn past an edge and up to it; content a mask
    // inside the window cuts, as a scrolled list's, is not).
    static constexpr const char* kWhollyOutside = "FAIL: drawn wholly outside the window";
    std::string insideVerdict(const Value& v) const {
        const double W = size_.width, H = size_.height;
        const Box b = boxOf(v), full = boxOf(v, "full");
        if (b.right() <= 0 || b.bottom() <= 0 || b.x >= W || b.y >= H) return kWhollyOutside;
        const bool cut = (full.x < -0.5 && b.x < 0.5) || (full.y < -0.5 && b.y < 0.5) ||
                         (full.right() > W + 0.5 && b.right() > W - 0.5) ||
                         (full.bottom() > H + 0.5 && b.bottom() > H - 0.5);
        return cut ? "FAIL: drawn past the window's edge" : "pass";
    }
    // A control's row begun: what it is and where; one wholly outside the window fails its
    // hit and tap at once (nothing of it to press).
    Row controlRow(const Value& v) const {
        Row row;
        row.what = v["name"].asString().empty() ? "(unnamed)" : v["name"].asString();
        row.cls = v["class"].asString();
        row.bounds = boundsOf(boxOf(v));
        row.checks["inside"] = insideVerdict(v);
        if (row.checks["inside"] == kWhollyOutside) row.checks["hit"] = row.checks["tap"] = "FAIL: outside the window";
        return row;
    }
    // A text's row: its lines fit its box, and read against their ground in the picture.
    static Row textRow(const Value& t, const Picture& shot) {
        Row row;
        std::string text = t["text"].asString();
        for (char& c : text)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        if (text.size() > 28) text = text.substr(0, 25) + "...";
        row.what = "\"" + text + "\"";
        row.cls = t["class"].asString();
        const Box b = boxOf(t);
        row.bounds = boundsOf(b);
        const double tw = t["textWidth"].asNumber(), th = t["textHeight"].asNumber();
        const double bw = t["boxWidth"].asNumber(), bh = t["boxHeight"].asNumber();
        // The lines' box in the field (its gutter 2 units), then on the window.
        const std::string align = t["align"].asString();
        const double lx = align == "center" ? (bw - tw) / 2 : align == "right" ? bw - 2 - tw : 2;
        const Box full = boxOf(t, "full");
        const double kx = bw > 0 ? full.w / bw : 1, ky = bh > 0 ? full.h / bh : 1;
        const Box lines{full.x + lx * kx, full.y + 2 * ky, tw * kx, th * ky};
        const bool wide = !t["wordWrap"].asBool() && (lines.x < b.x - 1.5 || lines.right() > b.right() + 1.5);
        const bool tall = lines.y < b.y - 1.5 || lines.bottom() > b.bottom() + 1.5;
        char why[160];
        std::snprintf(why, sizeof why, "FAIL: text %.0fx%.0f px at %.0f,%.0f shown in %.0f,%.0f %.0fx%.0f", lines.w,
                      lines.h, lines.x, lines.y, b.x, b.y, b.w, b.h);
        row.checks["fits"] = wide || tall ? why : "pass";
        row.checks["contrast"] = contrastOf(shot, t, lines);
        // A view of its own screen over its lines hides them and takes the press meant for them.
        if (!t["coveredBy"].isNull()) row.checks["hit"] = "FAIL: covered by " + t["coveredBy"].asString();
        return row;
    }

    static void print(const std::string& title, const std::vector<Row>& table, int outsideModal, int outsidePanel,
                      int beneath, int offWindow, int parked) {
        std::ostringstream out;
        out << "\n== " << title << " ==\n";
        char line[512];
        std::snprintf(line, sizeof line, "%-30s %-28s %-20s %-6s %-6s %-6s %-6s %s\n", "object", "class",
                      "bounds (window px)", "inside", "hit", "tap", "fits", "contrast");
        out << line;
        auto cell = [](const Row& r, const char* check) {
            auto it = r.checks.find(check);
            if (it == r.checks.end()) return std::string("-");
            if (it->second.rfind("FAIL", 0) == 0) return std::string("FAIL");
            return it->second.rfind("theme", 0) == 0 ? std::string("theme") : it->second;
        };
        for (const Row& r : table) {
            std::snprintf(line, sizeof line, "%-30s %-28s %-20s %-6s %-6s %-6s %-6s %s\n", r.what.substr(0, 30).c_str(),
                          r.cls.substr(0, 28).c_str(), r.bounds.c_str(), cell(r, "inside").c_str(),
                          cell(r, "hit").c_str(), cell(r, "tap").c_str(), cell(r, "fits").c_str(),
                          cell(r, "contrast").c_str());
            out << line;
            for (const auto& [check, verdict] : r.checks)
                if (verdict.rfind("FAIL", 0) == 0 || verdict.rfind("theme", 0) == 0)
                    out << "    " << check << ": " << verdict << "\n";
        }
        out << "(not rows: " << outsideModal << " behind the modal view, " << outsidePanel
            << " outside the open panel (a press there closes it), " << beneath << " texts beneath another screen, "
            << offWindow << " texts wholly outside the window, " << parked
            << " parked or clipped out of their views)\n";
        std::printf("%s", out.str().c_str());
        std::fflush(stdout);
    }

    // The sizes a case walks: its own in CI, all four with LUMORA_WALK_ALL_SIZES=1.
    static std::vector<Size> sizesFor(Size own) {
        const char* all = std::getenv("LUMORA_WALK_ALL_SIZES");
        if (all && std::string(all) == "1") return {std::begin(kSizes), std::end(kSizes)};
        return {own};
    }
    // A fresh program at a size, in a fresh home (the program keeps its window's size there),
    // `reach` taking it to the screen.
    void freshStart(Size size, bool answered, const std::vector<std::string>& arguments,
                    const std::function<void()>& reach) {
        stop();
        screen_.reset();
        home_.emplace();
        runtime_.emplace();
        ASSERT_NO_FATAL_FAILURE(launch(size, answered, arguments));
        if (IsSkipped()) return;
        auto begun = settled(400);
        ASSERT_TRUE(begun) << "the program did not come to rest after its start";
        startKeys_ = keysOf(*begun);
        if (reach) ASSERT_NO_FATAL_FAILURE(reach());
    }
    // The same, again_ starting it anew.
    void startAt(Size size, bool answered, const std::vector<std::string>& arguments,
                 const std::function<void()>& reach) {
        again_ = [this, size, answered, arguments, reach] { freshStart(size, answered, arguments, reach); };
        reachAgain_ = reach;
        again_();
    }
    // Each size: a fresh program at the screen, then the walk and `then`.
    void walkAt(Size own, const std::string& screen, bool answered, const std::vector<std::string>& arguments,
                const std::function<void()>& reach, const std::function<void()>& then = nullptr) {
        for (Size size : sizesFor(own)) {
            SCOPED_TRACE(screen + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            ASSERT_NO_FATAL_FAILURE(startAt(size, answered, arguments, reach));
            if (IsSkipped()) return;
            ASSERT_NO_FATAL_FAILURE(walkScreen(screen));
            if (then) ASSERT_NO_FATAL_FAILURE(then());
        }
    }
    // Screens walked one after another from one start: each reached from the one before by
    // its step; after a tap that changed it, a new start reaches it by `reach` and its step.
    struct Stop {
        std::string screen;
        std::function<void()> step;
    };
    void walkTools(Size own, const std::vector<std::string>& tools, const std::set<std::string>& sameBar);
    void walkSeries(Size own, bool answered, const std::vector<std::string>& arguments,
                    const std::function<void()>& reach, const std::vector<Stop>& stops) {
        for (Size size : sizesFor(own)) {
            for (std::size_t i = 0; i < stops.size(); ++i) {
                const Stop& at = stops[i];
                SCOPED_TRACE(at.screen + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
                again_ = [&, size] {
                    ASSERT_NO_FATAL_FAILURE(freshStart(size, answered, arguments, reach));
                    if (IsSkipped()) return;
                    ASSERT_NO_FATAL_FAILURE(at.step());
                };
                reachAgain_ = [&] {
                    if (reach) ASSERT_NO_FATAL_FAILURE(reach());
                    ASSERT_NO_FATAL_FAILURE(at.step());
                };
                if (i == 0 || !running()) {
                    ASSERT_NO_FATAL_FAILURE(again_());
                } else {
                    ASSERT_NO_FATAL_FAILURE(at.step());
                }
                if (IsSkipped()) return;
                ASSERT_NO_FATAL_FAILURE(walkScreen(at.screen));
            }
        }
    }
    // Whether the named control (or with a leading '"' the text) is shown now.
    bool showing(const std::string& name) {
        auto tree = settled();
        if (!tree) return false;
        return name[0] == '"' ? textReading(*tree, name.substr(1)).has_value() : named(*tree, name).has_value();
    }

    // A settings page: the page shown closed with Done (it closes the settings once it has
    // slid away), the settings opened again, then the page's row.
    void settingsPage(const std::string& row) {
        if (showing("gallerySettingsBack")) {
            ASSERT_TRUE(tap("gallerySettingsBack"));
            // Until the project screen takes presses again (no settings panel over it).
            auto free = [&] {
                auto tree = settled();
                auto button = tree ? named(*tree, "gallerySettingsButton") : std::nullopt;
                return button && !(*button)["outsidePanel"].asBool();
            };
            for (int i = 0; i < 40 && !free(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!showing("\"" + row)) ASSERT_TRUE(tap("gallerySettingsButton"));
        ASSERT_TRUE(tap("\"" + row));
        // The way back: a page without it keeps the user there.
        EXPECT_TRUE(showing("gallerySettingsBack")) << row << ": no Done on the page";
    }

    // A tool chosen as a user does: the tools menu opened with a tap, then a press on its
    // category's cell (which shows the category's other tools in a row beside it), a slide
    // along that row and the release on the tool. The cell of a category reads its current
    // tool; the row holds the others in the menu's order.
    void chooseTool(const std::string& tool) {
        static const std::vector<std::vector<std::string>> categories = {
            {"Paint", "Pen", "Airbrush", "Eraser", "Pixel Draw", "Effect Paint"},
            {"Clone", "Heal"},
            {"Blur", "Smudge"},
            {"Rectangle", "Ellipse", "Lasso", "Polygon Lasso", "Edge Lasso", "Magic Wand", "Scribble",
             "Selection Brush"}};
        auto tree = tap("editorToolButton");
        ASSERT_TRUE(tree) << "the tools menu did not come to rest";
        for (const auto& category : categories) {
            if (std::find(category.begin(), category.end(), tool) == category.end()) continue;
            std::optional<Value> cell;
            std::string current;
            const Value& objects = (*tree)["objects"];
            for (std::size_t i = 0; i < objects.size() && !cell; ++i) {
                const Value& o = objects.at(i);
                const std::string name = o["name"].asString();
                if (o["class"].asString() == "QKToolIconView tile" &&
                    std::find(category.begin(), category.end(), name) != category.end())
                    cell = o, current = name;
            }
            ASSERT_TRUE(cell) << "no cell of " << tool << "'s category in the tools menu";
            const Box c = boxOf(*cell);
            const int y = int(c.y + c.h / 2), x = int(c.x + c.w / 2);
            if (current == tool) {
                pointer(x, y, "click 1");
            } else {
                int sub = 0;
                for (const auto& name : category) {
                    if (name == tool) break;
                    if (name != current) ++sub;
                }
                const int to = int(c.right() + sub * c.w + c.w / 2);
                pointer(x, y, "mousedown 1");
                for (int step = 1; step <= 4; ++step) pointer(x + (to - x) * step / 4, y, "");
                pointer(to, y, "mouseup 1");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ASSERT_TRUE(settled()) << "the editor did not come to rest after choosing " << tool;
            return;
        }
        FAIL() << "no tool " << tool << " in the tools menu's categories";
    }

    // The row of a category's other tools, shown while a press holds the category's cell in
    // the tools menu, for each category of several tools (from the menu shown or opened):
    // each tool's cell inside the window, nothing over its middle, and a slide of the press
    // there holding it; the texts shown meanwhile (the tool's name beside the row) fit and
    // read. The press then lifts at the window's top, off the menu, which chooses nothing.
    void walkToolRows() {
        const double W = size_.width;
        for (const std::string category : {"Paint", "Clone", "Blur", "Selection"}) {
            const std::string title =
                "tools-row-" + category + " " + std::to_string(size_.width) + "x" + std::to_string(size_.height);
            SCOPED_TRACE(title);
            auto tree = settled();
            ASSERT_TRUE(tree) << "the screen did not come to rest";
            // The category's cell: the first of its class in the menu's order.
            const auto cellOf = [&](const Value& t) -> std::optional<Value> {
                static const std::map<std::string, int> kIndex = {
                    {"Paint", 0}, {"Clone", 1}, {"Blur", 2}, {"Selection", 3}};
                const Value& objects = t["objects"];
                for (std::size_t i = 0; i < objects.size(); ++i)
                    if (const Value& o = objects.at(i); o["class"].asString() == "QKToolIconView tile" &&
                                                        int(o["index"].asNumber()) == kIndex.at(category) &&
                                                        !lumora::test::parked(o) && !o["outsidePanel"].asBool())
                        return o;
                return std::nullopt;
            };
            if (!cellOf(*tree)) tree = tap("editorToolButton");
            ASSERT_TRUE(tree && cellOf(*tree)) << "no " << category << " cell in the tools menu";
            const Box cell = boxOf(*cellOf(*tree));
            pointer(int(cell.x + cell.w / 2), int(cell.y + cell.h / 2), "mousedown 1");
            // The row, once it shows at rest under the held press.
            std::vector<Value> tiles;
            std::string rowId;
            for (int i = 0; i < 20 && tiles.empty(); ++i) {
                tree = settled();
                ASSERT_TRUE(tree) << "the row did not come to rest";
                const Value& objects = (*tree)["objects"];
                for (std::size_t k = 0; k < objects.size(); ++k) {
                    const Value& o = objects.at(k);
                    if (o["class"].asString() == "QKToolSubIconView tile" && !lumora::test::parked(o)) {
                        tiles.push_back(o);
                        rowId = o["parent"].asString();
                    }
                }
                if (tiles.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            auto shot = still("walk-tools-row-" + category + "-" + std::to_string(size_.width) + "x" +
                              std::to_string(size_.height) + ".png");
            ASSERT_TRUE(shot) << "no picture of the window";
            std::vector<Row> table;
            if (tiles.empty()) {
                Row none;
                none.what = category;
                none.cls = "QKToolSubIconView";
                none.checks["shown"] = "FAIL: no row of the category's other tools";
                table.push_back(none);
            }
            for (const Value& t : tiles) {
                Row row = controlRow(t);
                const Box b = boxOf(t);
                if (row.checks["inside"] == kWhollyOutside) {
                    table.push_back(std::move(row));
                    continue;
                }
                const int index = int(t["index"].asNumber());
                const double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
                auto hit = channel_->ask("hit " + std::to_string(cx) + " " + std::to_string(cy));
                const bool own =
                    hit && (*hit)["hit"]["id"].asString() == rowId && int((*hit)["item"].asNumber()) == index;
                row.checks["hit"] = own ? "pass"
                                    : hit && !(*hit)["hit"].isNull()
                                        ? "FAIL: covered by " + (*hit)["hit"]["name"].asString() + " (" +
                                              (*hit)["hit"]["class"].asString() + ")"
                                        : "FAIL: nothing takes it";
                // The held press slid there holds it.
                pointer(int(cx), int(cy), "");
                bool held = false;
                for (int i = 0; i < 40 && !held; ++i) {
                    auto now = channel_->ask("tree");
                    const Value& objects = now ? (*now)["objects"] : Value();
                    for (std::size_t k = 0; k < objects.size() && !held; ++k)
                        held = objects.at(k)["parent"].asString() == rowId &&
                               int(objects.at(k)["index"].asNumber()) == index && objects.at(k)["pressed"].asBool();
                    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(25));
                }
                row.checks["tap"] = held ? "pass" : "FAIL: a slide there does not hold it";
                table.push_back(std::move(row));
            }
            const Value& objects = (*tree)["objects"];
            for (std::size_t i = 0; i < objects.size(); ++i) {
                const Value& o = objects.at(i);
                if (o["kind"].asString() != "text" || o["outsideModal"].asBool() || o["outsidePanel"].asBool() ||
                    o["beneath"].asBool())
                    continue;
                const Box b = boxOf(o);
                if (b.right() <= 0 || b.bottom() <= 0 || b.x >= W || b.y >= size_.height) continue;
                table.push_back(textRow(o, *shot));
            }
            // Lifted off the menu: its column ends below the window's top.
            pointer(int(W) - 2, 1, "mouseup 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            print(title, table, 0, 0, 0, 0, 0);
            report(title, table);
        }
    }

    std::string photo() {
        const fs::path file = files_.path() / "photo.png";
        if (fs::exists(file)) return file.string();
        Picture p = lumora::test::solidPicture(800, 600, 0x8090A0);
        EXPECT_TRUE(lumora::test::writePNG(p, file));
        return file.string();
    }
    // The editor with the photo, then a tap on each named control in turn.
    // An editor screen by the presses the shared list gives it (EditorScreens.h).
    void editorThen(Size own, const std::string& screen) {
        const auto& taps = lumora::test::editorScreenPresses(screen);
        walkAt(own, screen, true, {photo()}, [&] {
            for (const auto& name : taps) ASSERT_TRUE(tap(name)) << "after a tap on " << name;
        });
    }

    // A stroke of the brush across the middle of the window (the photo's): the document changed.
    void stroke() {
        const int y = size_.height / 2, x = size_.width / 2 - 60;
        pointer(x, y, "mousedown 1");
        for (int step = 1; step <= 8; ++step) pointer(x + 15 * step, y, "");
        pointer(x + 130, y, "mouseup 1");
        ASSERT_TRUE(settled()) << "the screen did not come to rest after the stroke";
    }
    // A key pressed (xdotool's name), the screen at rest afterwards.
    std::optional<Value> key(const std::string& name) {
        xdo("key " + name);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return settled();
    }
    // The project screen over a home holding one project, then the taps and `then`.
    void projectsThen(Size own, const std::string& screen, const std::vector<std::string>& taps,
                      const std::function<void()>& then = nullptr) {
        seed_ = [](const fs::path& home) {
            const fs::path store = home / ".local/share/lumora/sync/files";
            fs::create_directories(store);
            const std::string bytes = app::test::flatProject(192, 144, 0xC03020);
            std::ofstream(store / "Red.kldx", std::ios::binary) << bytes;
        };
        walkAt(own, screen, true, {}, [&] {
            for (const auto& name : taps) ASSERT_TRUE(tap(name)) << "after a tap on " << name;
            if (then) then();
        });
    }

    Size size_{1024, 768};
    std::optional<lumora::test::TempDir> home_, runtime_;
    lumora::test::TempDir files_;
    // A new start of the program at the screen walked.
    std::function<void()> again_;
    // The way from the screen the program starts at (startKeys_) to the one walked.
    std::function<void()> reachAgain_;
    std::vector<std::string> startKeys_;
    // Files put in each fresh home before the program starts (projects, pictures).
    std::function<void(const fs::path&)> seed_;
    lumora::test::EnvGuard env_;
    std::optional<lumora::test::VirtualScreen> screen_;
    std::string socket_;
    int pointerX_ = -1, pointerY_ = -1;
    std::optional<WalkChannel> channel_;
};

const Size kLandscape{1280, 800}, kSmall{1024, 768}, kPortrait{768, 1024}, kTall{800, 1280};

TEST_F(LumoraWalkXTest, FirstStart) { walkAt(kSmall, "first-start", false, {}, nullptr); }
TEST_F(LumoraWalkXTest, Projects) { walkAt(kLandscape, "projects", true, {}, nullptr); }
TEST_F(LumoraWalkXTest, ProjectsNewDocument) {
    walkAt(kTall, "new-document", true, {}, [&] { ASSERT_TRUE(tap("galleryNewButton")); });
}
TEST_F(LumoraWalkXTest, ProjectsSettings) {
    walkAt(kPortrait, "settings", true, {}, [&] { ASSERT_TRUE(tap("gallerySettingsButton")); });
}
TEST_F(LumoraWalkXTest, ProjectsSettingsGeneral) {
    walkAt(kSmall, "settings-general", true, {}, [&] {
        ASSERT_TRUE(tap("gallerySettingsButton"));
        ASSERT_TRUE(tap("\"General"));
    });
}
TEST_F(LumoraWalkXTest, Editor) { editorThen(kSmall, "editor"); }
TEST_F(LumoraWalkXTest, EditorEdit) { editorThen(kLandscape, "edit"); }
TEST_F(LumoraWalkXTest, EditorAdjustments) { editorThen(kSmall, "adjustments"); }
TEST_F(LumoraWalkXTest, EditorEffectsBasic) { editorThen(kLandscape, "effects-basic"); }
TEST_F(LumoraWalkXTest, EditorEffectsStylize) { editorThen(kSmall, "effects-stylize"); }
TEST_F(LumoraWalkXTest, EditorEffectsArtistic) { editorThen(kPortrait, "effects-artistic"); }
TEST_F(LumoraWalkXTest, EditorEffectsPhoto) { editorThen(kTall, "effects-photo"); }
TEST_F(LumoraWalkXTest, EditorSelection) { editorThen(kSmall, "selection"); }
TEST_F(LumoraWalkXTest, EditorAndMore) { editorThen(kPortrait, "and-more"); }
// The menu, then from the same start the row of each category's other tools.
TEST_F(LumoraWalkXTest, EditorTools) {
    const auto reach = [&] {
        for (const auto& name : lumora::test::editorScreenPresses("tools")) ASSERT_TRUE(tap(name)) << name;
    };
    walkAt(kTall, "tools", true, {photo()}, reach, [&] { walkToolRows(); });
}
TEST_F(LumoraWalkXTest, EditorTransform) { editorThen(kLandscape, "transform"); }
TEST_F(LumoraWalkXTest, EditorBrush) { editorThen(kPortrait, "brush"); }
TEST_F(LumoraWalkXTest, EditorColor) { editorThen(kTall, "color"); }
// At 1024 x 768 the panel's Add and Info lay under the tool options once.
// The tool bar's Color and Brush tiles: a press that slides off the tile to the far corner
// and lifts there opens nothing (no panel in the channel, the picture above the bars as it
// was); a plain tap opens the tile's panel and a second one closes it.
TEST_F(LumoraWalkXTest, EditorBarSlideOff) {
    for (Size size : sizesFor(kTall)) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_NO_FATAL_FAILURE(startAt(size, true, {photo()}, nullptr));
        if (IsSkipped()) return;
        const int W = size.width, H = size.height;
        // The share of the window above the bottom bar that differs between two pictures.
        const auto changed = [](const Picture& a, const Picture& b, int above) {
            const int rows = std::max(0, std::min(above, a.height));
            const long all = long(rows) * a.width;
            const long n = lumora::test::differing(a, b, {0, 0, a.width - 1, rows - 1});
            return all > 0 ? double(n) / double(all) : 0.0;
        };
        for (const std::string title : {"Color", "Brush"}) {
            SCOPED_TRACE(title);
            auto tree = settled();
            ASSERT_TRUE(tree) << "the editor did not come to rest";
            auto tile = tileTitled(*tree, title);
            auto bar = named(*tree, "controlBarView");
            ASSERT_TRUE(tile && bar) << "no " << title << " tile in the tool bar";
            const int above = int(boxOf(*bar).y);
            auto before = still("walk-slide-off-" + title + "-before.png");
            ASSERT_TRUE(before);
            const Box b = boxOf(*tile);
            const int x = int(b.x + b.w / 2), y = int(b.y + b.h / 2);
            pointer(x, y, "mousedown 1");
            pointer(x < W / 2 ? W - 2 : 1, y < H / 2 ? H - 2 : 1, "mouseup 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            auto after = settled();
            auto slid = still("walk-slide-off-" + title + "-slid.png");
            ASSERT_TRUE(after && slid);
            EXPECT_TRUE((*after)["panel"].isNull())
                << "a press slid off " << title << " opened " << (*after)["panel"]["id"].asString();
            EXPECT_LT(changed(*before, *slid, above), 0.01) << "a press slid off " << title << " changed the screen";
            // A plain tap still opens it, and a second one closes it.
            auto opened = tap("#" + title);
            auto shown = still("walk-slide-off-" + title + "-tapped.png");
            ASSERT_TRUE(opened && shown);
            EXPECT_FALSE((*opened)["panel"].isNull()) << "a tap on " << title << " opened no panel";
            EXPECT_GT(changed(*before, *shown, above), 0.02) << "a tap on " << title << " showed nothing";
            auto closed = tap("#" + title);
            ASSERT_TRUE(closed);
            EXPECT_TRUE((*closed)["panel"].isNull()) << "a second tap on " << title << " left its panel open";
        }
    }
}
TEST_F(LumoraWalkXTest, EditorLayers) { editorThen(kSmall, "layers"); }
TEST_F(LumoraWalkXTest, EditorLayersAdd) { editorThen(kTall, "layers-add"); }
TEST_F(LumoraWalkXTest, EditorLayerInfo) { editorThen(kLandscape, "layer-info"); }
TEST_F(LumoraWalkXTest, EditorBlendModes) { editorThen(kPortrait, "blend-modes"); }
// A document of 20 layers, the current one in the middle of the stack: the layers panel
// between the bars, its list cut to it and scrolled so that the current layer's row shows
// whole when it opens; a tap on a row's visible middle chooses it, a press that slides off
// the list chooses nothing, and drags on the list bring every layer's row into view. The
// rows are judged in the window's picture by their background (the current one's is lit).
TEST_F(LumoraWalkXTest, EditorLayersMany) {
    constexpr int kLayers = 20, kCurrent = 11;
    const auto title = [](int layer) { return "Layer " + std::to_string(layer + 1); };
    const fs::path document = files_.path() / "layers.kldx";
    {
        projectfile::QKProjectData data;
        data.width = 160;
        data.height = 120;
        data.selectedLayerIndex = kCurrent;
        for (int i = 0; i < kLayers; ++i)
            data.layers.push_back(projectfile::QKProjectLayer{title(i), true, 1, 0, false, 0, 0, 160, 120,
                                                              app::test::solid(160, 120, 0xFF102030u + 0x0A0604u * i)});
        projectfile::QKProjectFile::thumbnailSize(160, 120, data.thumbnailWidth, data.thumbnailHeight);
        data.thumbnail = app::test::solid(data.thumbnailWidth, data.thumbnailHeight, 0xFF102030u);
        std::string error;
        const auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
        ASSERT_EQ(error, "");
        std::ofstream(document, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The list's rows shown, by title.
    const auto rows = [](const Value& tree) {
        std::map<std::string, Value> out;
        auto list = named(tree, "editorLayerList");
        const Value& objects = tree["objects"];
        for (std::size_t i = 0; list && i < objects.size(); ++i)
            if (objects.at(i)["kind"].asString() == "item" && !lumora::test::parked(objects.at(i)) &&
                objects.at(i)["parent"].asString() == (*list)["id"].asString())
                out.emplace(objects.at(i)["name"].asString(), objects.at(i));
        return out;
    };
    const auto whole = [](const Value& row) {
        const Box shown = boxOf(row), full = boxOf(row, "full");
        return shown.h >= full.h - 1;
    };
    // A row's background in the picture: near its right end, clear of its thumbnail, across its
    // shown part; lit where the layer is current.
    const auto lit = [](const Picture& shot, const Value& row) {
        const Box b = boxOf(row);
        const int x = int(b.x + b.w * 0.9);
        int on = 0, n = 0;
        for (int y = int(b.y + 2); y < int(b.bottom() - 2); ++y, ++n) {
            const std::uint32_t c = shot.at(x, y);
            on += std::abs(int(c >> 16 & 0xFF) - 0x2F) < 6 && std::abs(int(c >> 8 & 0xFF) - 0x6F) < 6 &&
                  std::abs(int(c & 0xFF) - 0xB8) < 6;
        }
        return n > 0 && on * 10 >= n * 9;
    };
    // A drag along the list from `from` to `to` (fractions of its height), held still before
    // the release so that it does not run on.
    const auto drag = [&](const Box& list, double from, double to) {
        const int x = int(list.x + list.w / 2), y0 = int(list.y + list.h * from), y1 = int(list.y + list.h * to);
        pointer(x, y0, "mousedown 1");
        for (int step = 1; step <= 8; ++step) pointer(x, y0 + (y1 - y0) * step / 8, "");
        pointer(x, y1 + (y1 > y0 ? -1 : 1), "");
        // Held still only once the program has taken the moves: a busy one takes them and the
        // release at one instant, a fling.
        channel_->waitForIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pointer(x, y1, "mouseup 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    // The screen at rest: its tree and its picture.
    std::optional<Value> tree;
    std::optional<Picture> shot;
    const auto look = [&](const std::string& artifact) {
        tree = settled();
        shot = still("walk-layers-many-" + artifact + "-" + std::to_string(size_.width) + "x" +
                     std::to_string(size_.height) + ".png");
        return tree && shot;
    };
    // A shown row other than `current`, the tallest shown (the first of those cut by the
    // list's edge where `cut`).
    const auto another = [&](const std::string& current, bool cut) -> std::optional<Value> {
        std::optional<Value> best;
        for (const auto& [name, row] : rows(*tree)) {
            if (name == current) continue;
            if (cut && !whole(row)) return row;
            if (!best || boxOf(row).h > boxOf(*best).h) best = row;
        }
        return best;
    };
    const auto checks = [&] {
        ASSERT_TRUE(look("open")) << "the layers panel did not come to rest";
        auto list = named(*tree, "editorLayerList");
        auto top = named(*tree, "editorDoneButtonqkbar"), bottom = named(*tree, "controlBarView");
        ASSERT_TRUE(list && top && bottom) << "no layers list or no bars";
        const Box listBox = boxOf(*list, "full");
        EXPECT_GE(listBox.y, boxOf(*top).bottom() - 0.5) << "the layers list reaches under the top bar";
        EXPECT_LE(listBox.bottom(), boxOf(*bottom).y + 0.5) << "the layers list reaches under the bottom bar";
        // Each row shown takes a press at its shown middle (the walk's hit test).
        for (const auto& [name, row] : rows(*tree)) {
            const Box r = boxOf(row);
            EXPECT_TRUE(boxOf(*list).contains(r)) << name << " is shown outside the list";
            auto hit = channel_->ask("hit " + std::to_string(r.x + r.w / 2) + " " + std::to_string(r.y + r.h / 2));
            ASSERT_TRUE(hit);
            EXPECT_TRUE((*hit)["hit"]["id"].asString() == (*list)["id"].asString() &&
                        int((*hit)["item"].asNumber()) == int(row["index"].asNumber()))
                << name << "'s shown middle is not its own";
        }
        std::string current = title(kCurrent);
        auto shown = rows(*tree);
        ASSERT_TRUE(shown.count(current) && whole(shown.at(current))) << "the current layer's row is not in view";
        EXPECT_TRUE(lit(*shot, shown.at(current))) << "the current layer's row is not lit";

        // A tap at the shown middle of a row (one the list's edge cuts where there is one).
        auto chosen = another(current, true);
        ASSERT_TRUE(chosen);
        ASSERT_TRUE(tap("#" + (*chosen)["name"].asString()));
        ASSERT_TRUE(look("chosen"));
        shown = rows(*tree);
        const std::string was = current;
        current = (*chosen)["name"].asString();
        ASSERT_TRUE(shown.count(current)) << current << " went out of view when tapped";
        EXPECT_TRUE(lit(*shot, shown.at(current))) << "a tap on " << current << " did not choose it";
        if (shown.count(was)) EXPECT_FALSE(lit(*shot, shown.at(was))) << was << " still lit";
        current = lit(*shot, shown.at(current)) ? current : was;

        // A press that slides off the list sideways and lifts there.
        auto slid = another(current, false);
        ASSERT_TRUE(slid);
        const Box s = boxOf(*slid);
        pointer(int(s.x + s.w / 2), int(s.y + s.h / 2), "mousedown 1");
        pointer(1, int(s.y + s.h / 2), "mouseup 1");
        ASSERT_TRUE(look("slid-off"));
        shown = rows(*tree);
        const std::string off = (*slid)["name"].asString();
        if (shown.count(off)) EXPECT_FALSE(lit(*shot, shown.at(off))) << "a press that slid off chose " << off;

        // Drags up the list to its last row, then down it to its first, each by less than the
        // list less a row: every row seen whole on the way. A drag starts on a row other than
        // the current one (a drag on that one moves the layer).
        const Box listShown = boxOf(*list);
        std::set<std::string> seen;
        for (int way : {-1, 1}) {
            const std::string end = title(way < 0 ? 0 : kLayers - 1);
            const double span = 0.9 * (listShown.h - 80 * listShown.w / 200) / listShown.h;
            for (int i = 0; i < 2 * kLayers; ++i) {
                for (const auto& [name, row] : rows(*tree))
                    if (whole(row)) seen.insert(name);
                if (seen.count(end)) break;
                double from = way < 0 ? 0.95 : 0.05;
                for (const auto& [name, row] : rows(*tree)) {
                    const Box r = boxOf(row);
                    const double y = listShown.y + listShown.h * from;
                    if (name == current && y >= r.y && y < r.bottom())
                        from = way < 0 ? (r.y - listShown.y - 2) / listShown.h
                                       : (r.bottom() - listShown.y + 2) / listShown.h;
                }
                drag(listShown, from, from + way * std::min(span, way < 0 ? from - 0.02 : 0.98 - from));
                ASSERT_TRUE(look(way < 0 ? "dragged-up" : "dragged-down"));
            }
            EXPECT_TRUE(seen.count(end)) << "drags did not bring " << end << " into view";
        }
        EXPECT_EQ(seen.size(), std::size_t(kLayers)) << "rows never seen whole";

        // Closed and opened again away from its row: the current row shows whole and lit.
        ASSERT_TRUE(tap("editorLayersButton"));
        ASSERT_TRUE(tap("editorLayersButton"));
        ASSERT_TRUE(look("again"));
        shown = rows(*tree);
        ASSERT_TRUE(shown.count(current) && whole(shown.at(current)))
            << "the current layer's row is not in view when the panel opens again";
        EXPECT_TRUE(lit(*shot, shown.at(current))) << "the current layer's row is not lit when the panel opens again";
    };
    const auto reach = [&] { ASSERT_TRUE(tap("editorLayersButton")); };
    ASSERT_NO_FATAL_FAILURE(walkAt(kSmall, "layers-many", true, {document.string()}, reach, checks));
}
TEST_F(LumoraWalkXTest, EditorCrop) { editorThen(kSmall, "crop"); }
// Its numeric fields (place and size).
TEST_F(LumoraWalkXTest, EditorCropFields) { editorThen(kPortrait, "crop-fields"); }
TEST_F(LumoraWalkXTest, EditorCurves) { editorThen(kLandscape, "curves"); }
TEST_F(LumoraWalkXTest, EditorLevels) { editorThen(kTall, "levels"); }
TEST_F(LumoraWalkXTest, EditorText) { editorThen(kSmall, "text"); }
TEST_F(LumoraWalkXTest, EditorTextFont) { editorThen(kTall, "text-font"); }
// The media browser's photo sources, from Add Image.
TEST_F(LumoraWalkXTest, EditorAddImage) { editorThen(kPortrait, "add-image"); }
// The save dialog, from Save As Picture.
TEST_F(LumoraWalkXTest, EditorSavePicture) { editorThen(kTall, "save-picture"); }
// The question on leaving a changed document (Escape, as the system's Back).
TEST_F(LumoraWalkXTest, EditorSaveQuestion) {
    walkAt(kLandscape, "save-question", true, {photo()}, [&] {
        ASSERT_NO_FATAL_FAILURE(stroke());
        ASSERT_TRUE(key("Escape"));
    });
}
// The open dialog, from Open Image.
TEST_F(LumoraWalkXTest, ProjectsOpenImage) { projectsThen(kPortrait, "open-image", {"galleryOpenImageButton"}); }
// Export's question (where to) and its panel (which format, which projects).
TEST_F(LumoraWalkXTest, ProjectsExport) { projectsThen(kSmall, "export", {"galleryExportButton"}); }
TEST_F(LumoraWalkXTest, ProjectsExportFormats) {
    projectsThen(kTall, "export-formats", {"galleryExportButton", "\"Copy to Documents"});
}
// The name panel, from a tap on the project's title, in a portrait window.
TEST_F(LumoraWalkXTest, ProjectsRename) {
    projectsThen(kPortrait, "rename", {}, [&] {
        // The grid draws its cells itself: the title's middle as the grid lays it out.
        const auto title = app::test::GalleryScreen{size_.width, size_.height}.titleMiddle(0);
        pointer(title.x, title.y, "click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_TRUE(settled()) << "the name panel did not come to rest";
        EXPECT_TRUE(showing("galleryEditTextDone")) << "the name panel did not open";
    });
}
// The move's folder browser (Move, the project picked, OK): its bar of one row in a portrait
// window, Move Here and Cancel clear of the tip it opens with.
TEST_F(LumoraWalkXTest, ProjectsMove) {
    seed_ = [](const fs::path& home) {
        const fs::path store = home / ".local/share/lumora/sync/files";
        fs::create_directories(store / "Album");
        std::ofstream(store / "Red.kldx", std::ios::binary) << app::test::flatProject(192, 144, 0xC03020);
    };
    walkAt(kPortrait, "move", true, {}, [&] {
        ASSERT_TRUE(tap("galleryMoveButton"));
        // The project's cell comes before the folder's; the grid draws them itself.
        const auto picture = app::test::GalleryScreen{size_.width, size_.height}.thumbMiddle(0);
        pointer(picture.x, picture.y, "click 1");
        ASSERT_TRUE(tap("gallerySelectOK"));
        const auto tree = settled();
        ASSERT_TRUE(tree) << "the browser did not come to rest";
        const auto cancel = named(*tree, "galleryMoveCancel"), newFolder = named(*tree, "galleryMoveNewFolder");
        ASSERT_TRUE(cancel && newFolder) << "no Cancel or New Folder shown";
        EXPECT_FALSE(named(*tree, "galleryExportButton")) << "the top bar shows with the move's bar";
        // The tip hangs from New Folder: a second row of the bar lies under it (it takes no
        // presses, so a hit test does not see it).
        EXPECT_EQ(boxOf(*cancel).y, boxOf(*newFolder).y) << "Cancel on a row of its own";
        const Value& objects = (*tree)["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (const Value& o = objects.at(i);
                o["kind"].asString() == "text" && o["text"].asString().starts_with("These projects"))
                EXPECT_LE(boxOf(*cancel).bottom(), boxOf(o).y) << "Cancel lies under the tip";
    });
}
TEST_F(LumoraWalkXTest, ProjectsWelcome) { projectsThen(kLandscape, "welcome", {"galleryIntroButton"}); }
TEST_F(LumoraWalkXTest, ProjectsTutorials) {
    projectsThen(kPortrait, "tutorials", {"galleryIntroButton", "\"Begin a Tutorial"});
}

// The settings pages, each reached from the one before.
TEST_F(LumoraWalkXTest, ProjectsSettingsPages) {
    walkSeries(kLandscape, true, {}, nullptr,
               {{"settings-account", [&] { settingsPage("My Account"); }},
                {"settings-import", [&] { settingsPage("Image Import"); }},
                {"settings-privacy", [&] { settingsPage("Privacy Policy"); }}});
}
TEST_F(LumoraWalkXTest, ProjectsSettingsHelpAbout) {
    walkSeries(kSmall, true, {}, nullptr,
               {{"settings-help", [&] { settingsPage("Help"); }}, {"settings-about", [&] { settingsPage("About"); }}});
}
// General's pen page, and Image Import's list of largest sizes open.
TEST_F(LumoraWalkXTest, ProjectsSettingsStylus) {
    walkAt(kSmall, "settings-stylus", true, {}, [&] {
        ASSERT_TRUE(tap("gallerySettingsButton"));
        ASSERT_TRUE(tap("\"General"));
        ASSERT_TRUE(tap("gallerySettingsStylusButton"));
    });
}
TEST_F(LumoraWalkXTest, ProjectsSettingsImportSizes) {
    walkAt(kPortrait, "settings-import-sizes", true, {}, [&] {
        ASSERT_TRUE(tap("gallerySettingsButton"));
        ASSERT_TRUE(tap("\"Image Import"));
        ASSERT_TRUE(tap("gallerySettingsMaxPixel"));
    });
}

// Each tool's options in the bar below the picture, the tool chosen from the tools menu; a
// start for each group, the groups at the four sizes. In CI a tool whose bar holds no kind
// of control another's of its group lacks is left to the benches' walk.
void LumoraWalkXTest::walkTools(Size own, const std::vector<std::string>& tools, const std::set<std::string>& sameBar) {
    const bool all = sizesFor(own).size() > 1;
    std::vector<Stop> stops;
    for (const std::string& tool : tools)
        if (all || !sameBar.count(tool)) stops.push_back({"tool-" + tool, [this, tool] { chooseTool(tool); }});
    walkSeries(own, true, {photo()}, nullptr, stops);
}
TEST_F(LumoraWalkXTest, EditorToolOptionsPaint) {
    walkTools(kLandscape, {"Pen", "Airbrush", "Eraser", "Pixel Draw", "Effect Paint"},
              {"Airbrush", "Eraser", "Pixel Draw"});
}
TEST_F(LumoraWalkXTest, EditorToolOptionsRetouch) {
    walkTools(kSmall, {"Clone", "Heal", "Blur", "Smudge"}, {"Heal", "Smudge"});
}
TEST_F(LumoraWalkXTest, EditorToolOptionsSelect) {
    walkTools(kPortrait, {"Rectangle", "Ellipse", "Lasso", "Polygon Lasso"}, {"Ellipse", "Lasso", "Polygon Lasso"});
}
TEST_F(LumoraWalkXTest, EditorToolOptionsSelectMore) {
    walkTools(kTall, {"Edge Lasso", "Magic Wand", "Scribble", "Selection Brush"}, {"Edge Lasso"});
}

// The number keypad, opened by a tap on a number field: beside a field of the new-document
// panel, of the brush panel and of crop's fields.
TEST_F(LumoraWalkXTest, KeypadNewDocument) {
    walkAt(kLandscape, "keypad-new-document", true, {}, [&] {
        ASSERT_TRUE(tap("galleryNewButton"));
        ASSERT_TRUE(tap("galleryNewDocumentWidth"));
    });
}
TEST_F(LumoraWalkXTest, KeypadBrush) { editorThen(kPortrait, "keypad-brush"); }
TEST_F(LumoraWalkXTest, KeypadCrop) { editorThen(kSmall, "keypad-crop"); }

// Each of crop's fields tapped and its keypad closed with OK, nothing typed: no undo step
// came of it, so neither Undo shows.
TEST_F(LumoraWalkXTest, KeypadClosedUntyped) {
    ASSERT_NO_FATAL_FAILURE(startAt(kSmall, true, {photo()}, nullptr));
    if (IsSkipped()) return;
    for (const char* name : {"editorMoreButton", "#Crop Image", "cropFieldsButton"}) ASSERT_TRUE(tap(name)) << name;
    for (const char* field : {"crop_xField", "crop_yField", "crop_widthField", "crop_heightField"}) {
        ASSERT_TRUE(tap(field)) << field;
        ASSERT_TRUE(tap("KeyCloseqkblue")) << field << ": no OK key on its keypad";
        auto tree = settled();
        ASSERT_TRUE(tree) << field;
        EXPECT_FALSE(named(*tree, "cropUndoButton")) << field << ": an undo step of nothing";
        EXPECT_FALSE(named(*tree, "editorUndoButton")) << field << ": an undo step of nothing";
    }
}

}  // namespace
}  // namespace walk_test
