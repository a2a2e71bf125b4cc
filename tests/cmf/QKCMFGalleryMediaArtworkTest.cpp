// The gallery and media artwork as its drivers see it: every symbol of the two catalogues
// drawn by qualified name into a contact sheet (kept as an artifact), no face empty, state
// faces that tell their states apart, icons inside their boxes, the coach-mark arrow
// pointing the way its frame says, the welcome panel at 1280 x 800, and the tutorial
// bitmaps at the size asked with their picture in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Rectangle.h"
#include "cmf/QKCMFSymbols.h"
#include "neb/resource/NEBClassDomain.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"
#include "support/Picture.h"

namespace cmf::test {
namespace {

// A file that can't be opened gives an empty string, not an error, so a wrong path is noticed only
// through what the caller does with the text.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a catalogue row promises about one symbol, for the test to hold the drawn symbol against.
// Width and height stay 0 when the row gives no size, and frames stays 1 when it gives no count.
struct Entry {
    std::string name;
    bool bitmap = false;
    std::string clip;
    std::vector<std::string> ids;
    int width = 0;
    int height = 0;
    int frames = 1;
    std::vector<std::pair<std::string, int>> framedChildren;  // nested path, frame count
    // Set by a child row with or without a frame count; it takes the symbol out of the icon box
    // check, which is meant for plain icons.
    bool hasChildren = false;
};

// Rows keep the order of the XML file, and that order decides the cell a symbol gets in the
// contact sheet.
std::vector<Entry> catalogue(const std::string& family) {
    const auto file = lumora::test::sourceDir() / "resource" / "artwork" / "catalogue" / (family + ".xml");
    std::vector<Entry> entries;
    for (const aeris::XML& symbol : aeris::XML::parse(fileText(file)).elements("symbol")) {
        Entry e;
        e.name = symbol.attribute("name");
        e.bitmap = symbol.attribute("kind") == "bitmap";
        e.clip = symbol.attribute("clip");
        std::istringstream ids(symbol.attribute("ids"));
        for (std::string id; ids >> id;) e.ids.push_back(id);
        const std::string size = symbol.attribute("size");
        // A size such as "200x150" is cut at the x into 200 and 150. Without an x both numbers
        // stay 0, and the icon box check then skips the symbol.
        if (auto x = size.find('x'); x != std::string::npos) {
            e.width = std::stoi(size.substr(0, x));
            e.height = std::stoi(size.substr(x + 1));
        }
        // std::stoi throws on text that holds no number, so the attribute is converted only when
        // it is there.
        if (symbol.hasAttribute("frames")) e.frames = std::stoi(symbol.attribute("frames"));
        for (const aeris::XML& child : symbol.elements("child")) {
            e.hasChildren = true;
            if (child.hasAttribute("frames"))
                e.framedChildren.emplace_back(child.attribute("name"), std::stoi(child.attribute("frames")));
        }
        entries.push_back(e);
    }
    return entries;
}

// Null covers both an unknown name and a class whose instance is not a MovieClip, such as a bitmap
// symbol, so a null result alone does not tell which of the two happened.
std::shared_ptr<aeris::MovieClip> makeClip(const std::string& name) {
    auto symbolClass = neb::NEBResource::getClassForName(std::string(QKCMFSymbols::PACKAGE) + "." + name);
    return symbolClass ? std::dynamic_pointer_cast<aeris::MovieClip>(symbolClass->newInstance()) : nullptr;
}

// Walks one name per step: "button1.namefield" finds button1 in the clip, then namefield in
// button1. A missing name, or a step into something that is no container, ends the walk with null.
// An empty path gives back the clip itself.
aeris::DisplayObjectPtr childAt(const std::shared_ptr<aeris::MovieClip>& clip, const std::string& path) {
    aeris::DisplayObjectPtr at = clip;
    std::istringstream parts(path);
    for (std::string part; at && std::getline(parts, part, '.');) {
        auto container = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(at);
        at = container ? container->getChildByName(part) : nullptr;
    }
    return at;
}

// ARGB pixels of the object drawn from (0, 0) of its own space.
std::vector<std::uint32_t> pixelsOf(const aeris::DisplayObjectPtr& object, int width, int height) {
    // The bitmap starts fully transparent, so alpha 0 in the result means nothing was drawn there.
    // Whatever the object draws at negative coordinates is cut off; wholeOf shifts the origin to
    // keep it.
    aeris::BitmapData bitmap(width, height, true, 0);
    bitmap.draw(object);
    std::vector<std::uint32_t> pixels;
    // Row by row, so pixel (x, y) sits at index y * width + x; the stripe test computes its
    // indexes that way.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(bitmap.getPixel32(x, y));
    return pixels;
}

// ARGB pixels of everything the object draws, from the top left of its bounds; large
// clips drawn at most 160 pixels across, which still shows every face apart.
std::vector<std::uint32_t> wholeOf(const aeris::DisplayObjectPtr& object, const aeris::Rectangle& box) {
    // A box of 1280 x 800 gives 160 / 1280 = 0.125 and a drawing of 160 x 100. A 32 x 32 icon
    // would give 5, which the cap turns into 1, so small clips are not enlarged. The 1.0 inside
    // the max keeps an empty box from dividing by zero.
    const double k = std::min(1.0, 160.0 / std::max({box.width, box.height, 1.0}));
    // Rounded up so that a fractional edge still gets its pixel column, and at least 1 so that an
    // empty box still gives a bitmap with a pixel in it.
    const int width = std::max(1, static_cast<int>(std::ceil(box.width * k)));
    const int height = std::max(1, static_cast<int>(std::ceil(box.height * k)));
    aeris::BitmapData bitmap(width, height, true, 0);
    // The translation moves the box's top left to (0, 0). With box.x at -16 and k at 1 the drawing
    // shifts right by 16, which keeps art left of or above the clip's origin.
    bitmap.draw(object, aeris::Matrix(k, 0, 0, k, -box.x * k, -box.y * k));
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(bitmap.getPixel32(x, y));
    return pixels;
}

// An alpha of 16 or less out of 255 counts as nothing, so a faint trace of edge smoothing can't
// make an empty face pass.
int visible(const std::vector<std::uint32_t>& pixels) {
    return static_cast<int>(
        std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p >> 24) > 16; }));
}

