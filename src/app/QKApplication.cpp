#include "app/QKApplication.h"

#include "neb/core/NEBClass.h"

namespace app {

QKApplication::QKApplication() = default;
QKApplication::~QKApplication() = default;

void QKApplication::defineClass() {
    neb::NEBClass::define<QKApplication, neb::NEBApplication>("app::QKApplication");
}

}  // namespace app
