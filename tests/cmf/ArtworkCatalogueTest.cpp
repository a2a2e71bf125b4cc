// The artwork catalogue (resource/artwork/catalogue/*.xml) against what the program makes:
// every symbol by qualified name with its children, their types and frames, its size and
// origin, every image id through the application's resource files, and the symbol table
// and the catalogue naming the same symbols. Contact sheets per family are kept as
// artifacts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "aeris/text/TextField.h"
#include "cmf/QKCMFSymbols.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "support/Picture.h"
#include "support/TempDir.h"

namespace cmf::test {
namespace {

namespace fs = std::filesystem;

// Reads the catalogue files into plain structs and holds them against the classes, artwork, symbol
// table and image resources the program uses. readCatalogues notes malformed entries and carries
// on; checkSymbol makes a symbol by its class name and passes its children to checkChild, which
// searches the clip's frames. Faults are gathered as text and asserted at the end, so one run
// names many of them. The fixture installs the shared artwork library before any clip is made, and
// the last test replaces it with a small one to try the checker itself.
struct CatalogueChild {
    std::string name;  // a dotted path for a nested child
    std::string type;  // "MovieClip", "TextField", "DisplayObject" (a named drawing) or a symbol class
    int frames = 0;    // 0: not stated
};

// A size or origin that is absent is not checked, and frames of 0 means not stated, as for a
// child. Sizes are width then height, origins x then y, both in pixels.
struct CatalogueSymbol {
    std::string family, name, kind, clip;
    std::vector<std::string> ids;
    std::optional<std::pair<double, double>> size, origin;
    int frames = 0;
    std::vector<CatalogueChild> children;
};

// A symbol with a malformed attribute is still listed in `symbols`, so the later checks can report
// it as well. A file that does not parse, or has the wrong root, adds only an error.
struct Catalogue {
    std::vector<CatalogueSymbol> symbols;
    std::vector<std::string> errors;  // what the files themselves get wrong
};

// A file that cannot be opened gives an empty string, which then goes to the parser like any other
// text.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on runs of white space, so an absent or empty ids attribute gives an empty list.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// "32x32" or "16,16".
std::optional<std::pair<double, double>> pairOf(const std::string& text, char separator) {
    const auto at = text.find(separator);
    if (at == std::string::npos) return std::nullopt;
    // stod throws when there is no number at the start or it does not fit a double; both count as
    // malformed.
    try {
        std::size_t used1 = 0, used2 = 0;
        const std::string first = text.substr(0, at), second = text.substr(at + 1);
        const double a = std::stod(first, &used1), b = std::stod(second, &used2);
        // stod stops quietly at the first character it cannot use. "32px" would read as 32 with 2
        // of its 4 characters used, so the counts are compared to refuse such text.
        if (used1 != first.size() || used2 != second.size()) return std::nullopt;
        return std::make_pair(a, b);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int framesOf(const aeris::XML& element, const std::string& where, std::vector<std::string>& errors) {
    const std::string text = element.attribute("frames");
    // 0 stands for "not stated" and turns the frame check off for this element.
    if (text.empty()) return 0;
    const int frames = std::atoi(text.c_str());
    // Writing the number back catches what atoi lets through: "2a" reads as 2 but does not equal
    // "2", and "02" fails the same way. Text without a number reads as 0 and fails the first test.
    if (frames < 1 || std::to_string(frames) != text) errors.push_back(where + ": frames \"" + text + "\"");
    return frames;
}

fs::path artworkDir() { return lumora::test::sourceDir() / "resource" / "artwork"; }

Catalogue readCatalogues() {
    Catalogue catalogue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(artworkDir() / "catalogue"))
        if (entry.path().extension() == ".xml") files.push_back(entry.path());
    // A directory is listed in no fixed order; sorting keeps the list of faults the same from run
    // to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string fileName = file.filename().string();
        aeris::XML root;
        try {
            root = aeris::XML::parse(readText(file));
        } catch (const std::exception& e) {
            catalogue.errors.push_back(fileName + ": " + e.what());
            continue;
        }
        if (root.localName() != "catalogue" || root.attribute("family").empty()) {
            catalogue.errors.push_back(fileName + ": no <catalogue family=...>");
            continue;
        }
        for (const aeris::XML& element : root.elements("symbol")) {
            CatalogueSymbol symbol;
            symbol.family = root.attribute("family");
            symbol.name = element.attribute("name");
            symbol.kind = element.attribute("kind");
            symbol.clip = element.attribute("clip");
            symbol.ids = words(element.attribute("ids"));
            // An unnamed symbol still needs a label, so its fault reads "file.xml: a symbol
            // without a name".
            const std::string where = fileName + ": " + (symbol.name.empty() ? "a symbol" : symbol.name);
            if (symbol.name.empty()) catalogue.errors.push_back(where + " without a name");
            if (symbol.kind != "clip" && symbol.kind != "bitmap")
                catalogue.errors.push_back(where + ": kind \"" + symbol.kind + "\"");
            if (symbol.kind == "clip" && symbol.clip.empty()) catalogue.errors.push_back(where + ": a clip without clip=");
            // An absent attribute is allowed and a malformed one is not, but both leave the
            // optional empty. The error is therefore noted here, where the two can still be told
            // apart.
            if (const auto size = element.attributeIfPresent("size")) {
                symbol.size = pairOf(*size, 'x');
                if (!symbol.size) catalogue.errors.push_back(where + ": size \"" + *size + "\"");
            }
            if (const auto origin = element.attributeIfPresent("origin")) {
                symbol.origin = pairOf(*origin, ',');
                if (!symbol.origin) catalogue.errors.push_back(where + ": origin \"" + *origin + "\"");
            }
            symbol.frames = framesOf(element, where, catalogue.errors);
            for (const aeris::XML& child : element.elements("child")) {
                CatalogueChild c{child.attribute("name"), child.attribute("type"), 0};
                if (c.name.empty() || c.type.empty()) catalogue.errors.push_back(where + ": a child without name or type");
                c.frames = framesOf(child, where + "." + c.name, catalogue.errors);
                symbol.children.push_back(c);
            }
            catalogue.symbols.push_back(std::move(symbol));
        }
    }
    return catalogue;
}

// The catalogue and the table's rows hold bare names, while class lookup and QKCMFSymbols::find
// take the qualified one. Comparisons with row.name must use the bare name.
std::string classNameOf(const std::string& name) { return std::string(QKCMFSymbols::PACKAGE) + "." + name; }

// Each line starts with its own line break, so the list stands below the text it follows and an
// empty list adds nothing.
std::string listed(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "\n  " + line;
    return out;
}

// A named descendant by its dotted path, looked for on every frame of each clip on the way
// (a face may show a child on its second frame only).
aeris::DisplayObjectPtr findChild(const aeris::MovieClipPtr& clip, const std::vector<std::string>& path,
                                  std::size_t step = 0) {
    // Frames count from 1. The path must have at least one part, which split() guarantees.
    const int frames = clip->totalFrames();
    for (int frame = 1; frame <= frames; ++frame) {
        // The clip is left on the frame where the child was found, so callers must not rely on its
        // frame afterwards. A clip with a single frame is not touched.
        if (frames > 1) clip->gotoAndStop(frame);
        auto child = clip->getChildByName(path[step]);
        if (!child) continue;
        if (step + 1 == path.size()) return child;
        // When the inner clip lacks the rest of the path, the search goes on with the outer clip's
        // next frame, which may hold another child of the same name.
        if (auto inner = std::dynamic_pointer_cast<aeris::MovieClip>(child))
            if (auto found = findChild(inner, path, step + 1)) return found;
    }
    return nullptr;
}

// "hilite.title" gives "hilite" and "title". An empty path gives one empty part, never an empty
// list.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(path.substr(start, dot - start));
    parts.push_back(path.substr(start));
    return parts;
}

// The clip id a child typed by a symbol class is drawn from: the table's row, or (for a
// class of another package) the name with a lower-case first letter.
std::string clipOfType(const std::string& type) {
    // A row may have no clip id; the empty string stands in for it, as a null pointer cannot
    // become a std::string.
    if (const QKCMFSymbol* row = QKCMFSymbols::find(classNameOf(type))) return row->clipId ? row->clipId : "";
    std::string id = type;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    if (!id.empty()) id[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(id[0])));
    return id;
}

