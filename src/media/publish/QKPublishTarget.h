#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"

namespace media::publish {

class QKPublishTargetObject;

// One format a target offers: a converter manager content type and its label.
struct QKPublishFormat {
    std::string contentType;
    std::string uiName;
};

// A destination projects can be published to: its label, icon, how many projects one run
// may take (-1 for any number), its formats, and the object that carries out a run.
class QKPublishTarget {
public:
    virtual ~QKPublishTarget() = default;

    const std::string& uiName() const { return iUIName; }
    const std::string& imageID() const { return iImageID; }
    int maxFilesToPublish() const { return iMaxFilesToPublish; }
    const std::vector<QKPublishFormat>& contentTypes() const { return iContentTypes; }
    bool hasContentTypes() const { return !iContentTypes.empty(); }
    int getDefaultContentTypeIndex() const { return 0; }

    // A new run's object over the projects (the store's files).
    virtual std::shared_ptr<QKPublishTargetObject> createTargetObject(std::vector<aeris::Value> files) = 0;

protected:
    std::string iUIName;
    std::string iImageID;
    int iMaxFilesToPublish = -1;
    std::vector<QKPublishFormat> iContentTypes;
};

// The documents folder of the desktop user: JPEG, PNG or PSD files beside the user's own.
class QKPublishDocumentsTarget : public QKPublishTarget {
public:
    static constexpr const char* SELECTOR = "publishDocuments";

    QKPublishDocumentsTarget();
    std::shared_ptr<QKPublishTargetObject> createTargetObject(std::vector<aeris::Value> files) override;
};

}  // namespace media::publish
