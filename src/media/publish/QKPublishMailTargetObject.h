#pragma once

#include <string>
#include <vector>

#include "media/publish/QKPublishTargetObject.h"

namespace media::publish {

// Stores each converted project as an attachment of the "email" context and, after the
// last, sends one mail with every attachment. An attachment that cannot be stored or a
// mail that cannot go releases what was stored and ends the run with an error.
class QKPublishMailTargetObject : public QKPublishTargetObject {
public:
    static constexpr const char* PROBLEM_SHARING =
        "$$$/QKPublishMailTargetObject/There was a problem sharing the file=There was a problem sharing the file";

    void doPublishing(int index, const aeris::Value& data) override;
    void continuePublishing();
    void disposeTempFiles();
    static void disposeData(const aeris::Value& data);
    const std::vector<std::string>& paths() const { return iPaths; }
    std::string className() const override { return "QKPublishMailTargetObject"; }

private:
    int iIndex = 0;
    std::vector<std::string> iPaths;
    std::string iMimeType;
    std::string iMimeTypeName;
};

}  // namespace media::publish