std::string number(double value) {
    std::ostringstream out;
    // An origin is a negated bound, so a bound of 0 arrives as -0.0. Adding 0.0 turns it into 0.0,
    // and the message reads "0".
    out << value + 0.0;  // no "-0"
    return out.str();
}

// The expected type picks the rule. Text fields and plain drawings return early, since the clip
// checks do not apply to them; a clip can earn two faults, one for its artwork and one for its
// frames.
void checkChild(const CatalogueSymbol& symbol, const CatalogueChild& expected, const aeris::MovieClipPtr& clip,
                std::vector<std::string>& errors) {
    const std::string where = symbol.name + " child " + expected.name;
    auto child = findChild(clip, split(expected.name));
    if (!child) {
        errors.push_back(where + ": missing");
        return;
    }
    if (expected.type == "TextField") {
        if (!std::dynamic_pointer_cast<aeris::TextField>(child))
            errors.push_back(where + ": a " + child->className() + ", not a TextField");
        return;
    }
    // A named drawing that drivers only place, size and show.
    if (expected.type == "DisplayObject") {
        // A shape or a clip will do here; only text is refused.
        if (std::dynamic_pointer_cast<aeris::TextField>(child)) errors.push_back(where + ": a TextField");
        return;
    }
    auto childClip = std::dynamic_pointer_cast<aeris::MovieClip>(child);
    if (!childClip) {
        errors.push_back(where + ": a " + child->className() + ", not a " + expected.type);
        return;
    }
    // "MovieClip" accepts a clip drawn from any artwork. Another type name is a symbol class, and
    // the child must be drawn from that class's clip.
    if (expected.type != "MovieClip" && childClip->artworkId() != clipOfType(expected.type))
        errors.push_back(where + ": drawn from \"" + childClip->artworkId() + "\", not a " + expected.type);
    if (expected.frames && childClip->totalFrames() != expected.frames)
        errors.push_back(where + ": " + std::to_string(childClip->totalFrames()) + " frames, not " +
                         std::to_string(expected.frames));
}

