/*
 * Draws textured or coloured quads and animates them into view. The model-view-projection matrix
 * and colour transform kept on the sprite feed doRender, which picks a program, binds it, writes
 * its constants, draws the quad and gives the program back. A plain opaque texture draw is first
 * tested for exact pixel alignment, which allows a nearest-texel program and sometimes no
 * blending. Constants pass through one scratch vector shared by all sprites, so it is refilled
 * before each upload. The transition sprite adds a clock-driven doUpdate that changes alpha or
 * rotation through setters until the end value is reached.
 */
#include "neb/gpustage/NEBSprite3D.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/MainLoop.h"
#include "aeris/gpu/Context3D.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NullReference.h"
#include "neb/gpustage/NEBContext3D.h"
#include "neb/gpustage/NEBRenderHelper3D.h"
#include "neb/gpustage/NEBShader3D.h"
#include "neb/gpustage/NEBTexture.h"

namespace neb {

namespace {

// A projected corner; w stays beside the pixel position because the caller has to compare depths
// as well.
struct TargetPoint {
    double x, y, w;
};

// A corner of the unit quad in target pixels (w is the clip w, before the divide).
TargetPoint targetPoint(const aeris::Matrix3D& m, double x, double y, int width, int height) {
    // The quad lies at z 0. Clip -1..1 maps to 0..width, so on an 800 pixel target a divided x of
    // 0 gives 400. Y is not flipped: the caller only tests for whole positions and absolute
    // distances, which a flip on a whole-pixel height leaves unchanged.
    aeris::Vector3D c = m.transformVector(aeris::Vector3D(x, y, 0));
    return {(c.x / c.w + 1) / 2 * width, (c.y / c.w + 1) / 2 * height, c.w};
}

// Within what a pixel position can be off by and still sample the same texel.
constexpr double kPixelTolerance = 1.0 / 1024;

// A NaN on either side compares false, so a corner that could not be projected counts as not near.
bool near(double a, double b) { return std::abs(a - b) < kPixelTolerance; }
bool whole(double v) { return near(v, std::round(v)); }

}  // namespace

// One texel per pixel, axis-aligned on whole pixels and texels, at one depth: each pixel
// centre samples a texel centre, where linear filtering weighs that texel alone. The
// matrix then comes back divided by that depth (w 1 everywhere: the same pixels, and the
// form a software renderer copies rectangles by).
std::optional<aeris::Matrix3D> NEBSprite3D::pixelExactMatrix(int targetWidth, int targetHeight) const {
    // The checks run from cheap to specific: one positive depth, then position and scale, and only
    // then is a matrix built. An empty result means the caller keeps its own matrix and linear
    // filtering.
    const aeris::Matrix3D& m = iModelViewProjectionMatrix;
    const TargetPoint p00 = targetPoint(m, 0, 0, targetWidth, targetHeight),
                      p10 = targetPoint(m, 1, 0, targetWidth, targetHeight),
                      p01 = targetPoint(m, 0, 1, targetWidth, targetHeight),
                      p11 = targetPoint(m, 1, 1, targetWidth, targetHeight);
    const double w = p00.w;
    // Written as !(w > 0) so that NaN is refused along with zero and negative depths. The
    // tolerance is relative to w, so it means the same for near and far quads.
    if (!(w > 0) || std::abs(p10.w - w) > 1e-9 * w || std::abs(p01.w - w) > 1e-9 * w ||
        std::abs(p11.w - w) > 1e-9 * w)
        return std::nullopt;
    // Texels covered by the texture rectangle: a width of 0.78125 on a 128 texel texture is 100
    // texels, so the quad must be 100 pixels wide to pass.
    const double texelsAcross = iUVTransorm.width * iTexture->get_textureWidth(),
                 texelsDown = iUVTransorm.height * iTexture->get_textureHeight();
    // With equal depth the mapping is affine, so three corners fix the fourth. Absolute sizes let
    // mirrored quads through, since a mirrored copy still meets texel centres. The rectangle's
    // corner must also fall on a whole texel, or each sample would sit between two.
    if (!whole(p00.x) || !whole(p00.y) || !near(p10.y, p00.y) || !near(p01.x, p00.x) ||
        !near(std::abs(p10.x - p00.x), std::abs(texelsAcross)) || !near(std::abs(p01.y - p00.y), std::abs(texelsDown)) ||
        !whole(iUVTransorm.x * iTexture->get_textureWidth()) || !whole(iUVTransorm.y * iTexture->get_textureHeight()))
        return std::nullopt;
    std::vector<double> raw = m.rawData();
    // Four values per column, with w in the fourth. Dividing x, y and z by the common w keeps the
    // projected position, and the w row becomes 0, 0, 0, 1. The third column's w entry can be
    // dropped because the quad has z 0.
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 3; ++row) raw[std::size_t(column * 4 + row)] /= w;
        raw[std::size_t(column * 4 + 3)] = column == 3 ? 1 : 0;
    }
    return aeris::Matrix3D(raw);
}

