#pragma once

#include "media/publish/QKPublishTargetObject.h"

namespace media::publish {

// Hands each converted JPEG to the print sheet; a sheet that cannot open is an error.
class QKPublishPrinterTargetObject : public QKPublishTargetObject {
public:
    static constexpr const char* PROBLEM_PRINTING =
        "$$$/QKPublishPrinterTargetObject/There was a problem printing the document=There was a problem printing the "
        "document";

    void doPublishing(int index, const aeris::Value& data) override;
    std::string className() const override { return "QKPublishPrinterTargetObject"; }
};

}  // namespace media::publish