// Pixels that differ by more than a little in any channel; `alphaOnly` compares shapes.
int differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, bool alphaOnly = false) {
    int count = 0;
    // The second list is read with the first one's indexes, so it must be at least as long.
    // Callers ensure this by drawing both faces at the same size.
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Shifts 0, 8, 16 and 24 pick blue, green, red and alpha; starting at 24 leaves alpha
        // alone to be compared.
        for (int shift = alphaOnly ? 24 : 0; shift <= 24; shift += 8) {
            // 0xFF808080 against 0xFF80A0B0 counts, because blue is 48 apart; green alone, 32
            // apart, would not. The break then keeps a pixel from being counted once per channel.
            if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)) > 40) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Members are built before the constructor body and destroyed after the destructor body, so the
// virtual loop and the class state scope are there while the symbols are defined and still there
// when the library is taken away.
class QKCMFGalleryMediaArtworkTest : public ::testing::Test {
protected:
    QKCMFGalleryMediaArtworkTest() : loop_(aeris::MainLoop::createVirtual()) {
        neb::NEBResourceClasses::define();
        QKCMFSymbols::define();
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
    }
    // The library is set through a static call and is not a member, so it has to be cleared here
    // or it would stay set after the fixture is gone.
    ~QKCMFGalleryMediaArtworkTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    // Each call makes a new clip, so a frame chosen for one comparison can't leak into the next.
    // An unknown name gives an empty list.
    std::vector<std::uint32_t> face(const std::string& name, int frame, int size = 32) {
        auto clip = makeClip(name);
        if (!clip) return {};
        clip->gotoAndStop(frame);
        return pixelsOf(clip, size, size);
    }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classState_;
};