// Texels the quad samples all within the texture's opaque content.
bool NEBSprite3D::samplesOpaqueContent() const {
    // Mirrored or empty rectangles are refused, so the bounds below can take x0 and y0 as the
    // lower ends.
    if (!iTexture->opaqueContent() || iUVTransorm.width <= 0 || iUVTransorm.height <= 0) return false;
    const double x0 = iUVTransorm.x * iTexture->get_textureWidth(), y0 = iUVTransorm.y * iTexture->get_textureHeight();
    const double x1 = x0 + iUVTransorm.width * iTexture->get_textureWidth(),
                 y1 = y0 + iUVTransorm.height * iTexture->get_textureHeight();
    // The limit is the image content, not the texture: for a 100 texel wide image in a 128 texel
    // texture, a rectangle ending at 100 passes and one ending at 128 fails, because it reaches
    // the transparent padding.
    return x0 > -kPixelTolerance && y0 > -kPixelTolerance && x1 < iTexture->get_bitmapDataWidth() + kPixelTolerance &&
           y1 < iTexture->get_bitmapDataHeight() + kPixelTolerance;
}

NEBSprite3D::NEBSprite3D(const std::shared_ptr<NEBTexture>& texture) { setTexture(texture); }

void NEBSprite3D::setBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap, bool autoRelease) {
    // The new texture starts with no references and setTexture takes the first, so the sprite's
    // release disposes it unless someone else has retained it.
    if (bitmap) setTexture(NEBTexture::createTextureFromBitmapData(bitmap, autoRelease));
}

// Final for the sprite: nothing in this class clears iReleased, and doRender returns early once it
// is set.
void NEBSprite3D::release() {
    releaseTexture();
    iColor.reset();
    iReleased = true;
    markChanged();
    releaseChildren();
    removeFromParent();
}

// The size taken is the padded power-of-two size, not the image's: a 100 x 50 image makes the
// sprite 128 x 64, which shows the image at its own scale under the default rectangle. The
// rectangle and the custom program are left as they were.
void NEBSprite3D::setTexture(const std::shared_ptr<NEBTexture>& texture) {
    releaseTexture();
    iColor.reset();
    markChanged();
    if (!texture) return;
    iTexture = texture;
    iWidth = texture->get_textureWidth();
    iHeight = texture->get_textureHeight();
    texture->retain();
}

void NEBSprite3D::setAnimatedProperty(const std::string& name, double value) {
    if (name == "uvTransformX") {
        set_uvTransformX(value);
    } else if (name == "uvTransformY") {
        set_uvTransformY(value);
    } else {
        // Names not handled here go to the base class.
        NEBDisplayObject3D::setAnimatedProperty(name, value);
    }
}

void NEBSprite3D::setColorAsUint(uint32_t color) { setColor(NEBColor::fromUint(color)); }

// The texture goes first, which keeps texture and colour exclusive. The sprite's size is not
// touched, so it must come from an earlier texture or from the owner.
void NEBSprite3D::setColor(const NEBColor& color) {
    releaseTexture();
    iColor = color;
    markChanged();
}

void NEBSprite3D::releaseTexture() {
    if (!iTexture) return;
    // The local pointer keeps the texture alive through release(), while the sprite already counts
    // as having none if that call disposes it.
    auto texture = std::move(iTexture);
    iTexture.reset();
    texture->release();
    markChanged();
}

