#pragma once

// The application's family themes on the application's artwork: the default families'
// world (virtual loop, view and control classes, resource/artwork with image resources
// for the clips a test names) with a QKTheme as the running theme and an empty clip pool.

#include <initializer_list>

#include "neb/core/NEBObject.h"
#include "neb/theme/default/ClipThemeWorld.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"

namespace ui::test {

class QKThemeWorld : public neb::test::ClipThemeWorld {
protected:
    explicit QKThemeWorld(std::initializer_list<const char*> clipIds) : ClipThemeWorld(clipIds) {
        QKThemeClasses::define();
        QKTheme::resetPoolForTesting();
        theme_ = neb::NEBObject::create<QKTheme>();
    }
    ~QKThemeWorld() override { QKTheme::resetPoolForTesting(); }

    std::shared_ptr<QKTheme> theme_;
};

}  // namespace ui::test