// Every symbol drawn: each frame and each frame of a framed child shows something, the
// frames differ, icons stay inside their box; a sheet of larger cells than the
// catalogue's is kept per family.
TEST_F(QKCMFGalleryMediaArtworkTest, ContactSheetsShowEveryFaceOfEverySymbol) {
    for (const std::string family : {"gallery", "media"}) {
        SCOPED_TRACE(family);
        const auto entries = catalogue(family);
        // The totals are exact: adding or removing a catalogue row means changing the number here.
        // As a fatal check it ends the whole test, the other family included.
        ASSERT_EQ(entries.size(), family == std::string("gallery") ? 75u : 74u);
        constexpr int kCell = 100, kColumns = 10;
        // Division rounded up: 75 symbols give 84 / 10 = 8 rows and 74 give 83 / 10 = 8, so both
        // sheets are 1000 x 800.
        const int rows = (static_cast<int>(entries.size()) + kColumns - 1) / kColumns;
        auto sheet = std::make_shared<aeris::BitmapData>(kCell * kColumns, kCell * rows, false, 0xFF6A7480);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            SCOPED_TRACE(e.name);
            if (e.bitmap) {
                // A 200 x 200 picture is scaled by 92 / 200 = 0.46, which leaves 4 pixels free on
                // each side of its cell. Symbol 23 lands in column 3, row 2, with its corner at
                // (304, 204).
                const double fit = (kCell - 8.0) / std::max(e.width, e.height);
                const aeris::Matrix place(fit, 0, 0, fit, (i % kColumns) * kCell + 4.0, (i / kColumns) * kCell + 4.0);
                auto symbolClass = neb::NEBResource::getClassForName(std::string(QKCMFSymbols::PACKAGE) + "." + e.name);
                ASSERT_TRUE(symbolClass);
                auto bitmap = std::dynamic_pointer_cast<aeris::BitmapData>(symbolClass->newInstance());
                ASSERT_TRUE(bitmap);
                EXPECT_EQ(bitmap->width(), e.width);
                EXPECT_EQ(bitmap->height(), e.height);
                // The pixel must lie inside the bitmap, so this check needs catalogue sizes above
                // 100 both ways. In a 200 x 200 bitmap it is the middle.
                EXPECT_EQ(bitmap->getPixel32(100, 100) >> 24, 0xFFu) << "no picture drawn in";
                sheet->draw(bitmap, place, std::nullopt, "", std::nullopt, true);
                // A bitmap has no frames or children, so the checks below are for clips.
                continue;
            }
            auto clip = makeClip(e.name);
            ASSERT_TRUE(clip);
            EXPECT_EQ(clip->artworkId(), e.clip);
            EXPECT_EQ(clip->totalFrames(), e.frames);
            // Measured once, before any frame is chosen, and reused for each face. Measuring per
            // frame could give pixel lists of different lengths, which differing can't compare.
            const aeris::Rectangle box = clip->getBounds(clip);
            std::vector<std::vector<std::uint32_t>> faces;
            for (int frame = 1; frame <= e.frames; ++frame) {
                clip->gotoAndStop(frame);
                faces.push_back(wholeOf(clip, box));
                EXPECT_GT(visible(faces.back()), 0) << "frame " << frame << " is empty";
            }
            // Each pair of frames is compared, not just neighbours, so two equal faces are found
            // however far apart they are. At least 5 pixels must differ; the + 1 turns an index
            // into a frame number.
            for (std::size_t a = 0; a < faces.size(); ++a)
                for (std::size_t b = a + 1; b < faces.size(); ++b)
                    EXPECT_GT(differing(faces[a], faces[b]), 4) << "frames " << a + 1 << " and " << b + 1 << " alike";
            // The loop above leaves the clip on its last frame. The children are looked up and
            // stepped with the clip on frame 1.
            clip->gotoAndStop(1);
            for (const auto& [path, frames] : e.framedChildren) {
                auto child = std::dynamic_pointer_cast<aeris::MovieClip>(childAt(clip, path));
                ASSERT_TRUE(child) << path;
                EXPECT_EQ(child->totalFrames(), frames) << path;
                std::vector<std::vector<std::uint32_t>> childFaces;
                for (int frame = 1; frame <= frames; ++frame) {
                    child->gotoAndStop(frame);
                    // The whole clip is drawn, not the child alone, so a child whose change is
                    // hidden behind other art counts as unchanged.
                    childFaces.push_back(wholeOf(clip, box));
                    EXPECT_GT(visible(childFaces.back()), 0) << path << " frame " << frame;
                }
                // Here only neighbouring frames are compared, so frames 1 and 3 of a child may
                // look the same.
                for (std::size_t a = 1; a < childFaces.size(); ++a)
                    EXPECT_GT(differing(childFaces[a - 1], childFaces[a]), 4) << path << " frames alike";
                // Puts the child back so that the next one is judged against the same
                // surroundings, and so that the sheet shows first frames.
                child->gotoAndStop(1);
            }
            // Square symbols of up to 64 without children are treated as icons: 32 x 32 is
            // checked, 1280 x 800 is not. Other clips may draw outside their stated size.
            if (!e.hasChildren && e.width > 0 && e.width <= 64 && e.width == e.height) {
                const aeris::Rectangle bounds = box;
                // The 0.01 on each side allows for rounding in the bounds.
                EXPECT_GE(bounds.x, -0.01);
                EXPECT_GE(bounds.y, -0.01);
                EXPECT_LE(bounds.x + bounds.width, e.width + 0.01) << "icon leaves its box";
                EXPECT_LE(bounds.y + bounds.height, e.height + 0.01) << "icon leaves its box";
            }
            // Large clips shrink to 92 pixels: 1280 x 800 is scaled by about 0.072 to 92 x 57.5.
            // Small ones keep their size. Empty bounds divide a double by zero, which gives
            // infinity, and the min turns that into 1.
            const double fit = std::min(1.0, (kCell - 8.0) / std::max(box.width, box.height));
            sheet->draw(clip,
                        aeris::Matrix(fit, 0, 0, fit, (i % kColumns) * kCell + 4.0 - box.x * fit,
                                      (i / kColumns) * kCell + 4.0 - box.y * fit),
                        std::nullopt, "", std::nullopt, true);
        }
        // The EXPECT checks above don't stop the test, so the sheet is written even when faces
        // failed, and can be looked at then. A failed ASSERT returns before this point.
        lumora::test::Picture picture = lumora::test::pictureOf(sheet->surface());
        EXPECT_TRUE(
            lumora::test::writePNG(picture, lumora::test::artifactDir() / ("artwork-" + family + "-frames.png")));
    }
}

