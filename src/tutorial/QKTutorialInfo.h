#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/XML.h"
#include "neb/core/NEBMessageHandler.h"

namespace tutorial {

// One entry of the tutorial catalogue (resource "tutorialtoc"). URLs are the entry's
// "baseurl" followed directly by the attribute's text (no separator, nothing escaped);
// the sizes are read as a script parseInt would ("1024px" 1024, "0x10" 16, "abc" NaN) and
// are -1 when absent. Main thread only.
class QKTutorialInfo : public neb::NEBMessageHandler {
public:
    QKTutorialInfo();
    static void defineClass();

    // Reads the catalogue once: one info per child element of the root, in order. A
    // missing resource leaves the list empty. Appends, so a second call adds again.
    static void setupTutorialInfos();
    static const std::vector<std::shared_ptr<QKTutorialInfo>>& infos() { return cInfoList; }
    // The entry of that id, or null.
    static std::shared_ptr<QKTutorialInfo> infoForID(const std::string& id);
    static void resetForTesting() { cInfoList.clear(); }

    void setup(const aeris::XML& entry);
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) override { return false; }

    const std::string& baseURL() const { return iBaseURL; }
    const std::string& tutorialURL() const { return iTutorialURL; }
    const std::string& documentURL() const { return iDocumentURL; }
    double documentWidth() const { return iDocumentWidth; }
    double documentHeight() const { return iDocumentHeight; }
    const std::string& title() const { return iTitle; }
    const std::string& description() const { return iDescription; }
    const std::string& author() const { return iAuthor; }
    const std::string& date() const { return iDate; }
    const std::string& category() const { return iCategory; }
    const std::string& imageURL() const { return iImageURL; }
    const std::string& beforeImageURL() const { return iBeforeImageURL; }
    const std::string& afterImageURL() const { return iAfterImageURL; }
    const std::string& thumbnail() const { return iThumbnail; }
    const std::string& metrionId() const { return iMetrionID; }
    std::string className() const override { return "QKTutorialInfo"; }

private:
    std::string iBaseURL, iTutorialURL, iDocumentURL, iTitle, iDescription, iAuthor, iDate, iCategory;
    std::string iImageURL, iBeforeImageURL, iAfterImageURL, iThumbnail, iMetrionID;
    double iDocumentWidth;
    double iDocumentHeight;

    static inline std::vector<std::shared_ptr<QKTutorialInfo>> cInfoList;
};

}  // namespace tutorial
