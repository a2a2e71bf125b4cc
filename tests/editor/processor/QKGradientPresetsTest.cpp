// The gradient as data: new stops between others, reversing, presets made current and the
// preset list, each as one step of the processor's own history that undoes to the very
// same records; the fill arrays and gradient matrices; the preset documents written,
// checked by xmllint and read back, stored at each change and checked when read from
// the store.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "editor/processor/QKGradientProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"
#include "support/TempDir.h"

namespace editor::processor::test {
namespace {

using aeris::Point;

// Every test starts with a fresh storage folder, cleared preference state and the same loaded
// resources, so presets saved by one test can't reach another. The members are built before the
// constructor body runs and destroyed after the destructor body, so the loop and the folder are
// alive throughout both.
class GradientPresetsTest : public ::testing::Test {
protected:
    // The storage path comes first, so that whatever the reset shared objects and preferences read
    // next is looked up in the temporary folder. The locale and the two resources follow, before a
    // processor is created.
    GradientPresetsTest() {
        aeris::File::setApplicationStoragePath(storage_.path());
        restart();
        neb::NEBObject::create<neb::NEBLocale>();
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><xmlResource id='mainPrefs'><prefs sub='1' v2='lumoraGradientTest'/></xmlResource></resource>"));
        // The built-in presets come from the source tree, not from a copy in the test. Tests on
        // the built-in list therefore use lower bounds, such as three presets or more, and don't
        // fix an exact count.
        std::ifstream in(lumora::test::sourceDir() / "resource/ui/gradients.xml");
        std::stringstream text;
        text << in.rdbuf();
        neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        loop_.loop()->advance(10);
    }
    // Clears the path while the folder still exists, as storage_ is only destroyed after this
    // body. No later code is left with a path to a removed folder.
    ~GradientPresetsTest() override { aeris::File::setApplicationStoragePath({}); }
    // A new run over the same storage.
    static void restart() {
        // Only the state held in memory is dropped. The storage path and the files stay, so a
        // processor made afterwards sees what was stored and nothing else.
        aeris::SharedObject::resetForTesting();
        neb::NEBPrefs::resetForTesting();
    }
    // The rectangle is deliberately off the origin and not square. A fraction that forgot the
    // offset, or used the wrong side, gives a visibly different point: x 0.5 must be 10 + 0.5 x
    // 400 = 210.
    static std::shared_ptr<QKGradientProcessor> make(bool alpha = false) {
        auto p = neb::NEBObject::create<QKGradientProcessor>();
        p->set_xml(aeris::XML::parse(alpha ? "<qkgradientprocessor isAlpha='true'/>" : "<qkgradientprocessor/>"));
        p->readXML();
        p->set_startRect(aeris::Rectangle(10, 20, 400, 200));
        return p;
    }
    // Red opaque at 0, clear blue at 1.
    static void redToBlue(QKGradientProcessor& p) {
        // The arguments are colour, alpha and position. The stop at 1 goes in before the stop at
        // 0, so insertStop has to sort by position for the tests to find red at index 0. These
        // inserts record no undo step.
        p.insertStop(QKGradientProcessor::createStop(0x0000FF, 0, 1));
        p.insertStop(QKGradientProcessor::createStop(0xFF0000, 1, 0));
    }
    // Reads the positions in list order without sorting them, so a comparison checks the order of
    // the stops as well as their values.
    static std::vector<double> positions(QKGradientProcessor& p) {
        std::vector<double> out;
        for (const auto& s : p.get_stopList()) out.push_back(s->position);
        return out;
    }
    // The exit status of xmllint decides: 0 is "valid", anything else "invalid". A machine without
    // xmllint also gives a non-zero status from the shell, so the test then fails and isn't passed
    // over.
    std::string lint(const aeris::XML& xml) {
        const auto file = storage_.write("written.xml", xml.toXMLString());
        const std::string command = "xmllint --noout " + file.string() + " 2>&1";
        return std::system(command.c_str()) == 0 ? "valid" : "invalid";
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes_;
    lumora::test::TempDir storage_;
};

TEST_F(GradientPresetsTest, ANewStopTakesTheGradientAtItsPlace) {
    auto p = make();
    redToBlue(*p);
    p->insertStop(QKGradientProcessor::createStop(0x00FF00, 0.5, 0.5));
    // At 0.25 the place between red at 0 and green at 0.5 is f = 0.5, so red and green are both
    // 127.5, cut down to 0x7F, and alpha is halfway from 1 to 0.5. At 0.875, f is 0.75 between
    // green and blue: green 63.75 becomes 0x3F, blue 191.25 becomes 0xBF, and alpha is 0.5 x 0.25
    // = 0.125.
    struct Case {
        double position;
        std::uint32_t color;
        double alpha;
    };
    // 0.25 between red and green; 0.5 exactly on green (f = 0); past the ends the ends.
    for (const Case& c : {Case{0.25, 0x7F7F00, 0.75}, Case{0.5, 0x00FF00, 0.5}, Case{1, 0x0000FF, 0}, Case{0.875, 0x003FBF, 0.125}}) {
        SCOPED_TRACE(c.position);
        auto stop = p->createStopForPosition(c.position);
        EXPECT_EQ(stop->color, c.color);
        EXPECT_DOUBLE_EQ(stop->alpha, c.alpha);
        EXPECT_EQ(stop->position, c.position);
    }
    EXPECT_EQ(p->get_stopList().size(), 3u) << "nothing inserted";
    // Between opaque red and clear blue alone: 0xBF003F at 0.75.
    auto q = make();
    redToBlue(*q);
    auto quarter = q->createStopForPosition(0.25);
    EXPECT_EQ(quarter->color, 0xBF003Fu);
    EXPECT_DOUBLE_EQ(quarter->alpha, 0.75);
    // Moves the record in place, which keeps the list sorted because 0.2 is still below 1. It
    // opens a gap before the first stop for the next lookup.
    q->get_stopList().front()->position = 0.2;
    auto below = q->createStopForPosition(0.1);
    EXPECT_EQ(below->color, 0xFF0000u) << "below the first stop: the first";
    EXPECT_TRUE(make()->createStopForPosition(0.3)) << "an empty list still gives a stop";
}

TEST_F(GradientPresetsTest, StopEditsReverseAndPresetsAreOneStepEachOnTheSameRecords) {
    auto p = make();
    redToBlue(*p);
    // These are pointers to the records themselves, so the comparisons further down test identity.
    // An equal copy in the list would fail them.
    const auto red = p->get_stopList()[0], blue = p->get_stopList()[1];
    auto undo = p->get_undoManager();

    // Making the stop leaves the list alone; insertStopUser puts this very record in and opens the
    // first undo step.
    auto green = p->createStopForPosition(0.4);
    p->insertStopUser(green);
    EXPECT_EQ(p->get_stopList()[1], green);
    // Colour, alpha and position change together as one step. The stop moves from 0.4 to 0.8 and
    // stays between its neighbours.
    p->changeStop(green, 0x00FF00, 0.5, 0.8);
    EXPECT_EQ(positions(*p), (std::vector<double>{0, 0.8, 1}));
    EXPECT_EQ(undo->getUndoString(), "Undo Change Color Stop");
    // Reversing turns a position p into 1 - p, so 0.8 becomes 0.2 with a rounding error, hence the
    // tolerance. Blue goes from 1 to 0 and so must come first once the list is sorted again.
    p->reverse();
    ASSERT_EQ(positions(*p).size(), 3u);
    EXPECT_NEAR(positions(*p)[1], 0.2, 1e-12);
    EXPECT_EQ(p->get_stopList()[0], blue) << "the same records, sorted again";
    p->reverse();
    EXPECT_EQ(p->get_stopList()[0], red);
    // The three undos take back the second reverse, the first reverse and the change, in that
    // order. The insertion stays done, so green is still in the list, back at 0.4.
    undo->undoGroup();
    undo->undoGroup();
    undo->undoGroup();
    EXPECT_EQ(positions(*p), (std::vector<double>{0, 0.4, 1}));
    EXPECT_EQ(green->alpha, p->createStopForPosition(0.4)->alpha) << "the change taken back";
    p->removeStopUser(green);
    EXPECT_EQ(p->get_stopList().size(), 2u);
    undo->undoGroup();
    EXPECT_EQ(p->get_stopList()[1], green);

    // A preset made current: type, points fitted into the rectangle, copies of its stops.
    auto preset = std::make_shared<QKGradientObject>();
    // The points of a preset are fractions of the start rectangle. With the rectangle of make(),
    // the start is (10 + 0.5 x 400, 20 + 0.5 x 200) = (210, 120) and the end has x 10 + 400 = 410.
    preset->type = QKGradientProcessor::TYPE_RADIAL;
    preset->startPoint = Point(0.5, 0.5);
    preset->endPoint = Point(1, 0.5);
    preset->yScale = 2;
    preset->stops = {QKGradientProcessor::createStop(0x112233, 1, 0), QKGradientProcessor::createStop(0x445566, 1, 1)};
    // A copy of the list that still points to the same records. The comparison after the undo
    // therefore fails if the undo rebuilds equal stops and doesn't put the old ones back.
    const auto before = p->get_stopList();
    p->setFromGradient(preset);
    EXPECT_EQ(undo->getUndoString(), "Undo Set Gradient");
    EXPECT_EQ(p->get_type(), QKGradientProcessor::TYPE_RADIAL);
    EXPECT_EQ(p->get_startPoint().x, 210);
    EXPECT_EQ(p->get_startPoint().y, 120);
    EXPECT_EQ(p->get_endPoint().x, 410);
    EXPECT_DOUBLE_EQ(p->get_yScale(), 1) << "2 x 200 / 400";
    ASSERT_EQ(p->get_stopList().size(), 2u);
    EXPECT_NE(p->get_stopList()[0], preset->stops[0]) << "never the preset's own records";
    EXPECT_EQ(p->get_stopList()[0]->color, 0x112233u);
    // A single undo has to return type and stops together, because making a preset current counts
    // as one step.
    undo->undoGroup();
    EXPECT_EQ(p->get_stopList(), before) << "the very records of before";
    EXPECT_EQ(p->get_type(), QKGradientProcessor::TYPE_LINEAR);

    // The snapshot keeps fractions of the rectangle and the normalised yScale.
    p->setFromGradient(preset);
    // This is the way back from setFromGradient: (210 - 10) / 400 = 0.5 for the start, and yScale
    // 1 x 400 / 200 = 2. The stops are copied here too, so later edits of the processor's stops
    // leave the snapshot alone.
    auto snapshot = p->createGradientObject();
    EXPECT_EQ(snapshot->startPoint.x, 0.5);
    EXPECT_EQ(snapshot->endPoint.x, 1);
    EXPECT_DOUBLE_EQ(snapshot->yScale, 2);
    EXPECT_NE(snapshot->stops[0], p->get_stopList()[0]);
}

TEST_F(GradientPresetsTest, PresetListStepsAreStoredAtOnce) {
    auto p = make();
    p->loadGradients();
    ASSERT_TRUE(p->get_currentGradient()) << "the built-in list's first is the last used";
    const std::size_t builtIn = p->get_gradientList().size();
    ASSERT_GE(builtIn, 3u);
    p->setToGradientObject(p->get_gradientList()[1]);
    p->get_stopList()[0]->color = 0x123456;  // a preset the built-in list lacks
    // The new preset goes to the front of the list, which is why it is picked up at index 0 below.
    p->addGradient();
    ASSERT_EQ(p->get_gradientList().size(), builtIn + 1);
    auto added = p->get_gradientList()[0];
    EXPECT_EQ(p->get_undoManager()->getUndoString(), "Undo Insert Gradient");
    // A move: out and back in at 2, one group of the caller's.
    auto group = p->get_undoManager()->createGroup("Move", QKGradientProcessor::UNDO_NOTIFY, p);
    // Both halves are written into the group passed in, and they become one undo step only when
    // addGroup is called. The index 2 counts in the list as it is after the removal; that list
    // holds at least three presets, so the index is in range.
    p->removeGradientUndo(added, group);
    p->insertGradientUndo(added, 2, group);
    p->get_undoManager()->addGroup(group);
    EXPECT_EQ(p->get_gradientList()[2], added);
    // Takes out the preset now at the front. The moved one slides from index 2 to 1, where the new
    // run looks for it.
    p->removeGradientUser(p->get_gradientList()[0]);
    EXPECT_EQ(p->get_gradientList().size(), builtIn);

    // Each change reached the store: a new run reads the list as it is now.
    restart();
    auto next = make();
    // This processor shares no list with p and has to get its presets from the store. p itself
    // lives on with its history, which is used again below.
    next->loadGradients();
    ASSERT_EQ(next->get_gradientList().size(), builtIn);
    EXPECT_EQ(next->get_gradientList()[1]->stops.size(), added->stops.size());
    EXPECT_EQ(next->get_gradientList()[1]->stops[0]->color, 0x123456u) << "the moved preset";

    // Takes back the removal, then the move, then the insertion. The size goes from builtIn to
    // builtIn + 1 and ends at builtIn again, so size alone proves little; the search for the added
    // record shows that the right preset has gone.
    p->get_undoManager()->undoGroup();
    p->get_undoManager()->undoGroup();
    p->get_undoManager()->undoGroup();
    EXPECT_EQ(p->get_gradientList().size(), builtIn);
    EXPECT_EQ(std::find(p->get_gradientList().begin(), p->get_gradientList().end(), added), p->get_gradientList().end())
        << "undone back to before the insertion";
}

// The same document goes through a gradient processor and a fade mask processor. They must differ
// only in colour, which the mask neither keeps on reading nor writes.
TEST_F(GradientPresetsTest, DocumentsRoundTripThroughXmllint) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "fade mask" : "gradient");
        auto p = make(alpha);
        // The first entry becomes the current gradient and the other two the preset list. Only the
        // exact type "linear" is read as linear; "Linear" and the empty type fall to radial.
        // Colours are hexadecimal without a prefix or leading zeros, so "ff" is 0x0000FF.
        p->readGradients(aeris::XML::parse(
            "<gradients>"
            "<gradient type='linear' startX='0.12345' startY='0.5' endX='0.9' endY='0.5' yScale='1'>"
            "<stop color='0' alpha='1' position='0'/><stop color='ff8000' alpha='0.33333' position='1'/></gradient>"
            "<gradient type='Linear' startX='0' startY='0' endX='1' endY='1' yScale='1.5'>"
            "<stop color='ff' alpha='1' position='0'/><stop color='ff00' alpha='1' position='1'/></gradient>"
            "<gradient type='' startX='0' startY='0' endX='1' endY='1' yScale='1'>"
            "<stop color='ff' alpha='1' position='0'/><stop color='ff00' alpha='1' position='1'/></gradient>"
            "</gradients>"));
        ASSERT_TRUE(p->get_currentGradient());
        ASSERT_EQ(p->get_gradientList().size(), 2u) << "the first is the last used, not a preset";
        EXPECT_EQ(p->get_currentGradient()->type, QKGradientProcessor::TYPE_LINEAR);
        EXPECT_EQ(p->get_gradientList()[0]->type, QKGradientProcessor::TYPE_RADIAL) << "\"Linear\" is no linear";
        EXPECT_EQ(p->get_gradientList()[1]->type, QKGradientProcessor::TYPE_RADIAL);
        EXPECT_EQ(p->get_currentGradient()->stops[1]->color, alpha ? 0u : 0xFF8000u);
        const aeris::XML written = p->writeGradients();
        EXPECT_EQ(lint(written), "valid");
        const std::string markup = written.toXMLString();
        // The find is true when there is no colour attribute at all, and that has to hold exactly
        // when this is the mask.
        EXPECT_EQ(markup.find("color=") == std::string::npos, alpha) << markup;
        if (!alpha) EXPECT_NE(markup.find("color=\"0\""), std::string::npos) << "black is \"0\"";
        EXPECT_NE(markup.find("startX=\"0.123\""), std::string::npos) << "three decimals";
        EXPECT_NE(markup.find("type=\"linear\""), std::string::npos);

