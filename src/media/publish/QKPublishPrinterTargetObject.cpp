/*
 * Prints one converted JPEG per call and reports the outcome at once, with nothing kept between
 * calls.
 */
#include "media/publish/QKPublishPrinterTargetObject.h"

#include "aeris/core/ByteArray.h"
#include "extension/QKPrinter.h"
#include "neb/resource/NEBLocale.h"

namespace media::publish {

void QKPublishPrinterTargetObject::doPublishing(int, const aeris::Value& data) {
    auto protector = sharedAs<QKPublishPrinterTargetObject>();
    auto bytes = data.asObject<aeris::ByteArray>();
    // The checks run left to right, so missing or empty data counts as not printed and never
    // reaches the printer.
    const bool printed = bytes && bytes->length() > 0 && extension::QKPrinter::print(bytes, "image/jpeg");
    if (bytes) bytes->clear();
    trackPublish("Print");
    if (printed) {
        complete();
    } else {
        error(neb::NEBLocale::getStringForKey(PROBLEM_PRINTING));
    }
}

}  // namespace media::publish