// A failed sync and a conflict must not look like success: the badges, the sync button's
// states and the sync panel's icons differ pairwise; the panel draws its icons with the
// blend mode "invert", so there the shapes themselves must differ.
TEST_F(QKCMFGalleryMediaArtworkTest, SyncStatesEachHaveAFaceOfTheirOwn) {
    // One picture to compare: the symbol, its frame counted from 1, and the side of the square it
    // is drawn into.
    struct Face {
        const char* name;
        int frame;
        int size;
    };
    // Faces are compared within a group only, and a group uses one size throughout, because
    // differing needs lists of equal length. The groups give 3 + 10 + 6 = 19 pairs.
    const std::vector<std::vector<Face>> groups = {
        {{"QKSyncFileStatusSyncedClip", 1, 20},
         {"QKSyncFileStatusErrorClip", 1, 20},
         {"QKSyncFileStatusErrorClip", 2, 20}},
        {{"QKSyncStateNormalClip", 1, 32},
         {"QKSyncStateSyncedClip", 1, 32},
         {"QKSyncStateInProgressClip", 1, 32},
         {"QKSyncStateWarningClip", 1, 32},
         {"QKSyncStateWarningClip", 2, 32}},
        {{"QKGallerySyncProcessOffClip", 1, 32},
         {"QKGallerySyncProcessCompleteClip", 1, 32},
         {"QKGallerySyncProcessProgressClip", 1, 32},
         {"QKGallerySyncProcessErrorClip", 1, 32}},
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Tied to position: the third group is the sync panel's. A group put in before it would
        // shift the index and with it the alpha comparison.
        const bool shapesOnly = g == 2;
        for (std::size_t a = 0; a < groups[g].size(); ++a) {
            for (std::size_t b = a + 1; b < groups[g].size(); ++b) {
                const Face& x = groups[g][a];
                const Face& y = groups[g][b];
                EXPECT_GT(differing(face(x.name, x.frame, x.size), face(y.name, y.frame, y.size), shapesOnly), 8)
                    << x.name << " " << x.frame << " looks like " << y.name << " " << y.frame;
            }
        }
    }
    auto error = makeClip("QKSyncFileStatusErrorClip");
    // The pairs above pick this face by number. This ties the label "conflict" to the same frame,
    // so moving the label without the art fails here.
    error->gotoAndStop("conflict");
    EXPECT_EQ(error->currentFrame(), 2);
    auto warning = makeClip("QKSyncStateWarningClip");
    warning->gotoAndStop("error");
    EXPECT_EQ(warning->currentFrame(), 2);
}