        auto fresh = make(alpha);
        // Rounding to three decimals loses digits in the first writing only: 0.12345 becomes
        // 0.123. Reading that text and writing it again must give the same text, so a list doesn't
        // drift when it is loaded and stored repeatedly.
        fresh->readGradients(aeris::XML::parse(markup));
        ASSERT_EQ(fresh->get_gradientList().size(), 2u);
        EXPECT_EQ(fresh->writeGradients().toXMLString(), markup) << "read back equal";
        EXPECT_DOUBLE_EQ(fresh->get_currentGradient()->stops[1]->alpha, 0.333);
    }
}

TEST_F(GradientPresetsTest, StoredListsAreChecked) {
    struct Case {
        const char* name;
        const char* gradient;
    };
    // Each entry breaks one rule and keeps the others, so the reason in the log can be matched to
    // its entry: a start that is no number, a single stop, 0.8 before 0.2, and a position of 1.5.
    const Case bad[] = {
        {"no number", "<gradient type='linear' startX='x' startY='0' endX='1' endY='1' yScale='1'>"
                      "<stop color='0' alpha='1' position='0'/><stop color='0' alpha='1' position='1'/></gradient>"},
        {"one stop", "<gradient type='linear' startX='0' startY='0' endX='1' endY='1' yScale='1'>"
                     "<stop color='0' alpha='1' position='0'/></gradient>"},
        {"out of order", "<gradient type='linear' startX='0' startY='0' endX='1' endY='1' yScale='1'>"
                         "<stop color='0' alpha='1' position='0.8'/><stop color='0' alpha='1' position='0.2'/></gradient>"},
        {"past 1", "<gradient type='linear' startX='0' startY='0' endX='1' endY='1' yScale='1'>"
                   "<stop color='0' alpha='1' position='0'/><stop color='0' alpha='1' position='1.5'/></gradient>"},
    };
    const std::string good =
        "<gradient type='radial' startX='0.5' startY='0.5' endX='1' endY='0.5' yScale='1'>"
        "<stop color='123456' alpha='1' position='0'/><stop color='654321' alpha='0' position='1'/></gradient>";
    // The good gradient stands at both ends with the bad ones between. The first becomes the
    // current gradient and the last must still be reached, which leaves exactly one preset.
    std::string stored = "<gradients>" + good;
    for (const Case& c : bad) stored += c.gradient;
    stored += good + "</gradients>";
    neb::NEBPrefs::prefs().set(QKGradientProcessor::PREF_KEY, aeris::Value(aeris::XML::parse(stored)));
    auto p = make();
    // The reasons for dropping entries go to stderr while the list loads, so the capture has to
    // surround this call alone.
    testing::internal::CaptureStderr();
    p->loadGradients();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(p->get_currentGradient());
    EXPECT_EQ(p->get_currentGradient()->stops[0]->color, 0x123456u);
    EXPECT_EQ(p->get_gradientList().size(), 1u) << "the four bad ones dropped";
    for (const char* why : {"no number", "fewer than two stops", "out of order", "outside 0 to 1"})
        EXPECT_NE(log.find(why), std::string::npos) << why << " in " << log;

    // A stored list that leaves nothing: the built-in one.
    neb::NEBPrefs::prefs().set(QKGradientProcessor::PREF_KEY, aeris::Value(aeris::XML::parse("<gradients/>")));
    auto q = make();
    q->loadGradients();
    ASSERT_TRUE(q->get_currentGradient());
    EXPECT_GE(q->get_gradientList().size(), 3u);
    // The mask must find a current gradient and at least two presets of its own, although the list
    // just stored under PREF_KEY is empty.
    auto mask = make(true);
    mask->loadGradients();
    ASSERT_TRUE(mask->get_currentGradient()) << "the fade mask's own built-in list";
    EXPECT_GE(mask->get_gradientList().size(), 2u);
}

