/*
 * Builds the list of available tutorials from an XML resource. setupTutorialInfos creates an
 * object for each child of the root, lets setup copy the attributes into it and appends it to a
 * static list. infoForID searches that list, so it finds nothing before setupTutorialInfos has
 * run.
 */
#include "tutorial/QKTutorialInfo.h"

#include <limits>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/XMLList.h"
#include "neb/core/NEBClass.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBXMLResource.h"

namespace tutorial {
namespace {

std::string text(const aeris::XML& entry, const char* name) { return entry.attributeIfPresent(name).value_or(""); }

std::string localised(const aeris::XML& entry, const char* name) {
    auto value = entry.attributeIfPresent(name);
    return value ? neb::NEBLocale::getStringForKey(*value) : std::string();
}

double size(const aeris::XML& entry, const char* name) {
    auto value = entry.attributeIfPresent(name);
    return value ? aeris::parseInt(*value) : -1;
}

const aeris::ClassState::Entry kQKTutorialInfoState(&QKTutorialInfo::resetForTesting);

}  // namespace

// The sizes are NaN until setup runs. NaN is not equal even to itself, so test for it with
// std::isnan.
QKTutorialInfo::QKTutorialInfo()
    : iDocumentWidth(std::numeric_limits<double>::quiet_NaN()),
      iDocumentHeight(std::numeric_limits<double>::quiet_NaN()) {}

void QKTutorialInfo::defineClass() {
    neb::NEBClass::define<QKTutorialInfo, neb::NEBMessageHandler>("app::QKTutorialInfo");
}

void QKTutorialInfo::setupTutorialInfos() {
    const aeris::XML toc = neb::NEBXMLResource::getXML("tutorialtoc");
    if (toc.isNull()) return;
    for (const aeris::XML& entry : toc.elements()) {
        auto info = neb::NEBObject::create<QKTutorialInfo>();
        info->setup(entry);
        cInfoList.push_back(info);
    }
}

// Searches in catalogue order, so the first of two entries with the same id wins.
std::shared_ptr<QKTutorialInfo> QKTutorialInfo::infoForID(const std::string& id) {
    for (const auto& info : cInfoList)
        if (info->get_id() == id) return info;
    return nullptr;
}

void QKTutorialInfo::setup(const aeris::XML& entry) {
    set_id(text(entry, "id"));
    iBaseURL = text(entry, "baseurl");
    iTutorialURL = iBaseURL + text(entry, "tutorial");
    // Stays empty without the attribute, so callers can test for a document. The image URLs below
    // would instead hold the bare base URL.
    iDocumentURL = entry.hasAttribute("document") ? iBaseURL + text(entry, "document") : "";
    iDocumentWidth = size(entry, "width");
    iDocumentHeight = size(entry, "height");
    iTitle = localised(entry, "title");
    iDescription = localised(entry, "description");
    iDate = text(entry, "date");
    iCategory = text(entry, "category");
    iAuthor = text(entry, "author");
    iImageURL = iBaseURL + text(entry, "image");
    iBeforeImageURL = iBaseURL + text(entry, "beforeimage");
    iAfterImageURL = iBaseURL + text(entry, "afterimage");
    // Taken as written, without the base URL that the other images get.
    iThumbnail = text(entry, "thumbnail");
    iMetrionID = text(entry, "metrionId");
}

}  // namespace tutorial
