/*
 * Registers the resource classes with the class registry, pairing each C++ type with its base type
 * and with the qualified name it is registered under. The whole table is filled in one pass, on
 * the first call.
 */
#include "neb/resource/NEBResourceClasses.h"

#include "neb/core/NEBClass.h"
#include "neb/resource/NEBBinaryResource.h"
#include "neb/resource/NEBDocumentResource.h"
#include "neb/resource/NEBFontResource.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBModuleResource.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceItem.h"
#include "neb/resource/NEBStringTableResource.h"
#include "neb/resource/NEBTextResource.h"
#include "neb/resource/NEBXMLResource.h"

namespace neb {

void NEBResourceClasses::define() {
    // The registrations sit in the initialiser of a function-local static, so the language runs
    // them on the first call and makes concurrent first callers wait. If one of them threw, the
    // static would stay uninitialised and the next call would start again from the first row.
    static const bool defined = [] {
        NEBClass::define<NEBResource, NEBObject>("neb::NEBResource");
        NEBClass::define<NEBResourceItem, NEBObject>("neb::NEBResourceItem");
        NEBClass::define<NEBXMLResource, NEBResourceItem>("neb::NEBXMLResource");
        NEBClass::define<NEBStringTableResource, NEBResourceItem>("neb::NEBStringTableResource");
        NEBClass::define<NEBTextResource, NEBResourceItem>("neb::NEBTextResource");
        NEBClass::define<NEBBinaryResource, NEBResourceItem>("neb::NEBBinaryResource");
        NEBClass::define<NEBFontResource, NEBResourceItem>("neb::NEBFontResource");
        NEBClass::define<NEBImageResource, NEBResourceItem>("neb::NEBImageResource");
        // Names NEBXMLResource as its base, which already has its own row above, as
        // NEBResourceItem does before the kinds that name it.
        NEBClass::define<NEBModuleResource, NEBXMLResource>("neb::NEBModuleResource");
        NEBClass::define<NEBDocumentResource, NEBXMLResource>("neb::NEBDocumentResource");
        NEBClass::define<NEBPrefs, NEBObject>("neb::NEBPrefs");
        NEBClass::define<NEBImage, NEBMessageHandler>("neb::NEBImage");
        NEBClass::define<NEBLocale, NEBMessageHandler>("neb::NEBLocale");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
