// The layers panel of a 20-layer document in a 600-pixel list scrolled to the middle,
// while a finger drags the current row up and down so that the other rows keep
// shuffling: each iteration is one 60 Hz frame (the drag, the shuffle's timer, the stage
// drawing its changed area). The reference, in the same iteration, is cairo painting the
// same frame directly: the rows' artwork (rasterised once per state), and for each row its
// shadow, the 5-pixel checker, the layer's thumbnail and the light clip within the rounded
// corners, at the places the panel shows them. "vs_cairo" is ours over cairo's (goal: at
// most 1.0); "frame_ms" our frame time (goal: well under 16.7 ms). The label names the
// renderer.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "app/QKClasses.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/ui/QKEditorPanelClasses.h"
#include "editor/ui/QKLayerView.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/application/NEBFramework.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBViewClasses.h"
#include "ui/QKUIClasses.h"
#include "utils/QKTempFileBag.h"

namespace {

constexpr int kLayers = 20;
constexpr int kWidth = 200, kHeight = 600;
constexpr double kFrameMs = 1000.0 / 60;

std::filesystem::path artworkFolder() {
    for (auto start : {std::filesystem::current_path(), std::filesystem::read_symlink("/proc/self/exe")}) {
        for (auto at = start; !at.empty() && at != at.parent_path(); at = at.parent_path())
            if (std::filesystem::exists(at / "resource" / "artwork" / "layerItem.svg")) return at / "resource" / "artwork";
    }
    return {};
}

// The bitmap's own surface, shared.
aeris::CairoSurfacePtr surfaceOf(aeris::BitmapData& pixels) {
    return aeris::CairoSurfacePtr(cairo_surface_reference(pixels.surface()));
}

// A clip drawn once into a surface of that size.
aeris::CairoSurfacePtr rasterise(const std::shared_ptr<aeris::DisplayObject>& clip, int w, int h,
                                 std::vector<std::shared_ptr<aeris::BitmapData>>& keep) {
    auto pixels = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    pixels->draw(clip);
    keep.push_back(pixels);
    return surfaceOf(*pixels);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// What the reference paints of one row: its layer's thumbnail and where it stands.
struct RowArt {
    std::shared_ptr<editor::ui::QKLayerView::Item> item;
    aeris::CairoSurfacePtr thumbnail;
    double holderX = 0, holderY = 0;  // the thumbnail holder in the row
    double innerX = 0, innerY = 0;    // the thumbnail in the holder
    int w = 0, h = 0;
};

void BM_LayersPanel_ShuffleFrame(benchmark::State& state) {
    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    extension::QKNEUtils::resetForTesting();
    char pattern[] = "/var/tmp/lumora-layers-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "/var/tmp";
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(folder)};
    extension::QKExtensionWrapper::InstanceScope facade{nullptr};
    auto device = extension::QKDeviceExtensionWrapper::create();
    neb::NEBFramework::defineClasses();
    neb::NEBViewClasses::define();
    neb::NEBControlClasses::define();
    ui::QKUIClasses::define();
    editor::ui::QKEditorPanelClasses::define();
    app::QKClasses::registerQKClasses();
    neb::NEBClasses::consolidateClasses();
    neb::NEBObject::create<neb::NEBLocale>();
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(artworkFolder()));
    neb::NEBResource::loadResource(
        aeris::XML::parse("<resource><imageResource id='layerItem' className='layerItem'/>"
                          "<imageResource id='layerItemLight' className='layerItemLight'/></resource>"));
    loop->advance(10);

