#include "editor/tool/QKMagicWandTool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "aeris/artwork/ArtworkUses.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKControlBarView.h"

AERIS_ARTWORK_USES("toolIconMagicWand");

namespace editor {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
using aeris::Value;

QKMagicWandTool::QKMagicWandTool() { iCanMoveSelection = true; }

void QKMagicWandTool::readXML() {
    QKSelectionTool::readXML();
    const aeris::XML& xml = get_xml();
    if (auto v = xml.attributeIfPresent("tolerance")) iTolerance = std::strtod(v->c_str(), nullptr);
    if (auto v = xml.attributeIfPresent("antiAlias")) iAntiAlias = *v == "true";
    if (auto v = xml.attributeIfPresent("continuous")) iContinuous = *v == "true";
}

bool QKMagicWandTool::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    const Value data = message->get_data();
    if (selector == "continuous") {
        iContinuous = data.get("selected").asBool();
    } else if (selector == "antiAlias") {
        iAntiAlias = data.get("selected").asBool();
    } else if (selector == "tolerance") {
        iTolerance = data.get("value").asNumber();
    } else {
        return QKSelectionTool::controlMessage(message);
    }
    settingsChanged();
    return true;
}

void QKMagicWandTool::setupSettingsBar(ui::QKControlBarView& bar) {
    QKSelectionTool::setupSettingsBar(bar);
    bar.addControl(Value(nullptr), ui::QKControlBarView::TYPE_SLIDER, "tolerance",
                   neb::NEBLocale::getStringForKey("$$$/QKMagicWandTool/Tolerance=Tolerance"), nullptr,
                   Value::array({Value(iTolerance), Value(0), Value(MAX_TOLERANCE), Value(1), Value(0), Value(""),
                                 Value(1), Value(0)}),
                   0);
    bar.addControl(Value(nullptr), ui::QKControlBarView::TYPE_CHECKBOX, "continuous",
                   neb::NEBLocale::getStringForKey("$$$/QKMarqueeSelectionTool/Continuous=Continuous"), nullptr,
                   Value::array({Value(iContinuous), Value(true)}), 0);
    bar.addControl(Value(nullptr), ui::QKControlBarView::TYPE_CHECKBOX, "antiAlias",
                   neb::NEBLocale::getStringForKey("$$$/QKMarqueeSelectionTool/Antialias=Antialias"), nullptr,
                   Value::array({Value(iAntiAlias), Value(true)}), 0);
}

void QKMagicWandTool::settingsFromXML(const aeris::XML& xml) {
    if (auto v = xml.attributeIfPresent("tolerance")) iTolerance = std::strtod(v->c_str(), nullptr);
    if (auto v = xml.attributeIfPresent("antiAlias")) iAntiAlias = *v == "true";
    if (auto v = xml.attributeIfPresent("continuous")) iContinuous = *v == "true";
}

void QKMagicWandTool::settingsToXML(aeris::XML& xml) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", iTolerance);
    xml.setAttribute("tolerance", text);
    xml.setAttribute("antiAlias", iAntiAlias ? "true" : "false");
    xml.setAttribute("continuous", iContinuous ? "true" : "false");
}

void QKMagicWandTool::isolate(const std::shared_ptr<BitmapData>& source, const std::shared_ptr<BitmapData>& work,
                              std::uint32_t seed, std::uint32_t flag) const {
    auto facade = extension::QKExtensionWrapper::get_instance();
    if (facade && facade->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_UTILS)) {
        facade->isolateColor(source->width(), source->height(), source, work, static_cast<int>(seed),
                             static_cast<int>(iTolerance), static_cast<int>(flag));
        return;
    }
    const double limit = 3.0 * iTolerance * iTolerance;
    const int sr = int((seed >> 16) & 0xFF), sg = int((seed >> 8) & 0xFF), sb = int(seed & 0xFF);
    for (int y = 0; y < source->height(); ++y) {
        for (int x = 0; x < source->width(); ++x) {
            const std::uint32_t p = source->getPixel32(x, y);
            if ((p >> 24) == 0) continue;
            const int dr = int((p >> 16) & 0xFF) - sr, dg = int((p >> 8) & 0xFF) - sg, db = int(p & 0xFF) - sb;
            if (limit >= double(dr * dr + dg * dg + db * db)) work->setPixel32(x, y, flag);
        }
    }
}

QKMagicWandTool::Region QKMagicWandTool::selectRegion(const std::shared_ptr<BitmapData>& source,
                                                      const std::shared_ptr<BitmapData>& work, int x, int y) const {
    Region region;
    if (!source || !work || x < 0 || y < 0 || x >= source->width() || y >= source->height()) return region;
    const Rectangle whole(0, 0, source->width(), source->height());
    const std::uint32_t seed = source->getPixel32(x, y);
    const std::uint32_t flag = iContinuous ? FLAG_CONTINUOUS : FLAG_ALL;
    if (seed >= 0x01000000u) {
        isolate(source, work, seed, flag);
    } else {
        std::vector<std::uint32_t> alpha(256, 0);
        alpha[0] = flag;
        work->paletteMap(source, whole, Point(0, 0), std::nullopt, std::nullopt, std::nullopt, alpha);
    }
    if (iContinuous) {
        work->floodFill(x, y, 0xFFFF0000);
        std::vector<std::uint32_t> red(256, 0), zeros(256, 0);
        red[255] = 0xFFFFFFFF;
        work->paletteMap(work, whole, Point(0, 0), red, zeros, zeros, zeros);
    }
    region.bounds = work->getColorBoundsRect(0xFFFFFFFF, 0x00000000, false);
    region.mask = std::make_shared<BitmapData>(static_cast<int>(region.bounds.width),
                                               static_cast<int>(region.bounds.height), true, 0x00000000);
    region.mask->copyPixels(work, region.bounds, Point(0, 0));
    if (iAntiAlias)
        region.mask->applyFilter(region.mask, region.mask->rect(), Point(0, 0), aeris::BlurFilter(1.5, 1.5, 1));
    work->fillRect(whole, 0x00000000);
    return region;
}

void QKMagicWandTool::doEndPointTracking(app::QKEditorView& view, const Point& start, const Point& current,
                                         const Point& previous, const std::shared_ptr<neb::NEBEventMessage>& msg) {
    if (!isTransformTracking()) {
        auto model = get_model();
        auto s = selection();
        const bool onDocument = model && current.x >= 0 && current.y >= 0 && current.x < model->width() &&
                                current.y < model->height();
        const bool counts =
            onDocument && (iMode != MODE_NEW || !s || s->empty() || (s->getColorAtPoint(current) >> 24) == 0);
        auto layer = counts && model->layerManager() ? model->layerManager()->currentLayer() : nullptr;
        if (!counts) {
            clearSelection(true);
        } else if (layer) {
            auto source = layer->lockBigBitmapData();
            std::shared_ptr<BitmapData> work = model->layerManager()->workingBitmapData();
            if (source && (!work || work->width() != source->width() || work->height() != source->height()))
                work = std::make_shared<BitmapData>(source->width(), source->height(), true, 0x00000000);
            Region region = selectRegion(source, work, static_cast<int>(current.x), static_cast<int>(current.y));
            layer->unlockBigBitmapData(false);
            if (region.mask) {
                drawToSelection(std::make_shared<aeris::Bitmap>(region.mask), region.bounds);
                region.mask->dispose();
            }
        }
    }
    QKSelectionTool::doEndPointTracking(view, start, current, previous, msg);
}

}  // namespace editor