// The folder-progress stripe is drawn once into 256 x 12 and scrolled sideways: it lies
// inside that box, covers every row, and repeats every 16 pixels so the texture wraps
// without a seam.
TEST_F(QKCMFGalleryMediaArtworkTest, FolderProgressStripeFillsItsTextureAndWraps) {
    auto stripe = makeClip("QKGallery3DProgressClip");
    ASSERT_TRUE(stripe);
    const aeris::Rectangle bounds = stripe->getBounds(stripe);
    EXPECT_DOUBLE_EQ(bounds.x, 0);
    EXPECT_DOUBLE_EQ(bounds.y, 0);
    EXPECT_DOUBLE_EQ(bounds.width, 256);
    EXPECT_DOUBLE_EQ(bounds.height, 12);
    const auto pixels = pixelsOf(stripe, 256, 12);
    for (int y = 0; y < 12; ++y) {
        int covered = 0;
        // Any alpha above 0 counts as covered, and each comparison adds 0 or 1, so a full row sums
        // to 256.
        for (int x = 0; x < 256; ++x) covered += (pixels[y * 256 + x] >> 24) > 0;
        EXPECT_EQ(covered, 256) << "row " << y;
    }
    // Each pixel must equal the one 16 to its right exactly, with no tolerance. Since 256 is 16 x
    // 16, column 255 ends a period and column 0 begins one, so the wrapped texture continues
    // evenly.
    int seams = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x + 16 < 256; ++x) seams += pixels[y * 256 + x] != pixels[y * 256 + x + 16];
    EXPECT_EQ(seams, 0);
}

// Frame 1 points left (the tip at the arrow's origin, the body to its right), 2 right,
// 3 up, 4 down; the tutorial tip's arrow has its one frame pointing left.
TEST_F(QKCMFGalleryMediaArtworkTest, CoachMarkArrowPointsAsItsFrameSays) {
    auto bubble = makeClip("QKCoachMark");
    ASSERT_TRUE(bubble);
    auto arrow = std::dynamic_pointer_cast<aeris::MovieClip>(childAt(bubble, "arrow"));
    ASSERT_TRUE(arrow);
    ASSERT_EQ(arrow->totalFrames(), 4);
    for (int frame = 1; frame <= 4; ++frame) {
        arrow->gotoAndStop(frame);
        // Measured in the arrow's own space, so where the bubble places the arrow plays no part.
        const aeris::Rectangle r = arrow->getBounds(arrow);
        SCOPED_TRACE(frame);
        // The tip is at the origin, so the centre of the bounds lies on the side away from where
        // the arrow points. Bounds from 0 to 12 across and -6 to 6 down give cx 6 and cy 0:
        // pointing left.
        const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        switch (frame) {
            case 1: EXPECT_GT(cx, 3); break;
            case 2: EXPECT_LT(cx, -3); break;
            // y grows downwards, so an arrow pointing up has its body below the origin and a
            // positive cy.
            case 3: EXPECT_GT(cy, 3); break;
            case 4: EXPECT_LT(cy, -3); break;
        }
        // Frames 1 and 2 lie along x, so their centre may stray at most 1 in y; for frames 3 and 4
        // it is the other way round.
        EXPECT_LE(std::abs(frame <= 2 ? cy : cx), 1) << "the tip lies on the arrow's axis";
    }
    auto tip = makeClip("QKTutorialTip");
    auto tipArrow = std::dynamic_pointer_cast<aeris::MovieClip>(childAt(tip, "arrow"));
    ASSERT_TRUE(tipArrow);
    EXPECT_EQ(tipArrow->totalFrames(), 1);
    // The left edge lies at the origin or to its right, so the body is on the right and the tip
    // points left. Half a pixel is allowed for outlines.
    EXPECT_GT(tipArrow->getBounds(tipArrow).x, -0.5);
}

// The welcome panel's back fills 1280 x 800 and stretches to 2560 x 1600; both buttons
// hold their caption field; the picture is kept as an artifact at the driver's size.
TEST_F(QKCMFGalleryMediaArtworkTest, WelcomePanelFillsItsStage) {
    auto welcome = makeClip("QKWelcomeClip");
    ASSERT_TRUE(welcome);
    auto back = childAt(welcome, "back");
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(back->width(), 1280);
    EXPECT_DOUBLE_EQ(back->height(), 800);
    for (const char* field : {"button1.namefield", "button2.namefield"}) EXPECT_TRUE(childAt(welcome, field)) << field;
    // Magenta marks what the panel leaves uncovered: a sampled pixel that still has exactly this
    // colour was not painted.
    auto picture = std::make_shared<aeris::BitmapData>(1280, 800, false, 0xFFFF00FF);
    picture->draw(welcome);
    // Three corners, each one pixel in from the edge, and the centre.
    for (auto [x, y] : {std::pair{1, 1}, {1278, 798}, {640, 400}, {1, 798}}) {
        EXPECT_NE(picture->getPixel32(x, y), 0xFFFF00FFu) << x << "," << y << " left uncovered";
    }
    EXPECT_TRUE(lumora::test::writePNG(lumora::test::pictureOf(picture->surface()),
                                       lumora::test::artifactDir() / "artwork-media-welcome.png"));
    // Stretched after the picture is written, so the artifact shows the panel at 1280 x 800.
    back->setWidth(2560);
    back->setHeight(1600);
    EXPECT_DOUBLE_EQ(back->width(), 2560);
}