void NEBSprite3D::updateColor() {
    iNeedUpdateColor = false;
    double a = getGlobalAlpha();
    // Colour is premultiplied, so fading scales red, green and blue along with alpha: at a global
    // alpha of 0.5 all four multipliers are 0.5.
    iColorTransform.redMultiplier = iColorTransform.greenMultiplier = iColorTransform.blueMultiplier =
        iColorTransform.alphaMultiplier = a;
}

// Disposes the texture whatever its reference count, since the platform texture went with the
// context. Sprites sharing it may each do this, as a second dispose finds nothing left to free. A
// colour is kept, so a coloured sprite can go on drawing.
void NEBSprite3D::doHandleContextLost() {
    markChanged();
    if (iTexture) {
        iTexture->dispose();
        iTexture.reset();
    }
    if (iCustomProgram) {
        iCustomProgram->release();
        iCustomProgram.reset();
    }
}

// A custom program wins over the defaults. The result is null with neither texture nor colour, or
// when the registry has no entry, and doRender turns that into an error.
std::shared_ptr<NEBProgram3D> NEBSprite3D::getProgram() const {
    if (iCustomProgram) return iCustomProgram;
    if (iTexture) return NEBProgram3D::getProgram(NEBProgram3D::DEFAULT_TEXTURE);
    if (iColor) return NEBProgram3D::getProgram(NEBProgram3D::DEFAULT_COLOR);
    return nullptr;
}

void NEBSprite3D::doRender(NEBRenderHelper3D& helper) {
    if (iReleased || (!iTexture && !iColor)) return;
    const std::shared_ptr<NEBContext3D>& context = helper.get_context();
    if (!context) throwNullReference("context");
    std::shared_ptr<NEBProgram3D> program = getProgram();
    if (!program) throwNullReference("program");
    // The default's offset is 0 here and its multipliers are 1 when opaque: the same pixels
    // without the per-pixel arithmetic.
    const bool plain = iTexture && !iCustomProgram && iColorTransform.redMultiplier == 1 &&
                       iColorTransform.greenMultiplier == 1 && iColorTransform.blueMultiplier == 1 &&
                       iColorTransform.alphaMultiplier == 1;
    bool opaque = false;
    std::optional<aeris::Matrix3D> exact;
    if (plain) {
        const auto& platform = context->get_context();
        // Without a platform context the target size is unknown, so exact stays empty and the
        // linear path is used.
        if (platform) exact = pixelExactMatrix(platform->targetWidth(), platform->targetHeight());
        const bool nearest = bool(exact);
        // Blending may be skipped only with exact placement, where no sample mixes in a
        // neighbouring transparent texel.
        opaque = nearest && samplesOpaqueContent();
        // Falls back step by step: nearest, then texture-only, then the default program already
        // chosen, so the two faster programs need not be registered.
        auto textureOnly = nearest ? NEBProgram3D::getProgram(NEBProgram3D::TEXTURE_NEAREST) : nullptr;
        if (!textureOnly) textureOnly = NEBProgram3D::getProgram(NEBProgram3D::TEXTURE_ONLY);
        if (textureOnly) program = textureOnly;
    }
    std::vector<double>& p = cProgramParameter;
    // Must come before the constants and the texture, because the program's forwarding calls need
    // this binding.
    context->useProgram(program);
    if (!iTexture) {
        program->setConstantsFromMatrix("vertex", 0, iModelViewProjectionMatrix, true);
        // Blending expects premultiplied colour: the colour's own alpha too.
        p[0] = iColor->red * iColor->alpha * iColorTransform.redMultiplier;
        p[1] = iColor->green * iColor->alpha * iColorTransform.greenMultiplier;
        p[2] = iColor->blue * iColor->alpha * iColorTransform.blueMultiplier;
        p[3] = iColor->alpha * iColorTransform.alphaMultiplier;
        program->setConstantsFromVector("fragment", 0, p);
    } else {
        program->setTexture(iTexture, 0);
        // The exact matrix gives the same picture as the original, so it is used even if the
        // nearest program was not registered.
        program->setConstantsFromMatrix("vertex", 0, exact ? *exact : iModelViewProjectionMatrix, true);
        p[0] = iUVTransorm.x;
        p[1] = iUVTransorm.y;
        p[2] = iUVTransorm.width;
        p[3] = iUVTransorm.height;
        program->setConstantsFromVector("vertex", 4, p);
        p[0] = iColorTransform.redMultiplier;
        p[1] = iColorTransform.greenMultiplier;
        p[2] = iColorTransform.blueMultiplier;
        p[3] = iColorTransform.alphaMultiplier;
        context->setConstantsFromVector("fragment", 1, p);
        // A custom program may use fragment register 4 for its own constants, so it is cleared
        // only for the built-in ones.
        if (!iCustomProgram) {
            std::fill(p.begin(), p.end(), 0.0);
            context->setConstantsFromVector("fragment", 4, p);
        }
    }
    // Over an opaque source the blend keeps the source: skipping it saves the target's read.
    context->setBlendFactors("one", opaque ? "zero" : "oneMinusSourceAlpha");
    context->drawUniformQuad();
    context->relinquishProgram(program);
}

