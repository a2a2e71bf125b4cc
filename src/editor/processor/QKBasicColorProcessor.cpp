/*
 * Turns pixels grey or inverts them directly from a source bitmap into a destination, with no
 * panel and no settings beyond the operation's name. The name arrives as the first argument, picks
 * a colour matrix filter or the pixel inverter, and is then remembered so that the undo title can
 * follow it.
 */
#include "editor/processor/QKBasicColorProcessor.h"

#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "editor/processor/QKProcessorPixels.h"
#include "neb/resource/NEBLocale.h"

namespace editor::processor {

QKBasicColorProcessor::QKBasicColorProcessor() { fillInvertTables(); }

void QKBasicColorProcessor::postCreate() {
    QKImageProcessor::postCreate();
    fillInvertTables();
}

void QKBasicColorProcessor::fillInvertTables() {
    // Filling runs in the constructor and again in postCreate, so without the clearing each table
    // would grow to 512 entries.
    iInvertRArray.clear();
    iInvertGArray.clear();
    iInvertBArray.clear();
    for (std::uint32_t k = 0; k < 256; ++k) {
        iInvertRArray.push_back((255 - k) * 65536);
        iInvertGArray.push_back((255 - k) * 256);
        iInvertBArray.push_back(255 - k);
    }
}

const std::vector<double>& QKBasicColorProcessor::blackAndWhiteMatrix() {
    // Each row yields one output channel and its fifth number is an offset. The weights add up to
    // 1, so white stays 255, while pure red becomes about 76 in all three colours.
    static const std::vector<double> matrix = {0.299, 0.587, 0.114, 0, 0,  //
                                               0.299, 0.587, 0.114, 0, 0,  //
                                               0.299, 0.587, 0.114, 0, 0,  //
                                               0,     0,     0,     1, 0};
    return matrix;
}

bool QKBasicColorProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>& source,
                                    const std::shared_ptr<aeris::BitmapData>& destination,
                                    const std::optional<aeris::Rectangle>& rect, const std::vector<aeris::Value>& args) {
    if (!source || !destination || args.empty() || !args[0].isString()) return false;
    const aeris::Rectangle area = rect ? *rect : source->rect();
    // The area's own corner is the target point, so the result lands at the coordinates it was
    // read from.
    const aeris::Point at(area.x, area.y);
    const std::string operation = args[0].asString();
    if (operation == OPERATION_BLACK_AND_WHITE) {
        destination->applyFilter(source, area, at, aeris::ColorMatrixFilter(blackAndWhiteMatrix()));
    } else if (operation == OPERATION_INVERT) {
        // The palette map of the invert tables, with a short path for opaque runs.
        QKProcessorPixels::invert(source, area, destination, at);
    } else {
        return false;
    }
    // Reached only after a known operation, so a rejected name leaves the previous undo title in
    // place.
    iLastOperation = operation;
    return true;
}

std::string QKBasicColorProcessor::getUndoTitle() {
    if (iLastOperation == OPERATION_INVERT) return neb::NEBLocale::getStringForKey("$$$/QKModel/Invert=Invert");
    return neb::NEBLocale::getStringForKey("$$$/QKModel/Black & White=Black & White");
}

}  // namespace editor::processor