// Exactly one pixel off still passes: 21 against 20 is near, 21.5 is not.
bool near(double a, double b) { return std::abs(a - b) <= 1.0; }

// A missing class or an object of the wrong kind ends the check, as nothing further could be
// measured. Later mismatches are independent, so each is added and the check goes on.
void checkSymbol(const CatalogueSymbol& symbol, std::vector<std::string>& errors) {
    const std::string name = classNameOf(symbol.name);
    auto symbolClass = neb::NEBResource::getClassForName(name);
    if (!symbolClass) {
        errors.push_back(symbol.name + ": no class " + name);
        return;
    }
    auto made = symbolClass->newInstance();
    if (symbol.kind == "bitmap") {
        if (!std::dynamic_pointer_cast<aeris::BitmapData>(made)) errors.push_back(symbol.name + ": no BitmapData");
        // The instance above proves that the class makes a bitmap at all; this asks for one of the
        // stated size and compares its pixels' dimensions. Bitmaps then return, having no frames
        // or children to check.
        if (symbol.size) {
            const int w = static_cast<int>(symbol.size->first), h = static_cast<int>(symbol.size->second);
            auto pixels = QKCMFSymbols::makeBitmap(name, w, h);
            if (!pixels || pixels->width() != w || pixels->height() != h)
                errors.push_back(symbol.name + ": no BitmapData of " + std::to_string(w) + " x " + std::to_string(h));
        }
        return;
    }
    auto clip = std::dynamic_pointer_cast<aeris::MovieClip>(made);
    if (!clip) {
        errors.push_back(symbol.name + ": no movie clip (artwork " + symbol.clip + ".svg missing or unreadable?)");
        return;
    }
    if (clip->artworkId() != symbol.clip)
        errors.push_back(symbol.name + ": drawn from \"" + clip->artworkId() + "\", not \"" + symbol.clip + "\"");
    if (symbol.frames && clip->totalFrames() != symbol.frames)
        errors.push_back(symbol.name + ": " + std::to_string(clip->totalFrames()) + " frames, not " +
                         std::to_string(symbol.frames));
    // Size and origin are measured before the children are looked for, because that search moves
    // the clip to other frames. In the last test's artwork the second frame starts at -5,-5, so
    // measuring there would give the origin 5,5 instead of 0,0.
    if (symbol.size && !(near(clip->width(), symbol.size->first) && near(clip->height(), symbol.size->second)))
        errors.push_back(symbol.name + ": size " + number(clip->width()) + " x " + number(clip->height()) + ", not " +
                         number(symbol.size->first) + " x " + number(symbol.size->second));
    if (symbol.origin) {
        // Bounds are taken in the clip's own coordinates, and the origin is the distance from
        // their top-left corner to the clip's zero point: bounds starting at -16 mean an origin of
        // 16.
        const aeris::Rectangle bounds = clip->getBounds(clip);
        if (!near(-bounds.x, symbol.origin->first) || !near(-bounds.y, symbol.origin->second))
            errors.push_back(symbol.name + ": origin " + number(-bounds.x) + "," + number(-bounds.y) + ", not " +
                             number(symbol.origin->first) + "," + number(symbol.origin->second));
    }
    // Looking for a child goes through the frames of every clip on its path.
    for (const CatalogueChild& child : symbol.children) checkChild(symbol, child, clip, errors);
}

