/*
 * Applies a per-pixel lighten or darken to a rectangle of the source and writes it at the same
 * place in the destination. process gets its amount through dodgeBurnAmount, cuts the area to both
 * bitmaps, then works in integer arithmetic on channels held at or below alpha.
 */
#include "editor/processor/QKDodgeBurnProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "aeris/display/BitmapData.h"
#include "neb/resource/NEBLocale.h"

namespace editor::processor {

namespace {

// Reads the amount from the first argument. Text is taken up to where the number ends, so "0.5x"
// gives 0.5, and text with no leading number gives NAN.
double dodgeBurnAmount(const std::vector<aeris::Value>& args) {
    if (args.empty()) return NAN;
    if (args[0].isNumber()) return args[0].asNumber();
    if (!args[0].isString()) return NAN;
    const std::string text = args[0].asString();
    char* end = nullptr;
    const double k = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? NAN : k;
}

}  // namespace

bool QKDodgeBurnProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>& source,
                                   const std::shared_ptr<aeris::BitmapData>& destination,
                                   const std::optional<aeris::Rectangle>& rect, const std::vector<aeris::Value>& args) {
    const double k = std::clamp(dodgeBurnAmount(args), -1.0, 1.0);
    if (!source || !destination || std::isnan(k)) return false;
    const aeris::Rectangle area = (rect ? *rect : source->rect()).intersection(source->rect());
    const int x0 = int(area.x), y0 = int(area.y), w = int(area.width), h = int(area.height);
    // An area wholly outside the source counts as success with nothing written.
    if (w <= 0 || h <= 0) return true;
    // Destination pixels at the same place as the source's; those beyond it are left out.
    const int wOut = std::min(w, destination->width() - x0), hOut = std::min(h, destination->height() - y0);
    // The strength in 1/65536 steps, so 0.5 becomes 32768.
    const auto scale = std::uint32_t(std::lround(std::fabs(k) * 65536));
    for (int y = 0; y < hOut; ++y) {
        const std::uint32_t* in = source->row(y0 + y) + x0;
        std::uint32_t* out = destination->row(y0 + y) + x0;
        for (int x = 0; x < wOut; ++x) {
            const std::uint32_t p = in[x], a = p >> 24;
            std::uint32_t q = p & 0xFF000000u;
            for (int s : {16, 8, 0}) {
                // Channels above alpha are cut down to it; otherwise a - c below would wrap round
                // as unsigned.
                const std::uint32_t c = std::min((p >> s) & 0xFF, a);
                // Adding 32768 rounds to nearest. With a = 255 and c = 100, k = 0.5 adds 78 and
                // gives 178, while k = -0.5 takes 50 away and gives 50.
                const std::uint32_t d = k > 0 ? c + (((a - c) * scale + 32768) >> 16) : c - ((c * scale + 32768) >> 16);
                q |= std::min(d, a) << s;
            }
            out[x] = q;
        }
    }
    destination->markChanged(aeris::Rectangle(x0, y0, wOut, hOut));
    return true;
}

std::string QKDodgeBurnProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKDodgeBurnProcessor/Title=Dodge and Burn");
}

}  // namespace editor::processor
