#pragma once

#include <string>
#include <vector>

#include "editor/processor/QKImageProcessor.h"

namespace editor::processor {

// Dodge and burn without a panel (registered as "qkdodgeburnprocessor"): args[0] is the
// amount k in −1 … 1, as a number or its text. Per colour channel c of a pixel of alpha a
// (fractions): k > 0 dodges, c + (a − c)·k; k < 0 burns, c·(1 + k); alpha stays. An
// amount that is missing or not a number writes nothing and answers false.
class QKDodgeBurnProcessor : public QKImageProcessor {
public:
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    std::string getUndoTitle() override;

    std::string className() const override { return "QKDodgeBurnProcessor"; }
};

}  // namespace editor::processor