class ArtworkCatalogueTest : public ::testing::Test {
protected:
    // Both scope members are opened before this body runs, so the definitions and the library are
    // set up inside them. They close after the destructor's body, in the reverse of their declared
    // order.
    ArtworkCatalogueTest() : loop_(aeris::MainLoop::createVirtual()) {
        neb::NEBResourceClasses::define();
        QKCMFSymbols::define();
        aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(artworkDir()));
    }
    // The library is shared by the process, so it is dropped here and does not reach the next
    // test.
    ~ArtworkCatalogueTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classState_;
};

TEST_F(ArtworkCatalogueTest, EverySymbolIsMadeByQualifiedNameWithItsChildrenFramesSizeAndOrigin) {
    const Catalogue catalogue = readCatalogues();
    EXPECT_TRUE(catalogue.errors.empty()) << "catalogue files:" << listed(catalogue.errors);
    // Without symbols the loop below would check nothing and the test would pass.
    ASSERT_FALSE(catalogue.symbols.empty());
    std::vector<std::string> errors;
    for (const CatalogueSymbol& symbol : catalogue.symbols) checkSymbol(symbol, errors);
    EXPECT_TRUE(errors.empty()) << errors.size() << " faults:" << listed(errors);
}

// Every catalogue symbol is a row of the table and every row is in a catalogue, once, of
// the same kind and clip.
TEST_F(ArtworkCatalogueTest, TheCatalogueAndTheSymbolTableNameTheSameSymbols) {
    const Catalogue catalogue = readCatalogues();
    std::vector<std::string> errors;
    // The pointers refer into `catalogue`, which is constant and outlives the map.
    std::map<std::string, const CatalogueSymbol*> byName;
    for (const CatalogueSymbol& symbol : catalogue.symbols) {
        // emplace keeps the first entry and reports false for a repeated name. The second one is
        // still compared with its row.
        if (!byName.emplace(symbol.name, &symbol).second)
            errors.push_back(symbol.name + ": in the catalogue twice (" + symbol.family + ")");
        const QKCMFSymbol* row = QKCMFSymbols::find(classNameOf(symbol.name));
        if (!row) {
            errors.push_back(symbol.name + " (" + symbol.family + "): no row in the symbol table");
            continue;
        }
        // The clip ids are compared only once the kinds agree and the row is no bitmap, so a row's
        // id is read just where a clip is expected.
        if ((symbol.kind == "bitmap") != row->isBitmap())
            errors.push_back(symbol.name + ": kind " + symbol.kind + " in the catalogue, not in the table");
        else if (!row->isBitmap() && symbol.clip != row->clipId)
            errors.push_back(symbol.name + ": clip " + symbol.clip + " in the catalogue, " + row->clipId +
                             " in the table");
    }
    // The other direction: the loop above cannot notice a row that no catalogue mentions.
    for (const QKCMFSymbol& row : QKCMFSymbols::table())
        if (!byName.count(row.name)) errors.push_back(std::string(row.name) + ": in no catalogue");
    EXPECT_TRUE(errors.empty()) << errors.size() << " faults:" << listed(errors);
}

