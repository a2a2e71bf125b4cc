/*
 * Tests read a family's expectations with readFamily, then build the same clips through the
 * fixture and compare the two. While a fixture lives, its library is also installed as the shared
 * ArtworkLibrary instance; the constructor sets it and the destructor clears it. Clips pass
 * through render into transparent bitmaps, and the pixel helpers read those back to measure ink or
 * tell two pictures apart.
 */
#pragma once

// Shared by the tests of the artwork families: the real artwork folder as the library,
// clips drawn into bitmaps, where their ink lies, the family's catalogue, and contact
// sheets kept as artifacts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "cmf/QKCMFSymbols.h"
#include "support/Picture.h"
#include "support/TempDir.h"

namespace cmf::test {

// What the catalogue says of one symbol.
struct FamilyChild {
    std::string name;
    std::string type;
    // 0 when the catalogue gives no frame count.
    int frames = 0;
};
struct FamilySymbol {
    std::string name;
    std::string clip;
    std::vector<std::string> ids;
    int width = 0;
    int height = 0;
    double originX = 0;
    double originY = 0;
    std::vector<FamilyChild> children;
};

inline std::vector<FamilySymbol> readFamily(const std::string& family) {
    std::ifstream in(lumora::test::sourceDir() / "resource" / "artwork" / "catalogue" / (family + ".xml"));
    std::stringstream text;
    text << in.rdbuf();
    std::vector<FamilySymbol> symbols;
    for (const aeris::XML& row : aeris::XML::parse(text.str()).elements()) {
        FamilySymbol s;
        s.name = row.attribute("name");
        s.clip = row.attribute("clip");
        std::istringstream ids(row.attribute("ids"));
        // Ids are split at whitespace, so "a b" gives two entries and blank text none.
        for (std::string id; ids >> id;) s.ids.push_back(id);
        // sscanf fills fields only as far as the text matches: "150x100" gives 150 and 100, while
        // an empty size leaves both at 0.
        std::sscanf(row.attribute("size").c_str(), "%dx%d", &s.width, &s.height);
        std::sscanf(row.attribute("origin").c_str(), "%lf,%lf", &s.originX, &s.originY);
        for (const aeris::XML& c : row.elements()) {
            const std::string frames = c.attribute("frames");
            // std::stoi throws on empty text, hence the test before it.
            s.children.push_back({c.attribute("name"), c.attribute("type"), frames.empty() ? 0 : std::stoi(frames)});
        }
        symbols.push_back(std::move(s));
    }
    return symbols;
}

class ArtworkFamilyTest : public ::testing::Test {
protected:
    ArtworkFamilyTest() : loop_(aeris::MainLoop::createVirtual()) {
        library_ = std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork");
        aeris::ArtworkLibrary::setInstance(library_);
    }
    ~ArtworkFamilyTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    std::shared_ptr<aeris::MovieClip> clip(const std::string& id) {
        auto made = library_->createClip(id);
        // EXPECT_TRUE records the failure but doesn't end the test, so a null clip still reaches
        // the caller.
        EXPECT_TRUE(made) << id;
        return made;
    }

    // The object drawn through `m` into a clear w x h bitmap.
    static std::shared_ptr<aeris::BitmapData> render(const std::shared_ptr<aeris::DisplayObject>& object, int w, int h,
                                                     const aeris::Matrix& m = aeris::Matrix()) {
        auto bitmap = std::make_shared<aeris::BitmapData>(w, h, true, 0);
        // Ink at negative coordinates falls outside the bitmap unless `m` shifts it in; a clip
        // drawn about its centre needs a translation.
        bitmap->draw(object, m);
        return bitmap;
    }
    static unsigned alphaAt(const aeris::BitmapData& b, int x, int y) { return b.getPixel32(x, y) >> 24; }
    // Sum of alpha over an area: how much a drawing covers.
    static std::int64_t coverage(const aeris::BitmapData& b, int x0, int y0, int w, int h) {
        // A fully opaque pixel adds 255, so a solid 10 x 10 area gives 25500, and 0 means every
        // pixel is wholly transparent.
        std::int64_t sum = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) sum += alphaAt(b, x, y);
        return sum;
    }
    static bool samePixels(const aeris::BitmapData& a, const aeris::BitmapData& b) {
        // Different sizes count as different pictures, and checking them first keeps the reads of
        // `b` inside its bounds.
        if (a.width() != b.width() || a.height() != b.height()) return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.getPixel32(x, y) != b.getPixel32(x, y)) return false;
        return true;
    }

    // A contact sheet: each picture over the chrome's window ground, in rows of `columns`.
    static void writeSheet(const std::string& file, const std::vector<std::shared_ptr<aeris::BitmapData>>& cells,
                           int cell, int columns) {
        // The row count rounds up so a part-filled last row has room: 52 cells in 9 columns give
        // 60 / 9 = 6 rows. `columns` must not be 0.
        lumora::test::Picture sheet = lumora::test::solidPicture(
            cell * columns, cell * static_cast<int>((cells.size() + columns - 1) / columns), 0x5a6a5a);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int ox = static_cast<int>(i % columns) * cell, oy = static_cast<int>(i / columns) * cell;
            const auto& b = *cells[i];
            // A picture larger than its cell is cropped instead of running into its neighbour; a
            // smaller one leaves the ground showing.
            for (int y = 0; y < std::min(cell, b.height()); ++y)
                for (int x = 0; x < std::min(cell, b.width()); ++x) {
                    const std::uint32_t p = b.getPixel32(x, y), a = p >> 24;
                    std::uint32_t& d = sheet.rgb[static_cast<std::size_t>(oy + y) * sheet.width + ox + x];
                    std::uint32_t out = 0;
                    for (int shift = 0; shift < 24; shift += 8) {
                        const std::uint32_t s = (p >> shift) & 0xFF, g = (d >> shift) & 0xFF;
                        // Each channel is weighted by alpha: 200 at alpha 128 over 90 gives (25600
                        // + 11430) / 255 = 145. The result never exceeds 255, so it can't spill
                        // into the next channel.
                        out |= ((s * a + g * (255 - a)) / 255) << shift;
                    }
                    d = out;
                }
        }
        EXPECT_TRUE(lumora::test::writePNG(sheet, lumora::test::artifactDir() / file)) << file;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its library before the
    // class state and loop scopes end.
    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classState_;
    std::shared_ptr<aeris::ArtworkLibrary> library_;
};

}  // namespace cmf::test
