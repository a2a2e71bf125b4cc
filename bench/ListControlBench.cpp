// Scrolling a list of 100,000 rows one line per frame on the default list look, against
// cairo painting the same lines (ground, rule and text) in the same area in the same
// iteration. "vs_cairo" is our frame over cairo's; "fps" our frame rate.

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/controls/NEBListControl.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultListControlTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBViewClasses.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kListWidth = 400;
constexpr int kListHeight = 600;
constexpr int kRows = 100000;
// Both the scroll offset and cairo's lines are built from this pitch, so one change moves both
// sides. With it j * 19 < 600 holds up to j = 31: cairo paints 32 lines, the last cut by the
// bottom edge.
constexpr double kLine = 19;

double listSeconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The checkout's artwork: looked for above the working folder and above the binary.
std::filesystem::path listArtwork() {
    // The working folder is tried before the binary, and the nearest match going upwards wins.
    // Each climb ends at the root, which is its own parent and is not searched itself.
    for (auto start : {std::filesystem::current_path(), std::filesystem::read_symlink("/proc/self/exe")}) {
        for (auto at = start; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
            if (std::filesystem::exists(at / "resource" / "artwork" / "listControl.svg"))
                return at / "resource" / "artwork";
        }
    }
    return {};
}

// Classes, locale and artwork are set up before the XML that names them is loaded and the tree is
// built; the rows come last.
std::shared_ptr<neb::NEBListControl> makeList() {
    neb::NEBDefaultTheme::defineClasses();
    neb::NEBViewClasses::define();
    neb::NEBControlClasses::define();
    neb::NEBObject::create<neb::NEBLocale>();
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(listArtwork()));
    std::string items = "<resource>";
    // Each name serves as both id and className, so the loop yields entries such as id
    // "listControlRow" with className "listControlRow".
    for (const char* id : {"listControl", "listControlRow", "listControlItem", "listControlCheck", "listControlRadio",
                           "listControlBar", "listControlBarBack"}) {
        items += std::string("<imageResource id=\"") + id + "\" className=\"" + id + "\"/>";
    }
    items += "</resource>";
    neb::NEBResource::loadResource(aeris::XML::parse(items));
    neb::NEBObject::create<neb::NEBDefaultTheme>();
    neb::NEBObject::create<neb::NEBDefaultListControlTheme>();
    // The sizes in the text repeat kListWidth and kListHeight and must change with them; the
    // columns fill the width, 250 + 110 + 40 = 400.
    auto list = std::dynamic_pointer_cast<neb::NEBListControl>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
        "<listControl width=\"400\" height=\"600\"><listControlColumn width=\"250\" canSort=\"true\"/>"
        "<listControlColumn width=\"110\"/><listControlColumn type=\"checkBox\" width=\"40\"/></listControl>")));
    for (int i = 0; i < kRows; ++i) {
        auto row = list->addRow();
        row->get_items()[0]->set_text("Layer " + std::to_string(i));
        // cairoLines uses the same formula, so both sides show equal text: row 1000 reads "23 KB".
        row->get_items()[1]->set_text(std::to_string(i % 977) + " KB");
        row->get_items()[2]->set_controlValue(i % 3 == 0);
    }
    // Run once after the loop, not for each of the 100,000 rows.
    list->calculateRows();
    list->updateDisplayRowList();
    list->updateScroll();
    return list;
}

// What the list shows, painted by cairo: the ground, each line's rule and two texts.
void cairoLines(cairo_t* cr, int first) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    for (int j = 0; j * kLine < kListHeight; ++j) {
        const double y = j * kLine;
        cairo_set_source_rgb(cr, 0.925, 0.925, 0.925);
        cairo_rectangle(cr, 0, y + 17, kListWidth, 1);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_move_to(cr, 4, y + 13);
        cairo_show_text(cr, ("Layer " + std::to_string(first + j)).c_str());
        // 254 is the second column's left edge, 250, plus the same inset of 4 as the first text.
        cairo_move_to(cr, 254, y + 13);
        cairo_show_text(cr, (std::to_string((first + j) % 977) + " KB").c_str());
        // The check box outline, centred in the last column: from 375.5 to 384.5, around 380, the
        // middle of 360 to 400.
        cairo_rectangle(cr, 375.5, y + 4.5, 9, 9);
        cairo_stroke(cr);
    }
    cairo_surface_flush(cairo_get_target(cr));
}

// The library may call this several times to settle the iteration count, so each call builds and
// takes down its own list.
void BM_ListControl_ScrollLinePerFrame(benchmark::State& state) {
    // The two scopes are declared first so that they are destroyed last, after the list and stage.
    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    auto list = makeList();
    auto stage = aeris::Stage::create(kListWidth, kListHeight);
    stage->addChild(list->get_displayObject());
    // One frame is drawn before the loop to keep the first paint out of the figures.
    stage->renderFrame();
    aeris::CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kListWidth, kListHeight));
    aeris::CairoPtr owner(cairo_create(surface.get()));
    double ours = 0;
    double reference = 0;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        // Stays within 0 to 99,959, so 32 full rows always exist below the first; frame 99,960
        // wraps to 0.
        const int first = frame % (kRows - 40);
        auto t0 = Clock::now();
        list->set_scrollOffset(aeris::Point(0, first * kLine));
        list->scrollContent();
        benchmark::DoNotOptimize(stage->renderFrame());
        auto t1 = Clock::now();
        cairoLines(owner.get(), first);
        auto t2 = Clock::now();
        ours += listSeconds(t1 - t0);
        reference += listSeconds(t2 - t1);
    }
    // Divides by our seconds alone: 500 frames in 2 seconds of our time give 250, whatever cairo
    // took.
    state.counters["fps"] = benchmark::Counter(frame / ours);
    state.counters["vs_cairo"] = benchmark::Counter(ours / reference);
    stage->removeChild(list->get_displayObject());
    list->deleteView();
    aeris::ArtworkLibrary::setInstance(nullptr);
}

}  // namespace

// No manual time is set, so the printed time per iteration covers both paints; the counters
// separate them.
BENCHMARK(BM_ListControl_ScrollLinePerFrame)->Unit(benchmark::kMillisecond);