// Ids resolve through the application's image resources (the skins and one file per
// artwork family), each to its symbol; an id bound twice binds the same class.
TEST_F(ArtworkCatalogueTest, EveryIdResolvesThroughTheImageResourcesToItsSymbol) {
    const fs::path ui = lumora::test::sourceDir() / "resource" / "ui";
    std::vector<fs::path> files{ui / "skins.xml"};
    for (const auto& entry : fs::directory_iterator(ui)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can only match at the start, so this tests the prefix.
        if (name.rfind("artwork-", 0) == 0 && entry.path().extension() == ".xml") files.push_back(entry.path());
    }
    // Sorting starts after the first element, so the skins stay in front and the family files
    // follow by name.
    std::sort(files.begin() + 1, files.end());
    std::vector<std::string> errors;
    std::map<std::string, std::pair<std::string, std::string>> bound;  // id: class, file
    for (const fs::path& file : files) {
        aeris::XML root;
        try {
            root = aeris::XML::parse(readText(file));
        } catch (const std::exception& e) {
            errors.push_back(file.filename().string() + ": " + e.what());
            continue;
        }
        for (const aeris::XML& resource : neb::NEBResource::resourcesOfFile(root)) {
            for (const aeris::XML& item : resource.elements("imageResource")) {
                const std::string id = item.attribute("id"), className = item.attribute("className");
                // emplace leaves an earlier binding in place, so a conflict is reported with the
                // file that bound the id first and the one that disagrees.
                auto [at, fresh] = bound.emplace(id, std::make_pair(className, file.filename().string()));
                if (!fresh && at->second.first != className)
                    errors.push_back("id " + id + ": " + at->second.first + " in " + at->second.second + ", " +
                                     className + " in " + file.filename().string());
            }
            // Needed for the lookups below, which ask the resource registry and not the parsed
            // files. A file that failed to parse is never loaded, so its ids can also turn up as
            // missing.
            neb::NEBResource::loadResource(resource);
        }
    }
    const Catalogue catalogue = readCatalogues();
    for (const CatalogueSymbol& symbol : catalogue.symbols) {
        for (const std::string& id : symbol.ids) {
            const std::string where = symbol.name + " id " + id;
            auto item = std::dynamic_pointer_cast<neb::NEBImageResource>(neb::NEBResource::getResourceForID(id));
            if (!item) {
                errors.push_back(where + ": no imageResource");
                continue;
            }
            if (item->get_className() != classNameOf(symbol.name)) {
                errors.push_back(where + ": bound to " + item->get_className());
                continue;
            }
            // For a bitmap the binding to the right class is enough. A clip is also loaded by its
            // id, and the artwork that comes out is compared.
            if (symbol.kind != "clip") continue;
            auto image = neb::NEBImageResource::loadImage(id);
            auto clip = image ? image->getMovieClip() : nullptr;
            if (!clip || clip->artworkId() != symbol.clip) errors.push_back(where + ": makes no clip " + symbol.clip);
        }
    }
    EXPECT_TRUE(errors.empty()) << errors.size() << " faults:" << listed(errors);
}

// Drawn into a cell of `cell` pixels, fitted and centred; the cell's alpha-blended pixels
// as 0xAARRGGBB.
std::vector<std::uint32_t> drawn(const aeris::DisplayObjectPtr& object, int cell) {
    const aeris::Rectangle bounds = object->getBounds(object);
    aeris::BitmapData pixels(cell, cell, true, 0);
    // Empty bounds are not drawn, which also avoids a division by zero. The cell stays clear, and
    // blank() then reports it.
    if (bounds.width > 0 && bounds.height > 0) {
        // Shrinks but never enlarges, leaving a pixel free on each side. In a cell of 48, an
        // object 92 wide gets 46 / 92 = 0.5, and one 20 wide keeps 1.
        const double k = std::min(1.0, (cell - 2) / std::max(bounds.width, bounds.height));
        // The shift centres the object and takes out its own offset, rounded down to whole pixels.
        // A 20 x 10 object at 0,0 in a cell of 48 moves by (48 - 20) / 2 = 14 and (48 - 10) / 2 =
        // 19.
        aeris::Matrix matrix(k, 0, 0, k, std::floor((cell - bounds.width * k) / 2 - bounds.x * k),
                             std::floor((cell - bounds.height * k) / 2 - bounds.y * k));
        pixels.draw(object, matrix);
    }
    std::vector<std::uint32_t> out;
    // Row by row, so pixel x, y is at y * cell + x; the contact sheet reads it back that way.
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) out.push_back(pixels.getPixel32(x, y));
    return out;
}

