#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aeris {

// How a display object or a drawn source combines with what lies beneath it.
//
// Pixels are premultiplied; with s, d the source and destination channels and sa, da their
// alphas (all as fractions of 255), and S = s/sa, D = d/da the straight colours:
//   normal, layer:   o = s + d·(1 − sa)                         a = sa + da·(1 − sa)
//   the separable modes below:
//                    o = s·(1 − da) + d·(1 − sa) + sa·da·B(D, S)  a = sa + da − sa·da
//     multiply B = S·D            screen   B = S + D − S·D
//     lighten  B = max(S, D)      darken   B = min(S, D)
//     difference B = |D − S|      add      B = min(1, S + D)      subtract B = max(0, D − S)
//     overlay  B = hardlight with S and D swapped (the background decides)
//     hardlight B = 2·S·D when S ≤ ½, else 1 − 2·(1 − S)·(1 − D)
//   invert:          o = d·(1 − sa) + sa·(da − d)                  a = da
//   alpha:           o = d·sa                                      a = da·sa
//   erase:           o = d·(1 − sa)                                a = da·(1 − sa)
// Over opaque pixels the separable modes reduce to the plain channel formulas
// (add = min(255, d + s), subtract = max(0, d − s), difference = |d − s|, ...); over a
// transparent background every mode but alpha and erase shows the source unchanged, and a
// transparent source leaves the background untouched. Results round to nearest and colour
// never exceeds alpha. "layer" makes the object an isolated group (the renderer's part);
// "alpha" and "erase" act on the nearest enclosing group.
class BlendMode {
public:
    static constexpr const char* NORMAL = "normal";
    static constexpr const char* LAYER = "layer";
    static constexpr const char* MULTIPLY = "multiply";
    static constexpr const char* SCREEN = "screen";
    static constexpr const char* LIGHTEN = "lighten";
    static constexpr const char* DARKEN = "darken";
    static constexpr const char* DIFFERENCE = "difference";
    static constexpr const char* ADD = "add";
    static constexpr const char* SUBTRACT = "subtract";
    static constexpr const char* INVERT = "invert";
    static constexpr const char* ALPHA = "alpha";
    static constexpr const char* ERASE = "erase";
    static constexpr const char* OVERLAY = "overlay";
    static constexpr const char* HARDLIGHT = "hardlight";

    enum class Kind {
        Normal,
        Layer,
        Multiply,
        Screen,
        Lighten,
        Darken,
        Difference,
        Add,
        Subtract,
        Invert,
        Alpha,
        Erase,
        Overlay,
        Hardlight
    };

    // Unknown names give nothing.
    static std::optional<Kind> parse(std::string_view name);
    static const char* name(Kind kind);

    // One source pixel over one destination pixel, both premultiplied 0xAARRGGBB.
    static uint32_t blend(Kind kind, uint32_t src, uint32_t dst);
    // dst[i] = blend(kind, src[i], dst[i]) for every i, the same answers worked in integers
    // and, over runs of opaque pixels, in vectorised byte arithmetic (256-bit while
    // WideVectors is on, else 128-bit: the same pixels). src and dst do not overlap.
    static void blendSpan(Kind kind, const uint32_t* src, uint32_t* dst, size_t count);
    // The same with each source pixel first scaled by fade/255 (every channel, rounded to
    // nearest), as an alpha-only colour transform draws a layer's opacity.
    static void blendSpan(Kind kind, const uint32_t* src, uint32_t* dst, size_t count, uint32_t fade);

    // A row of each of a stack of layers blended onto dst bottom first, each as blendSpan
    // blends it, every row `count` pixels. A run of 64 pixels that a layer hides (opaque,
    // normal, at full opacity) is blended from that layer up: the rows below are not read
    // there. `from` is the caller's scratch, kept between rows.
    struct RowLayer {
        const uint32_t* src;
        Kind kind;
        uint32_t fade;  // 0..255
    };
    static bool hides(Kind kind, uint32_t fade) { return fade >= 255 && (kind == Kind::Normal || kind == Kind::Layer); }
    static void blendRows(const std::vector<RowLayer>& layers, uint32_t* dst, size_t count, std::vector<int>& from);
};

}  // namespace aeris
