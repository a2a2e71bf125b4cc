#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/processor/QKImageProcessor.h"

namespace editor::processor {

// Black and white and invert, applied without a panel ("basicColorProcessor" with the
// argument "blackNWhite" or "invert"); alpha never changes. Registered as
// "qkbasiccolorprocessor". Each operation is undone under its own name.
class QKBasicColorProcessor : public QKImageProcessor {
public:
    static constexpr const char* OPERATION_BLACK_AND_WHITE = "blackNWhite";
    static constexpr const char* OPERATION_INVERT = "invert";

    QKBasicColorProcessor();

    // The invert tables: each colour channel c becomes 255 - c.
    void postCreate() override;
    // args[0] names the operation; any other name writes nothing and answers false.
    bool process(app::QKModel& model, const std::shared_ptr<aeris::BitmapData>& source,
                 const std::shared_ptr<aeris::BitmapData>& destination,
                 const std::optional<aeris::Rectangle>& rect = std::nullopt,
                 const std::vector<aeris::Value>& args = {}) override;
    // The localised name of the last operation processed.
    std::string getUndoTitle() override;

    // Each of red, green and blue becomes 0.299 R + 0.587 G + 0.114 B.
    static const std::vector<double>& blackAndWhiteMatrix();

    std::string className() const override { return "QKBasicColorProcessor"; }

private:
    void fillInvertTables();

    std::vector<std::uint32_t> iInvertRArray;
    std::vector<std::uint32_t> iInvertGArray;
    std::vector<std::uint32_t> iInvertBArray;
    std::string iLastOperation;
};

}  // namespace editor::processor
