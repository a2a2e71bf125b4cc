#include "neb/io/kx/NEBKxClasses.h"

#include "neb/core/NEBClass.h"
#include "neb/io/borealis/NEBBorealisClasses.h"
#include "neb/io/kx/NEBKxFileSystem.h"

namespace neb {

void NEBKxClasses::define() {
    NEBBorealisClasses::define();
    static const bool defined = [] {
        NEBClass::define<NEBKxFileSystem, NEBFileSystem>("neb::NEBKxFileSystem");
        return true;
    }();
    (void)defined;
}

}  // namespace neb