// --- NEBTransitionSprite3D

NEBTransitionSprite3D::NEBTransitionSprite3D(const std::shared_ptr<NEBTexture>& texture) : NEBSprite3D(texture) {}

// A running transition moves by its setters each update, which keeps its canvas drawing
// until the end; "none" changes nothing and needs no frame.
void NEBTransitionSprite3D::startTransition() {
    // Each mode is put in its starting pose here, so the first frame does not show the finished
    // sprite. Flip and fall-in overwrite the pivot, and it is not restored at the end.
    iRunning = true;
    markChanged();
    iStartTime = aeris::MainLoop::instance()->getTimer();
    if (iTransitionMode == TRANSITION_MODE_ALPHA) {
        set_alpha(0);
    } else if (iTransitionMode == TRANSITION_MODE_FLIP) {
        set_pivotY(get_height() / 2);
        set_rotationX(90);
    } else if (iTransitionMode == TRANSITION_MODE_FALL_IN) {
        set_pivotY(0);
        set_rotationX(-90);
    }
}

// The start time is kept, so time spent stopped counts as progress: with a duration of 200 ms,
// resuming 300 ms after the start finishes at the next update.
void NEBTransitionSprite3D::continueTransition() {
    iRunning = true;
    markChanged();
}

// Sends the message even if no transition was running. The local copy keeps it alive while it is
// sent, should a receiver replace iMsg.
void NEBTransitionSprite3D::stopTransition() {
    iRunning = false;
    if (iMsg) {
        auto msg = iMsg;
        msg->set_state(STATE_DID_CHANGE);
        msg->send();
    }
}

void NEBTransitionSprite3D::doUpdate(double) {
    if (!iRunning) return;
    // Progress comes from the runtime clock, not the elapsed argument, so uneven updates do not
    // change the total time. At 50 of 200 ms progress is 0.25: alpha 0.25, flip 67.5 degrees,
    // fall-in -67.5.
    int t = aeris::MainLoop::instance()->getTimer() - iStartTime;
    int d = iDuration;
    // Linear progress; a zero duration is already complete.
    double progress = d > 0 ? double(t) / d : 1.0;
    if (iTransitionMode == TRANSITION_MODE_ALPHA) {
        if (iAlpha >= 1) return;
        // Late updates overshoot (260 of 200 ms is 1.3). The clamp lands on exactly 1, which the
        // equality test that ends the transition relies on; the rotation modes clamp to 0
        // likewise.
        set_alpha(std::min(progress, 1.0));
        if (iAlpha == 1) stopTransition();
    } else if (iTransitionMode == TRANSITION_MODE_FLIP) {
        if (iRotation.x <= 0) return;
        set_rotationX(std::max(90 - 90 * progress, 0.0));
        if (iRotation.x == 0) stopTransition();
    } else if (iTransitionMode == TRANSITION_MODE_FALL_IN) {
        if (iRotation.x >= 0) return;
        set_rotationX(std::min(90 * progress - 90, 0.0));
        if (iRotation.x == 0) stopTransition();
    }
}

// Starts at b and changes by c over d: t 50, d 200, b 10, c 40 gives 20. d must not be 0.
double NEBTransitionSprite3D::linearTween(int t, int d, double b, double c) { return c * t / d + b; }

// Fast at first, then slowing. At t = d it has covered 1 - 2^-10 of c, about 0.999, so a caller
// needing the exact end value must set it.
double NEBTransitionSprite3D::exponentionalOutTween(int t, int d, double b, double c) {
    return c * (1 - std::pow(2, -10.0 * t / d)) + b;
}

}  // namespace neb