bool blank(const std::vector<std::uint32_t>& pixels) {
    // Only the alpha counts, so an opaque black pixel is not blank.
    return std::none_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
}

// The faces drivers choose between: no two may look alike.
const std::set<std::string> kFaces = {"hilite", "selected", "disabled", "hiliteF", "selectedF", "partSelected",
                                      "focus",  "over",     "normal",   "select",  "state1",    "state2",
                                      "state3"};

// Skins that show only what their driver writes or places: a caption, or (a tool button's
// idle and disabled faces) the button's image.
const std::set<std::string> kDrawnByDrivers = {"LabelClip", "LabelClipBlack", "TextClip", "TextClipBlack",
                                               "ToolButton"};

// One contact sheet per family (every clip symbol at frame 1, fitted into 48 pixels, on
// the chrome's ground); no symbol draws nothing, and no two state faces of a
// symbol look alike.
TEST_F(ArtworkCatalogueTest, ContactSheetsShowEverySymbolAndTellItsFacesApart) {
    constexpr int kCell = 48, kColumns = 12;
    const Catalogue catalogue = readCatalogues();
    std::map<std::string, std::vector<const CatalogueSymbol*>> families;
    for (const CatalogueSymbol& symbol : catalogue.symbols)
        if (symbol.kind == "clip") families[symbol.family].push_back(&symbol);
    std::vector<std::string> errors;
    for (const auto& [family, symbols] : families) {
        // Rounds up, so that a last row that is not full still gets its height: 13 symbols need
        // (13 + 11) / 12 = 2 rows.
        const int rows = (static_cast<int>(symbols.size()) + kColumns - 1) / kColumns;
        lumora::test::Picture sheet = lumora::test::solidPicture(kColumns * kCell, rows * kCell, 0);
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            const CatalogueSymbol& symbol = *symbols[i];
            auto symbolClass = neb::NEBResource::getClassForName(classNameOf(symbol.name));
            auto clip = symbolClass ? std::dynamic_pointer_cast<aeris::MovieClip>(symbolClass->newInstance()) : nullptr;
            if (!clip) continue;  // the symbol test names it
            // Lifts both the blank and the look-alike check for skins whose content comes from a
            // driver; they still appear on the sheet.
            const bool checked = !kDrawnByDrivers.count(symbol.name);
            const auto pixels = drawn(clip, kCell);
            if (checked && blank(pixels)) errors.push_back(symbol.name + ": draws nothing");
            // Symbol 13 falls in column 1 of row 1, so its cell starts at 48, 48.
            const int left = static_cast<int>(i % kColumns) * kCell, top = static_cast<int>(i / kColumns) * kCell;
            for (int y = 0; y < kCell; ++y) {
                for (int x = 0; x < kCell; ++x) {
                    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * kCell + x];
                    // The chrome's ground, faintly chequered to show clear pixels.
                    const std::uint32_t under = (x / 6 + y / 6) % 2 ? 0x323232 : 0x2A2A2A;
                    const std::uint32_t a = p >> 24;
                    std::uint32_t rgb = 0;
                    for (int shift = 0; shift < 24; shift += 8) {
                        const std::uint32_t c = (p >> shift) & 0xFF, u = (under >> shift) & 0xFF;
                        // Blends each channel over the ground: alpha 255 gives the symbol's colour
                        // and 0 the ground's. For c = 255, a = 128 and u = 42 it is (32640 + 5334)
                        // / 255 = 148. The result never exceeds 255, so it cannot spill into the
                        // next channel.
                        rgb |= ((c * a + u * (255 - a)) / 255) << shift;
                    }
                    sheet.rgb[static_cast<std::size_t>(top + y) * sheet.width + left + x] = rgb;
                }
            }
            // Gathered after the symbol's pixels were taken, so making faces visible does not
            // change the sheet.
            std::vector<std::pair<std::string, std::vector<std::uint32_t>>> faces;
            for (const CatalogueChild& child : symbol.children) {
                if (!kFaces.count(child.name)) continue;
                // Looks at the clip's current frame only, unlike findChild; a face that is not
                // there is left out of the comparison.
                auto face = clip->getChildByName(child.name);
                if (!face) continue;
                face->setVisible(true);
                // Each face is fitted and centred by itself, so its place within the symbol is not
                // what tells it from another.
                faces.emplace_back(child.name, drawn(face, kCell));
            }
            // Starting b after a compares each pair once and never a face with itself.
            for (std::size_t a = 0; a < faces.size(); ++a)
                for (std::size_t b = a + 1; b < faces.size(); ++b)
                    if (checked && faces[a].second == faces[b].second)
                        errors.push_back(symbol.name + ": faces " + faces[a].first + " and " + faces[b].first +
                                         " look alike");
        }
        // Written before the faults are asserted, so the sheets are there to look at when the test
        // fails.
        lumora::test::writePNG(sheet, lumora::test::artifactDir() / ("artwork-" + family + ".png"));
    }
    EXPECT_TRUE(errors.empty()) << errors.size() << " faults:" << listed(errors);
}