TEST_F(GradientPresetsTest, FillArraysAndGradientSpace) {
    auto p = make();
    redToBlue(*p);
    // The position 0.502 is chosen for the ratio: 0.502 x 255 = 128.01, which has to come out as
    // the whole number 128.
    p->insertStop(QKGradientProcessor::createStop(0x00FF00, 0.5, 0.502));
    const auto a = p->createArrays();
    EXPECT_EQ(a.colors, (std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
    EXPECT_EQ(a.alphas, (std::vector<double>{1, 0.5, 0}));
    EXPECT_EQ(a.ratios, (std::vector<double>{0, 128, 255}));
    auto mask = make(true);
    // For a mask the colours of the stops don't count: red and blue both become ALPHA_COLOR, with
    // one entry per stop.
    redToBlue(*mask);
    EXPECT_EQ(mask->createArrays().colors, (std::vector<std::uint32_t>(2, QKGradientProcessor::ALPHA_COLOR)));

    // Where the gradient space's ends land: linear ratio 0 and 255 on start and end, any
    // direction; radial 255 at len along and yScale x len across.
    struct Case {
        Point start, end;
    };
    // A horizontal line, a vertical one pointing up, and a slanted one with sides 30 and 40, so of
    // length 50. Together they catch swapped axes and lost signs.
    for (const Case& c : {Case{{10, 20}, {110, 20}}, Case{{50, 50}, {50, 10}}, Case{{0, 0}, {-30, 40}}}) {
        SCOPED_TRACE(std::to_string(c.end.x) + "," + std::to_string(c.end.y));
        // The linear gradient spans the whole width from -819.2 to 819.2, while the radial one
        // spans from the centre at 0 to 819.2. For a line of length 100 the linear scale is
        // therefore 100 / 1638.4 and the radial one 100 / 819.2.
        const aeris::Matrix linear = QKGradientProcessor::createMatrix(QKGradientProcessor::TYPE_LINEAR, c.start, c.end);
        const Point s = linear.transformPoint(Point(-819.2, 0)), e = linear.transformPoint(Point(819.2, 0));
        EXPECT_NEAR(s.x, c.start.x, 1e-9);
        EXPECT_NEAR(s.y, c.start.y, 1e-9);
        EXPECT_NEAR(e.x, c.end.x, 1e-9);
        EXPECT_NEAR(e.y, c.end.y, 1e-9);
        const aeris::Matrix radial = QKGradientProcessor::createMatrix(QKGradientProcessor::TYPE_RADIAL, c.start, c.end, 0.5);
        const Point centre = radial.transformPoint(Point(0, 0)), along = radial.transformPoint(Point(819.2, 0));
        const Point across = radial.transformPoint(Point(0, 819.2));
        const double len = std::hypot(c.end.x - c.start.x, c.end.y - c.start.y);
        EXPECT_NEAR(centre.x, c.start.x, 1e-9);
        EXPECT_NEAR(along.x, c.end.x, 1e-9);
        EXPECT_NEAR(along.y, c.end.y, 1e-9);
        // Only the distance from the centre is checked, not the side on which the point lies. For
        // the slanted line it is 0.5 x 50 = 25.
        EXPECT_NEAR(std::hypot(across.x - c.start.x, across.y - c.start.y), 0.5 * len, 1e-9);
    }
}

TEST_F(GradientPresetsTest, TypeDefaultsClampingAndAngles) {
    auto p = make();
    p->set_startRect(aeris::Rectangle(0, 0, 400, 200));
    redToBlue(*p);
    // The radial default runs from the centre of the rectangle to the middle of its right edge.
    // Its yScale is height / width = 200 / 400 = 0.5, so the ellipse touches the top: 200 x 0.5 =
    // 100 above the centre at y 100 is y 0.
    p->setType(QKGradientProcessor::TYPE_RADIAL);
    EXPECT_EQ(p->get_startPoint().x, 200);
    EXPECT_EQ(p->get_startPoint().y, 100);
    EXPECT_EQ(p->get_endPoint().x, 400);
    EXPECT_EQ(p->get_endPoint().y, 100);
    EXPECT_EQ(p->get_yScale(), 0.5);
    EXPECT_EQ(p->scalePoint().x, 200) << "across the axis, up the screen";
    EXPECT_EQ(p->scalePoint().y, 0);
    p->setType(QKGradientProcessor::TYPE_LINEAR);
    // Three calls of setType make three steps, since an unchanged type isn't skipped and the stops
    // put in by redToBlue recorded nothing.
    p->setType(QKGradientProcessor::TYPE_LINEAR);
    EXPECT_EQ(p->get_undoManager()->get_groupStack().size(), 3u) << "the same type again is a step too";
    EXPECT_EQ(p->get_undoManager()->getUndoString(), "Undo Set Type");
    EXPECT_EQ(p->get_startPoint().y, 0);
    EXPECT_EQ(p->get_endPoint().y, 200);

    struct Clamp {
        Point p;
        bool moved;
        Point to;
    };
    // The limit holds for the absolute value of each coordinate. When one exceeds it, both are
    // scaled by the same factor, so the direction is kept: (4096, 1024) x 2048 / 4096 = (2048,
    // 512). A point within the limit stays exactly as it is.
    const Clamp cases[] = {
        {{100, -50}, false, {100, -50}},
        {{0, 5000}, true, {0, 2048}},          // vertical
        {{4096, 1024}, true, {2048, 512}},     // along the line to the origin
        {{-1000, -4096}, true, {-500, -2048}},
        {{5000, 0}, true, {2048, 0}},
    };
    for (const Clamp& c : cases) {
        // clamp writes its result into the point it is given, and the return value says whether it
        // moved. The copy keeps the original for the message.
        Point q = c.p;
        EXPECT_EQ(QKGradientProcessor::clamp(q, 2048), c.moved) << c.p.x << "," << c.p.y;
        EXPECT_NEAR(q.x, c.to.x, 1e-9);
        EXPECT_NEAR(q.y, c.to.y, 1e-9);
    }
    // The result is the first angle less the second, brought into the short range. In the second
    // check the angles are about pi - 0.01 and -pi + 0.01; their difference, 2 pi - 0.02, has to
    // wrap round to -0.02.
    EXPECT_NEAR(QKGradientProcessor::angleFromPoints(Point(1, 0), Point(0, 1)), -M_PI / 2, 1e-12);
    EXPECT_NEAR(QKGradientProcessor::angleFromPoints(Point(-1, 0.01), Point(-1, -0.01)), -0.02, 1e-3)
        << "the short way round across the left";
}

}  // namespace
}  // namespace editor::processor::test
