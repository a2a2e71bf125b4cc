/*
 * Turns the bytes of one packed extension into a name, a version and a file list, clearing earlier
 * results first so that an object can be processed again.
 */
#include "neb/application/NEBExtensionPackage.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"

namespace neb {

void NEBExtensionPackage::process(const std::string& fileName, const std::shared_ptr<aeris::ByteArray>& bytes) {
    const std::size_t dot = fileName.rfind('.');
    // The last dot counts: "tools.v2.pkg" gives the name "tools.v2".
    iName = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    iParsedSuccess = false;
    iVersion.clear();
    iFileList.clear();
    iInternalData = bytes;
    if (!bytes) return;
    try {
        bytes->setEndian(aeris::Endian::BIG);
        iVersion = NEBResourcePackage::readText(*bytes, "the version");
        iFileList = NEBResourcePackage::readEntries(*bytes);
        iParsedSuccess = true;
    } catch (const aeris::Error&) {
        // Reading stops at the fault: success stays false.
    }
}

}  // namespace neb