// The checker itself, over artwork made to be wrong: each fault names symbol and child.
TEST_F(ArtworkCatalogueTest, TheCheckerNamesEachFault) {
    lumora::test::TempDir art;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the library reads it. The two outer groups make two frames, and `core` is a nested
    // clip with two frames of its own.
    std::ofstream(art.path() / "pushButton.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">
        <g><g id="hilite"><text id="title" x="2" y="8" font-size="5" data-width="8" data-height="6">A</text><rect id="back" width="20" height="10"/></g>
           <g id="core" data-frames=""><g><rect width="4" height="4"/></g><g><rect width="5" height="5"/></g></g></g>
        <g><rect x="-5" y="-5" width="20" height="10"/></g></svg>)";
    // Replaces the fixture's library. The symbol below keeps a real class name, as the class must
    // be found, but is now drawn from this artwork.
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(art.path()));
    CatalogueSymbol symbol{"skins", "PushButton", "clip", "pushButton", {}, std::make_pair(20.0, 10.0),
                           std::make_pair(0.0, 0.0), 2, {}};
    // The first three children are described rightly and must add no fault; the other five are
    // each wrong in one way.
    symbol.children = {{"hilite.title", "TextField", 0},  {"hilite.back", "DisplayObject", 0},
                       {"core", "MovieClip", 2},          {"hilite.back", "MovieClip", 0},
                       {"hilite.title", "MovieClip", 0},  {"core", "MovieClip", 3},
                       {"hilite.image", "MovieClip", 0},  {"core", "CheckBox", 0}};
    std::vector<std::string> errors;
    checkSymbol(symbol, errors);
    // The whole list is compared, so an extra fault fails the test too. The order is that of the
    // children above.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "PushButton child hilite.back: a Shape, not a MovieClip",
                          "PushButton child hilite.title: a TextField, not a MovieClip",
                          "PushButton child core: 2 frames, not 3",
                          "PushButton child hilite.image: missing",
                          "PushButton child core: drawn from \"\", not a CheckBox",
                      }));

    // Now the symbol's own values are wrong, each by more than the tolerance where one applies: 30
    // against 20, and 2 against 0. The children are cleared so that they add nothing.
    symbol.frames = 3;
    symbol.size = std::make_pair(30.0, 10.0);
    symbol.origin = std::make_pair(2.0, 0.0);
    symbol.children.clear();
    errors.clear();
    // Makes a new instance, so the frames the first check moved through have no effect on these
    // measurements.
    checkSymbol(symbol, errors);
    EXPECT_EQ(errors, (std::vector<std::string>{"PushButton: 2 frames, not 3", "PushButton: size 20 x 10, not 30 x 10",
                                                "PushButton: origin 0,0, not 2,0"}));
}

}  // namespace
}  // namespace cmf::test
