/*
 * Binds the class ids used in module resources to the manager and converter classes, each defined
 * together with its base class and its qualified name. The work hangs on one static initialiser,
 * so later calls of define() do nothing. It has to run before a module resource that names one of
 * these ids is built.
 */
#include "convert/QKConverterClasses.h"

#include "convert/QKConverterManager.h"
#include "convert/QKConverterPSD.h"
#include "convert/QKImageConverters.h"
#include "convert/QKProjectReaders.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"

namespace convert {

void QKConverterClasses::define() {
    // The lambda runs when control first passes here, and concurrent callers wait for it to
    // finish. If it throws, the static counts as uninitialised and the next call runs the whole
    // list again.
    static const bool defined = [] {
        using neb::NEBClass;
        using neb::NEBClasses;
        NEBClasses::registerClass("qkconvertermanager",
                                  NEBClass::define<QKConverterManager, neb::NEBModule>("convert::QKConverterManager"));
        NEBClasses::registerClass("qkconverter",
                                  NEBClass::define<QKConverter, neb::NEBMessageHandler>("convert::QKConverter"));
        NEBClasses::registerClass("qkconverterbitmapdata",
                                  NEBClass::define<QKConverterBitmapData, QKConverter>("convert::QKConverterBitmapData"));
        // Defined without a class id of its own: it serves as the common base that the PNG and
        // JPEG converters name below.
        NEBClass::define<QKEncodingConverter, QKConverter>("convert::QKEncodingConverter");
        NEBClasses::registerClass("qkconverterpng",
                                  NEBClass::define<QKConverterPNG, QKEncodingConverter>("convert::QKConverterPNG"));
        NEBClasses::registerClass("qkconverterjpeg",
                                  NEBClass::define<QKConverterJPEG, QKEncodingConverter>("convert::QKConverterJPEG"));
        NEBClasses::registerClass("qkconverterbytearray",
                                  NEBClass::define<QKConverterByteArray, QKConverter>("convert::QKConverterByteArray"));
        NEBClasses::registerClass("qkconvertermodel",
                                  NEBClass::define<QKConverterModel, QKConverter>("convert::QKConverterModel"));
        NEBClasses::registerClass("qkconverterthumbnail",
                                  NEBClass::define<QKConverterThumbnail, QKConverter>("convert::QKConverterThumbnail"));
        NEBClasses::registerClass("qkconverterpackedmodel",
                                  NEBClass::define<QKConverterPackedModel, QKConverter>("convert::QKConverterPackedModel"));
        NEBClasses::registerClass("qkconverterpsd",
                                  NEBClass::define<QKConverterPSD, QKConverter>("convert::QKConverterPSD"));
        // The value carries no information; it only gives the static something to be initialised
        // with.
        return true;
    }();
    (void)defined;
}

}  // namespace convert
