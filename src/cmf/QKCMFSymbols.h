#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace aeris {
class BitmapData;
}

namespace cmf {

// One artwork symbol: its class name in the package, and the artwork clip it is drawn
// from (resource/artwork/<clipId>.svg), or none for a bitmap symbol.
struct QKCMFSymbol {
    const char* name;
    const char* clipId;
    // Named by the keep-list (QKCMFResources::registerCMFResources).
    bool kept;

    bool isBitmap() const { return clipId == nullptr; }
};

// The artwork symbol classes. Each is defined in the program's own class domain
// (neb::NEBClassDomain::currentDomain) under "com.orvane.lumora.cmf.<name>" the first time
// that name is looked up: a movie-clip symbol makes a new clip of its artwork (null when
// the artwork lacks it), a bitmap symbol a 200 x 200 BitmapData, which is no display
// object, with its picture drawn in. "MultiImageBack", of the top-level package, is found
// by its bare name. Symbols carry no behaviour: drivers reach their children by name.
//
// A new symbol is one row of the table in QKCMFSymbols.cpp.
//
// Main thread only.
class QKCMFSymbols {
public:
    static constexpr const char* PACKAGE = "com.orvane.lumora.cmf";
    static constexpr int BITMAP_SIZE = 200;

    static std::span<const QKCMFSymbol> table();
    // "com.orvane.lumora.cmf.PushButton".
    static std::string qualifiedName(const QKCMFSymbol& symbol);
    // The row of a qualified name, or null.
    static const QKCMFSymbol* find(const std::string& qualifiedName);

    // A bitmap symbol's pixels at the size the caller asks for (its class makes them at
    // BITMAP_SIZE), its picture scaled in; null for a name that is no bitmap symbol or a
    // size below 1.
    static std::shared_ptr<aeris::BitmapData> makeBitmap(const std::string& qualifiedName, int width, int height);

    // Lets the current class domain answer the symbols' names. Runs at start-up with the
    // application's own classes; a second call changes nothing.
    static void define();

    // How many symbol instances the classes have made in this process.
    static std::int64_t instancesMade();
};

}  // namespace cmf
