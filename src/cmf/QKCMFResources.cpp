#include "cmf/QKCMFResources.h"

#include "cmf/QKCMFSymbols.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBResource.h"

namespace cmf {

void QKCMFResources::registerCMFResources(bool construct) {
    if (!construct) return;
    for (const QKCMFSymbol& symbol : QKCMFSymbols::table()) {
        if (!symbol.kept) continue;
        if (auto symbolClass = neb::NEBResource::getClassForName(QKCMFSymbols::qualifiedName(symbol))) {
            symbolClass->newInstance();
        }
    }
}

}  // namespace cmf
