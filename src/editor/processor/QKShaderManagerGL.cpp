// The GL filter of a shader: sizes, sampling and the extra source textures.
#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Matrix.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "utils/QKDebugOutput.h"

namespace editor::processor {

namespace {

using extension::QKGL;
using BitmapDataPtr = std::shared_ptr<aeris::BitmapData>;

// Side of the square bitmap that image sources are drawn into; a larger image is cut off at its
// edges.
constexpr int kImageSourceSide = 512;
constexpr int kBlurQualityHigh = 3;

void glLog(const std::string& text) { utils::QKDebugOutput::debugStr(text); }

// An image resource drawn unscaled into a white 512 x 512 bitmap; null when the id names
// no image (the slot then stays empty).
BitmapDataPtr imageBitmap(const std::string& id) {
    // Either the image or its display object can be null, and both cases end in the same log line
    // and a null result.
    auto image = neb::NEBImageResource::loadImage(id);
    auto object = image ? image->get_displayObject() : nullptr;
    if (!object) {
        glLog("shader source image missing: " + id);
        return nullptr;
    }
    // The opaque white ground is what remains where the image is smaller than the bitmap or
    // transparent.
    auto bitmap = std::make_shared<aeris::BitmapData>(kImageSourceSide, kImageSourceSide, true, 0xFFFFFFFF);
    bitmap->draw(object);
    return bitmap;
}

}  // namespace

// Example with margin 20: a 3000 x 1000 bitmap is big, so the limit is 2048 - 40 = 2008, the
// filter is 2008 x 1000 and the texture 2048 x 1000. A 2048 x 1000 bitmap is not big and keeps its
// size, whatever the margin.
QKShaderManager::FilterSize QKShaderManager::filterSizeFor(int width, int height, int margin) {
    FilterSize s{};
    s.big = width > kMaxFilterSide || height > kMaxFilterSide;
    const int limit = kMaxFilterSide - (s.big ? 2 * margin : 0);
    s.width = std::min(width, limit);
    s.height = std::min(height, limit);
    s.textureWidth = std::min(width, kMaxFilterSide);
    s.textureHeight = std::min(height, kMaxFilterSide);
    return s;
}

// A fixed amount other than 0 wins and is halved for a big bitmap. Otherwise the radius is the
// percentage of the mean side, capped at 128: 0.05 on 1000 x 600 gives 40, while on 4000 x 3000 it
// gives 175 and is cut to 128.
double QKShaderManager::blurRadiusFor(const QKShaderRecord& record, int width, int height, double* scale) {
    const bool big = width > kMaxFilterSide || height > kMaxFilterSide;
    const double s = big ? 0.5 : 1.0;
    if (scale) *scale = s;
    const double amount = record.blurAmount.value_or(0);
    if (amount != 0) return amount * s;
    return std::min(record.blurPercentAmount.value_or(0) * (width + height) / 2, kMaxPercentBlur);
}

// Creates the filter first and then fills its texture slots: 0 with the image, 1 and 2 with the
// record's extra sources. An engine context must have been created by the caller. Without a record
// or bitmap it returns before the engine is touched.
bool QKShaderManager::createShaderFilter(const std::string& name, const BitmapDataPtr& bitmap, int margin) {
    auto record = getShaderObjectForName(name);
    if (!record || !bitmap) return false;
    auto facade = extension::QKExtensionWrapper::get_instance();
    const std::string vertex = getShaderSourceForName("genericVertexShader");
    // Both filters fall back to nearest when the header names no mode handled here. The
    // minification mode serves slots 1 and 2; slot 0 uses nearest in either branch below.
    int mag = QKGL::kECGLMagnificationNearest;
    if (record->samplingMode == "linear") mag = QKGL::kECGLMagnificationLinear;
    int min = QKGL::kECGLMinificationNearest;
    if (record->minSamplingMode == "mipmap")
        min = QKGL::kECGLMinificationLinearMipmapLinear;
    else if (record->minSamplingMode == "linear")
        min = QKGL::kECGLMinificationLinear;

    const int width = bitmap->width(), height = bitmap->height();
    // The sizes follow the whole bitmap, not a tile, so a big image gets a filter as large as the
    // limit allows.
    const FilterSize size = filterSizeFor(width, height, margin);
    // A previous filter's source bitmaps go now rather than with their last reference.
    for (auto* slot : {&record->source1Object, &record->source2Object})
        if (*slot) {
            (*slot)->dispose();
            slot->reset();
        }
    // On failure the old source bitmaps are already gone and no new ones are made, so the record's
    // slots stay empty.
    const int created = facade->createFilterEx(size.width, size.height, vertex, record->fragmentSource);
    if (created != QKGL::kECGLResultSuccess) {
        const std::string info = facade->getShaderInfoLog();
        glLog("createFilter(): " + std::to_string(created) + (info.empty() ? std::string("\n") : ": " + info));
        return false;
    }
    // A big image doesn't fit into one texture, so the slot is only reserved here.
    // QKShaderProcessor::processTile loads it piece by piece.
    if (size.big) {
        const int r = facade->prepareTextureEmpty(0, std::uint32_t(size.textureWidth),
                                                  std::uint32_t(size.textureHeight), QKGL::kECGLMinificationNearest,
                                                  mag);
        // A texture error is logged but doesn't change the result: true means that the filter
        // exists.
        if (r != QKGL::kECGLResultSuccess) glLog("prepareTextureEmpty(): " + std::to_string(r));
    } else {
        const int r = facade->prepareTextureFromBitmapData(0, bitmap, QKGL::kECGLMinificationNearest, mag);
        if (r != QKGL::kECGLResultSuccess) glLog("prepareTextureFromBitmapData(): " + std::to_string(r));
    }

    if (record->source1 != "none") {
        int source1Min = min;
        if (record->source1 == "noise") {
            const auto& r = *record;
            // Sizes below 1 are raised to 1, so the noise bitmap has at least one pixel.
            record->source1Object = QKImageProcessorManager::createNoiseBitmapData(
                std::max(int(r.noiseWidth.value_or(1)), 1), std::max(int(r.noiseHeight.value_or(1)), 1),
                r.noiseBaseX.value_or(0), r.noiseBaseY.value_or(0), int(r.noiseOctaves.value_or(1)));
        } else if (record->source1 == "blur") {
            double scale = 1;
            const double radius = blurRadiusFor(*record, width, height, &scale);
            if (scale == 1) {
                // The blur below writes into its own source, so it needs a copy; otherwise the
                // caller's image would be blurred.
                record->source1Object = bitmap->clone();
            } else {
                // Rounds half up, so a width of 2049 gives 1025 and the last odd column keeps a
                // place.
                auto half = std::make_shared<aeris::BitmapData>(int(std::floor(width * 0.5 + 0.5)),
                                                                int(std::floor(height * 0.5 + 0.5)), true, 0xFFFFFFFF);
                half->draw(bitmap, aeris::Matrix(0.5, 0, 0, 0.5, 0, 0));
                record->source1Object = half;
            }
            auto& s = *record->source1Object;
            s.applyFilter(record->source1Object, s.rect(), aeris::Point(0, 0),
                          aeris::BlurFilter(radius + 1, radius + 1, kBlurQualityHigh));
            // The blurred source is sampled with nearest when reduced, whatever the header asks
            // for.
            source1Min = QKGL::kECGLMinificationNearest;
        } else {
            record->source1Object = imageBitmap(record->source1);
        }
        // An image source that wasn't found leaves slot 1 unset, and the filter is still kept.
        if (record->source1Object) {
            const int r = facade->prepareTextureFromBitmapData(1, record->source1Object, source1Min, mag);
            if (r != QKGL::kECGLResultSuccess) glLog("error defining texture:" + std::to_string(r));
        }
    }
    if (record->source2 != "none") {
        record->source2Object = imageBitmap(record->source2);
        if (record->source2Object) facade->prepareTextureFromBitmapData(2, record->source2Object, min, mag);
    }
    return true;
}

// The name serves to find the record whose bitmaps are released. The engine call takes no name and
// removes its current filter, so pass the shader that was created last.
bool QKShaderManager::destroyShaderFilter(const std::string& name) {
    auto record = getShaderObjectForName(name);
    if (!record) return false;
    extension::QKExtensionWrapper::get_instance()->destroyFilter();
    // The bitmaps go after the filter that reads from them.
    for (auto* slot : {&record->source1Object, &record->source2Object})
        if (*slot) {
            (*slot)->dispose();
            slot->reset();
        }
    return true;
}

}  // namespace editor::processor
