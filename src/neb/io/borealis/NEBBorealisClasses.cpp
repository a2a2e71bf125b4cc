#include "neb/io/borealis/NEBBorealisClasses.h"

#include "neb/core/NEBClass.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/io/borealis/NEBBorealisAccount.h"
#include "neb/io/borealis/NEBBorealisFileSystem.h"

namespace neb {

void NEBBorealisClasses::define() {
    static const bool defined = [] {
        NEBClass::define<NEBFileSystem, NEBMessageHandler>("neb::NEBFileSystem");
        NEBClass::define<NEBBorealisFileSystem, NEBFileSystem>("neb::NEBBorealisFileSystem");
        NEBClass::define<NEBBorealisAccount, NEBMessageHandler>("neb::NEBBorealisAccount");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
