#pragma once

namespace neb {

// Binds the resource classes (NEBResource, the item kinds, NEBPrefs, NEBImage, NEBLocale)
// to their rows of the class registry, so that resource elements build them. Runs once;
// later calls do nothing. loadResource calls it itself; start-up may call it earlier.
class NEBResourceClasses {
public:
    static void define();
};

}  // namespace neb
