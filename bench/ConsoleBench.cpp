// Appending 100,000 log lines to a console and scrolling through it a view at a time,
// against Pango laying out the same lines one by one in the same iteration (what any
// text view must at least do to measure them). "vs_pango" is our time over Pango's.

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/CairoPtr.h"
#include "neb/application/NEBFramework.h"
#include "neb/composite2/NEBComposite2Classes.h"
#include "neb/composite2/NEBConsole.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBViewClasses.h"

namespace {

constexpr int kConsoleLines = 100000;

std::vector<std::string> consoleLines() {
    std::vector<std::string> lines;
    lines.reserve(kConsoleLines);
    for (int i = 0; i < kConsoleLines; ++i)
        lines.push_back("[" + std::to_string(i) + "]\tlayer " + std::to_string(i % 97) + " saved in " +
                        std::to_string(i % 1000) + " ms");
    return lines;
}

void appendAndScroll(const std::vector<std::string>& lines) {
    auto console = std::dynamic_pointer_cast<neb::NEBConsole>(neb::NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<console width=\"600\" height=\"400\" maxChars=\"10000000\"/>")));
    for (const auto& line : lines) console->appendText(line + "\r");
    // Back to the top, then down a view at a time over the first thousand views.
    console->set_scrollOffset(aeris::Point(0, 0));
    console->scrollContent();
    for (int step = 0; step < 1000; ++step) {
        aeris::Point offset = console->get_scrollOffset();
        offset.y += 400;
        console->set_scrollOffset(offset);
        console->scrollContent();
    }
    benchmark::DoNotOptimize(console->get_paragraphInfos().size());
}

void pangoLines(const std::vector<std::string>& lines) {
    aeris::CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 400));
    aeris::CairoPtr cr(cairo_create(surface.get()));
    PangoLayout* layout = pango_cairo_create_layout(cr.get());
    PangoFontDescription* font = pango_font_description_from_string("Courier 12");
    pango_layout_set_font_description(layout, font);
    int width = 0, height = 0, widest = 0;
    for (const auto& line : lines) {
        pango_layout_set_text(layout, line.c_str(), static_cast<int>(line.size()));
        pango_layout_get_pixel_size(layout, &width, &height);
        widest = std::max(widest, width);
    }
    benchmark::DoNotOptimize(widest);
    pango_font_description_free(font);
    g_object_unref(layout);
}

void BM_ConsoleAppendAndScroll(benchmark::State& state) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope classState;
    neb::NEBFramework::defineClasses();
    neb::NEBViewClasses::define();
    neb::NEBComposite2Classes::define();
    neb::NEBClasses::consolidateClasses();
    neb::NEBObject::create<neb::NEBLocale>();
    const auto lines = consoleLines();
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) ratio.measure([&] { appendAndScroll(lines); }, [&] { pangoLines(lines); });
    ratio.report("vs_pango");
}
BENCHMARK(BM_ConsoleAppendAndScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