    // Twenty layers, each a colour over its upper part and clear below: the checker shows.
    auto model = editor::app::QKModel::create();
    model->setSize(200, 300);
    model->setupModel();
    auto manager = model->layerManager();
    for (int i = 0; i < kLayers; ++i) {
        auto layer = editor::app::QKLayer::createLayerWithSize(200, 300);
        layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 200, 180),
                                      0xFF000000u | static_cast<std::uint32_t>(0x203040 + i * 0x070503));
        manager->insertLayer(layer, i);
    }
    auto stage = aeris::Stage::create(kWidth, kHeight);
    stage->setColor(0x303030);
    auto view = std::dynamic_pointer_cast<editor::ui::QKLayerView>(neb::NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<qklayerview id='benchLayerList' width='" + std::to_string(kWidth) + "' height='" +
                          std::to_string(kHeight) + "'/>")));
    if (!view) {
        state.SkipWithError("no layers panel list");
        return;
    }
    stage->addChild(view->get_displayObject());
    manager->setLayerView(view);
    const auto current = model->layerList()[kLayers / 2];
    manager->doSelectLayer(current);
    manager->setup();
    view->scrollItemVisible(current);  // its row at the top
    // A slow drag on another row brings the current one to the middle, at rest.
    {
        const aeris::Point from(120, 500);
        view->startMouseTracking(from, nullptr);
        aeris::Point at = from;
        for (int step = 1; step <= 10; ++step) {
            loop->advance(50);
            const aeris::Point next(from.x, from.y + 26 * step);
            view->currentMouseTracking(from, next, at, true, nullptr);
            at = next;
        }
        loop->advance(300);
        view->currentMouseTracking(from, at, at, true, nullptr);
        view->endMouseTracking(from, at, at, nullptr);
        loop->advance(2000);
    }
    stage->renderFrame();

    // The reference's art: each row state's artwork without its thumbnail, the light, the
    // checker tile and every row's thumbnail.
    std::vector<std::shared_ptr<aeris::BitmapData>> keep;
    std::vector<RowArt> rows;
    aeris::CairoSurfacePtr rowCurrent, rowOther, light;
    if (view->get_itemList().size() != kLayers) {
        state.SkipWithError(("rows: " + std::to_string(view->get_itemList().size())).c_str());
        return;
    }
    for (const auto& item : view->get_itemList()) {
        RowArt art;
        art.item = item;
        auto holder = item->clip ? std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(item->clip->getChildByName("thumbnail")) : nullptr;
        auto outer = holder && holder->numChildren() ? std::dynamic_pointer_cast<aeris::Sprite>(holder->getChildAt(0)) : nullptr;
        auto inner = outer && outer->numChildren() ? std::dynamic_pointer_cast<aeris::Sprite>(outer->getChildAt(0)) : nullptr;
        auto bitmap = inner && inner->numChildren() > 1 ? std::dynamic_pointer_cast<aeris::Bitmap>(inner->getChildAt(0)) : nullptr;
        if (!bitmap) {
            state.SkipWithError(item->clip ? "a row without its thumbnail" : "a row without its artwork");
            return;
        }
        art.holderX = holder->x();
        art.holderY = holder->y();
        art.innerX = inner->x();
        art.innerY = inner->y();
        art.w = bitmap->bitmapData()->width();
        art.h = bitmap->bitmapData()->height();
        art.thumbnail = surfaceOf(*bitmap->bitmapData());
        const bool isCurrent = item->layer == current;
        if ((isCurrent && !rowCurrent) || (!isCurrent && !rowOther)) {
            outer->setVisible(false);
            const double y = item->clip->y();
            item->clip->setY(0);
            (isCurrent ? rowCurrent : rowOther) = rasterise(item->clip, kWidth, 80, keep);
            item->clip->setY(y);
            outer->setVisible(true);
        }
        if (!light) light = rasterise(inner->getChildAt(1), art.w, art.h, keep);
        rows.push_back(std::move(art));
    }
    aeris::CairoSurfacePtr checker(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10));
    {
        aeris::CairoPtr cr(cairo_create(checker.get()));
        // The editor's checker: 0x888888 squares on 0x999999, dark at the top left.
        cairo_set_source_rgb(cr.get(), 0x99 / 255.0, 0x99 / 255.0, 0x99 / 255.0);
        cairo_paint(cr.get());
        cairo_set_source_rgb(cr.get(), 0x88 / 255.0, 0x88 / 255.0, 0x88 / 255.0);
        cairo_rectangle(cr.get(), 0, 0, 5, 5);
        cairo_rectangle(cr.get(), 5, 5, 5, 5);
        cairo_fill(cr.get());
    }
    aeris::CairoSurfacePtr target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
    aeris::CairoPtr owner(cairo_create(target.get()));
    cairo_t* cr = owner.get();

    // The finger on the current row, swinging 90 pixels either way over a second.
    const auto& items = view->get_itemList();
    double rowY = 0;
    for (const auto& item : items)
        if (item->layer == current) rowY = item->pos;
    const aeris::Point press(120, view->get_itemSprite()->y() + rowY + 40);
    view->startMouseTracking(press, nullptr);
    aeris::Point last = press;

    lumora::bench::Ratio ratio(state);
    int frame = 0;
    double ours = 0;
    for (auto _ : state) {
        ++frame;
        ratio.measure(
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                const aeris::Point at(press.x, press.y + 90 * std::sin(frame * kFrameMs / 1000 * 2 * M_PI));
                view->currentMouseTracking(press, at, last, true, nullptr);
                last = at;
                loop->advance(kFrameMs);
                benchmark::DoNotOptimize(stage->renderFrame());
                ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            },
            [&] {
                const double top = view->get_itemSprite()->y();
                cairo_set_source_rgb(cr, 0x30 / 255.0, 0x30 / 255.0, 0x30 / 255.0);
                cairo_paint(cr);
                // The rows in their drawing order (the dragged one last), those in view.
                const auto& sprite = view->get_itemSprite();
                for (int c = 0; c < sprite->numChildren(); ++c) {
                    const auto clip = sprite->getChildAt(c);
                    const double y = top + clip->y();
                    if (y <= -80 || y >= kHeight) continue;
                    const RowArt* art = nullptr;
                    for (const auto& row : rows)
                        if (row.item->clip == clip) art = &row;
                    if (!art) continue;
                    cairo_set_source_surface(cr, (art->item->layer == current ? rowCurrent : rowOther).get(), 0, y);
                    cairo_paint(cr);
                    const double x0 = art->holderX + art->innerX, y0 = y + art->holderY + art->innerY;
                    cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
                    roundedRect(cr, x0 - 5, y0 - 5, art->w + 10, art->h + 10, 8);
                    cairo_fill(cr);
                    cairo_save(cr);
                    roundedRect(cr, x0, y0, art->w, art->h, 3);
                    cairo_clip(cr);
                    cairo_pattern_t* tile = cairo_pattern_create_for_surface(checker.get());
                    cairo_pattern_set_extend(tile, CAIRO_EXTEND_REPEAT);
                    cairo_pattern_set_filter(tile, CAIRO_FILTER_NEAREST);
                    cairo_matrix_t m;
                    cairo_matrix_init_translate(&m, -x0, -y0);
                    cairo_pattern_set_matrix(tile, &m);
                    cairo_set_source(cr, tile);
                    cairo_paint(cr);
                    cairo_pattern_destroy(tile);
                    cairo_set_source_surface(cr, art->thumbnail.get(), x0, y0);
                    cairo_paint(cr);
                    cairo_set_source_surface(cr, light.get(), x0, y0);
                    cairo_paint(cr);
                    cairo_restore(cr);
                }
                cairo_surface_flush(target.get());
                benchmark::DoNotOptimize(cairo_image_surface_get_data(target.get()));
            });
    }
    ratio.report("vs_cairo");
    state.counters["frame_ms"] = benchmark::Counter(1000 * ours / std::max(frame, 1));
    state.SetLabel("stage: cairo image surface, software");
    view->endMouseTracking(press, last, last, nullptr);
    stage->removeChild(view->get_displayObject());
    view->deleteView();
    model->releaseModel();
    aeris::ArtworkLibrary::setInstance(nullptr);
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_LayersPanel_ShuffleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