// A tutorial bitmap is made at the size asked with its picture scaled in; pictures differ.
TEST_F(QKCMFGalleryMediaArtworkTest, TutorialBitmapsCarryTheirPictureAtTheSizeAsked) {
    std::map<std::string, std::vector<std::uint32_t>> pictures;
    for (const QKCMFSymbol& symbol : QKCMFSymbols::table()) {
        if (!symbol.isBitmap()) continue;
        SCOPED_TRACE(symbol.name);
        // Neither square nor the size the pictures are compared at below, so a picture that
        // ignored the asked size would show up in the two checks that follow.
        auto small = QKCMFSymbols::makeBitmap(QKCMFSymbols::qualifiedName(symbol), 120, 90);
        ASSERT_TRUE(small);
        ASSERT_EQ(small->width(), 120);
        ASSERT_EQ(small->height(), 90);
        EXPECT_EQ(small->getPixel32(60, 45) >> 24, 0xFFu) << "the picture fills the bitmap";
        // The last pixel of a 120 x 90 bitmap; a picture drawn unscaled and too small would leave
        // it transparent.
        EXPECT_EQ(small->getPixel32(119, 89) >> 24, 0xFFu) << "the picture reaches the far corner";
        // One common size for each symbol, so that the samples of two pictures line up.
        auto full = QKCMFSymbols::makeBitmap(QKCMFSymbols::qualifiedName(symbol), 200, 200);
        std::vector<std::uint32_t> pixels;
        // Every fourth pixel both ways gives 50 x 50 = 2500 samples, of which more than 20 must
        // differ from each picture seen before.
        for (int y = 0; y < 200; y += 4)
            for (int x = 0; x < 200; x += 4) pixels.push_back(full->getPixel32(x, y));
        for (const auto& [other, seen] : pictures) EXPECT_GT(differing(pixels, seen), 20) << "same as " << other;
        pictures.emplace(symbol.name, pixels);
    }
    // The map is keyed by name, so this counts distinct bitmap symbols; a new one means raising
    // the number.
    EXPECT_EQ(pictures.size(), 15u);
}

// The publish target that asks for an id no symbol is called finds a generic share icon.
TEST_F(QKCMFGalleryMediaArtworkTest, SocialPublishTargetIdResolves) {
    // Both files are loaded before anything is looked up, so the test does not depend on which of
    // them holds the id.
    for (const char* file : {"artwork-gallery.xml", "artwork-media.xml"}) {
        ASSERT_TRUE(neb::NEBResource::loadResource(
            aeris::XML::parse(fileText(lumora::test::sourceDir() / "resource" / "ui" / file))));
    }
    auto image = neb::NEBImageResource::loadImage("mediaFacebookPublishIcon");
    ASSERT_TRUE(image && image->getMovieClip());
    EXPECT_EQ(image->getMovieClip()->artworkId(), "galleryShareButtonIcon");
    // Asked for by its bare name, without the package that makeClip puts in front. That is not a
    // general rule: QKCMFSymbolsTest expects a bare PushButton to find nothing.
    auto back = neb::NEBResource::getClassForName("MultiImageBack");
    ASSERT_TRUE(back);
    auto cell = makeClip("QKMultiImageClip");
    auto cellBack = std::dynamic_pointer_cast<aeris::MovieClip>(childAt(cell, "back"));
    ASSERT_TRUE(cellBack);
    // The child inside the cell clip must carry its own artwork id and not that of the cell around
    // it.
    EXPECT_EQ(cellBack->artworkId(), "multiImageBack");
}

}  // namespace
}  // namespace cmf::test
