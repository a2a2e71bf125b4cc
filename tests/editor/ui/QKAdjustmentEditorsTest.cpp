// The curves graph and the levels editor: the curve model's tables (worked values, the
// overshoot cut, close points, refused lists), touch editing of the graph on the virtual
// clock (insertion, neighbour and graph limits, end points, the live throttle, delete,
// reset, the channel switch), and the levels editor's maps, handle picks and limits, its
// throttle, reset, histograms of straight values and the narrow and empty cases.

#include <cmath>

#include "EditorScreen.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "editor/ui/QKColorGradationsView.h"
#include "editor/ui/QKLevelView.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NEBMessageHandler.h"

namespace editor::ui::test {
namespace {

using aeris::Point;
using CurvePoint = QKColorGradationsView::Point;
using PointList = QKColorGradationsView::PointList;

// The selectors a view sent, with "?" in front of test messages.
class SentRecorder : public neb::NEBMessageHandler {
public:
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        sent.push_back((message->get_isTestMessage() ? "?" : "") + message->get_selector());
        return true;
    }
    std::vector<std::string> sent;
};

PointList points(std::initializer_list<std::pair<double, double>> at) {
    PointList list;
    for (auto [x, y] : at) {
        CurvePoint p;
        p.x = x;
        p.y = y;
        list.push_back(p);
    }
    return list;
}

// A view whose composite curve has these points (tangents recomputed).
std::shared_ptr<QKColorGradationsView> curveView(const PointList& composite) {
    auto view = neb::NEBObject::create<QKColorGradationsView>();
    auto all = view->getPoints();
    all[0] = composite;
    EXPECT_TRUE(view->setPoints(all));
    return view;
}

std::vector<std::uint32_t> identity(int shift) {
    std::vector<std::uint32_t> t;
    for (std::uint32_t i = 0; i < 256; ++i) t.push_back(i << shift);
    return t;
}

TEST(CurveModelTest, TablesOfWorkedCurves) {
    struct Entry {
        int index;
        std::uint32_t value;
    };
    struct Case {
        const char* name;
        PointList list;
        std::vector<Entry> entries;
    };
    const Case cases[] = {
        {"default line", QKColorGradationsView::defaultList(), {{0, 0}, {64, 64}, {128, 128}, {255, 255}}},
        {"a middle point", points({{0, 0}, {0.5, 0.75}, {1, 1}}), {{0, 0}, {64, 108}, {128, 192}, {192, 235}, {255, 255}}},
        {"a straight line", points({{0, 0.2}, {1, 0.8}}), {{0, 51}, {128, 128}, {255, 204}}},
        {"an overshoot cut", points({{0, 0}, {0.1, 0.9}, {0.2, 1}, {1, 1}}), {{34, 255}, {51, 255}, {200, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = curveView(c.list);
        const auto table = view->getLUT(QKColorGradationsView::MODE_CURVE);
        for (const Entry& e : c.entries) EXPECT_EQ(table[std::size_t(e.index)], e.value) << e.index;
    }
    EXPECT_LT(curveView(points({{0, 0}, {0.1, 0.9}, {0.2, 1}, {1, 1}}))->getLUT(0)[33], 255u) << "cut from 34 on";
    EXPECT_EQ(neb::NEBObject::create<QKColorGradationsView>()->getLUT(2), identity(0));
    const auto source = identity(0);
    EXPECT_EQ(neb::NEBObject::create<QKColorGradationsView>()->getLUT(0, &source, 16), identity(16));
    EXPECT_EQ(neb::NEBObject::create<QKColorGradationsView>()->getLUT(0, &source, 40), identity(8)) << "shift & 31";
}

TEST(CurveModelTest, TangentsValuesAndEnds) {
    auto list = points({{0, 0}, {0.5, 0.75}, {1, 1}});
    QKColorGradationsView::recalcPoints(list);
    EXPECT_DOUBLE_EQ(list[1].vectorX, 1);
    EXPECT_DOUBLE_EQ(list[1].vectorY, 1);
    EXPECT_DOUBLE_EQ(list[1].len1, 1.0 / 6);
    EXPECT_DOUBLE_EQ(list[1].len2, -1.0 / 6);
    EXPECT_DOUBLE_EQ(list[0].vectorX, 1.0 / 6);
    EXPECT_DOUBLE_EQ(list[0].vectorY, 7.0 / 24);
    EXPECT_DOUBLE_EQ(list[2].vectorX, -1.0 / 6);
    EXPECT_DOUBLE_EQ(list[2].vectorY, -1.0 / 24);
    EXPECT_DOUBLE_EQ(list[2].len2, 1);

    auto view = curveView(points({{0, 0}, {0.5, 0.75}, {1, 1}}));
    EXPECT_DOUBLE_EQ(view->getValueForX(0.25), 0.421875);
    EXPECT_DOUBLE_EQ(view->getValueForX(0.5), 0.75);
    EXPECT_DOUBLE_EQ(view->getValueForX(0.75), 0.921875);
    EXPECT_DOUBLE_EQ(curveView(points({{0, 0}, {0.1, 0.9}, {0.2, 1}, {1, 1}}))->getValueForX(0.15), 1);
    auto raised = curveView(points({{0, 0.3}, {1, 0.6}}));
    EXPECT_DOUBLE_EQ(raised->getValueForX(-0.5), 0.3);
    EXPECT_DOUBLE_EQ(raised->getValueForX(1.5), 0.6);
}

TEST(CurveModelTest, EveryEntryLiesOnItsSegmentHoweverCloseThePoints) {
    // Three points within one table step: a walk of one segment per entry fell behind.
    auto view = curveView(points({{0, 0}, {0.5, 0.2}, {0.501, 0.8}, {0.502, 0.3}, {0.503, 0.9}, {1, 1}}));
    const auto table = view->getLUT(0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(table[std::size_t(i)], std::uint32_t(std::floor(view->getValueForX(i / 255.0) * 255 + 0.5))) << i;
}

TEST(CurveModelTest, PointsRoundTripAndRefusedListsKeepTheCurves) {
    auto view = curveView(points({{0, 0.1}, {0.3, 0.6}, {0.7, 0.5}, {1, 0.9}}));
    auto all = view->getPoints();
    all[3] = points({{0, 1}, {1, 0}});
    ASSERT_TRUE(view->setPoints(all));
    std::vector<std::vector<std::uint32_t>> tables;
    for (int mode = 0; mode < 4; ++mode) tables.push_back(view->getLUT(mode));
    auto copy = view->getPoints();
    auto other = neb::NEBObject::create<QKColorGradationsView>();
    ASSERT_TRUE(other->setPoints(copy));
    for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(other->getLUT(mode), tables[std::size_t(mode)]) << mode;

    const struct {
        const char* name;
        PointList list;
    } refused[] = {
        {"one point", points({{0, 0.5}})},
        {"no point", {}},
        {"equal x", points({{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}})},
        {"x going back", points({{0, 0}, {0.6, 0.2}, {0.4, 0.8}, {1, 1}})},
    };
    for (const auto& r : refused) {
        auto bad = copy;
        bad[2] = r.list;
        EXPECT_FALSE(view->setPoints(bad)) << r.name;
        for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(view->getLUT(mode), tables[std::size_t(mode)]) << r.name;
    }
}

class AdjustmentEditorsTest : public EditorScreen {
protected:
    void SetUp() override { ASSERT_TRUE(start(480, 640)); }
    template <class View>
    std::shared_ptr<View> make(const std::string& element, int width, int height) {
        return std::dynamic_pointer_cast<View>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            "<" + element + " width='" + std::to_string(width) + "' height='" + std::to_string(height) + "'/>")));
    }
    std::shared_ptr<SentRecorder> recorder = neb::NEBObject::create<SentRecorder>();
};

// A 330 x 330 graph: its square is 270 pixels from 30 to 300 (unit x 0.5 at 165).
TEST_F(AdjustmentEditorsTest, TheCurvesGraphUnderTheFinger) {
    auto view = make<QKColorGradationsView>("qkcolorgradationsview", 330, 330);
    ASSERT_TRUE(view);
    view->set_module(recorder);
    auto at = [&](int k) {
        const auto& p = view->pointArray()[std::size_t(k)];
        return Point(30 + p.x * 270, 30 + (1 - p.y) * 270);
    };
    // A tap in a free gap adds a point under the finger; the release reports it.
    view->startMouseTracking(Point(165, 100), nullptr);
    view->endMouseTracking(Point(165, 100), Point(165, 100), Point(165, 100), nullptr);
    ASSERT_EQ(view->pointArray().size(), 3u);
    EXPECT_NEAR(at(1).x, 165, 1e-9);
    EXPECT_NEAR(at(1).y, 100, 1e-9);
    EXPECT_EQ(recorder->sent, std::vector<std::string>{"CurveChanged"});

    // A touch within 30 pixels horizontally picks the point at any height; dragged right
    // and up, it stops 30 pixels before the last point and at the graph's top.
    recorder->sent.clear();
    view->startMouseTracking(Point(180, 290), nullptr);
    EXPECT_EQ(view->get_curPointIdx(), 1);
    view->currentMouseTracking(Point(180, 290), Point(900, -500), Point(180, 290), true, nullptr);
    EXPECT_NEAR(at(1).x, 270, 1e-9);
    EXPECT_NEAR(at(1).y, 30, 1e-9);
    EXPECT_TRUE(recorder->sent.empty()) << "nothing while the finger moves";
    // Resting: one live message on the second hold tick, then none until it moves again.
    for (int tick = 0; tick < 5; ++tick)
        view->currentMouseTracking(Point(180, 290), Point(900, -500), Point(900, -500), false, nullptr);
    EXPECT_EQ(recorder->sent, std::vector<std::string>{"?CurveChanged"});
    // A finger that keeps moving sends nothing more until the release.
    for (int step = 0; step < 5; ++step) {
        view->currentMouseTracking(Point(180, 290), Point(200 + step, 150), Point(200, 150), true, nullptr);
        view->currentMouseTracking(Point(180, 290), Point(200 + step, 150), Point(200 + step, 150), false, nullptr);
    }
    view->endMouseTracking(Point(180, 290), Point(204, 150), Point(204, 150), nullptr);
    EXPECT_EQ(recorder->sent, (std::vector<std::string>{"?CurveChanged", "CurveChanged"}));

    // The end points move only vertically and clamp at the graph's bottom.
    view->startMouseTracking(Point(40, 200), nullptr);
    EXPECT_EQ(view->get_curPointIdx(), 0);
    view->currentMouseTracking(Point(40, 200), Point(200, 900), Point(40, 200), true, nullptr);
    EXPECT_EQ(view->pointArray()[0].x, 0);
    EXPECT_EQ(view->pointArray()[0].y, 0);
    view->startMouseTracking(Point(320, 200), nullptr);
    EXPECT_EQ(view->get_curPointIdx(), 2);
    view->currentMouseTracking(Point(320, 200), Point(100, 120), Point(320, 200), true, nullptr);
    EXPECT_EQ(view->pointArray()[2].x, 1);

    // "deleteKnob": an end point and no point stay; an inner point goes and is reported.
    recorder->sent.clear();
    auto command = [&](const std::string& selector, const neb::NEBObjectPtr& sender = nullptr) {
        return neb::NEBControlMessage::send(view, selector, sender);
    };
    EXPECT_TRUE(command("deleteKnob"));
    EXPECT_EQ(view->pointArray().size(), 3u) << "the last point stays";
    view->startMouseTracking(Point(200, 150), nullptr);
    EXPECT_EQ(view->get_curPointIdx(), 1);
    EXPECT_TRUE(command("deleteKnob"));
    EXPECT_EQ(view->pointArray().size(), 2u);
    EXPECT_EQ(view->get_curPointIdx(), -1);
    EXPECT_TRUE(command("deleteKnob"));
    EXPECT_EQ(view->pointArray().size(), 2u);
    EXPECT_EQ(recorder->sent, std::vector<std::string>{"CurveChanged"});

    // "RGBMode" item 2 edits green; the others are drawn at half alpha behind it.
    auto bent = view->getPoints();
    bent[1] = points({{0, 0.8}, {1, 0.8}});
    ASSERT_TRUE(view->setPoints(bent));
    auto radio = neb::NEBObject::create<neb::NEBRadioGroup>();
    radio->set_selectedItem(2);
    EXPECT_TRUE(command("RGBMode", radio));
    EXPECT_EQ(view->get_curveMode(), 2);
    view->startMouseTracking(Point(165, 200), nullptr);
    EXPECT_EQ(view->getPoints()[2].size(), 3u) << "the touch edits the green curve";
    EXPECT_EQ(view->getPoints()[0].size(), 2u) << "the composite keeps its points";
    auto shot = std::make_shared<aeris::BitmapData>(330, 330, true, 0);
    shot->draw(view->selectionLayer());
    const std::uint32_t red = shot->getPixel32(100, 84);  // the red curve at y 0.8
    EXPECT_NEAR(double(red >> 24), 127.5, 20) << std::hex << red;
    EXPECT_EQ((red >> 16) & 0xFF, 0xFFu);

    // "ResetFilter": all four default lines, the channel kept, no current point, reported.
    recorder->sent.clear();
    EXPECT_TRUE(command("ResetFilter"));
    for (int mode = 0; mode < 4; ++mode) EXPECT_EQ(view->getLUT(mode), identity(0)) << mode;
    EXPECT_EQ(view->get_curveMode(), 2);
    EXPECT_EQ(view->get_curPointIdx(), -1);
    EXPECT_EQ(recorder->sent, std::vector<std::string>{"CurveChanged"});
    // set curveMode only reports: the edited list stays green.
    view->set_curveMode(1);
    view->startMouseTracking(Point(165, 250), nullptr);
    EXPECT_EQ(view->getPoints()[2].size(), 3u);
    EXPECT_EQ(view->getPoints()[1].size(), 2u);
}

// A 330 x 200 editor: sliders from 30 to 300, the input slider above y 100.
TEST_F(AdjustmentEditorsTest, TheLevelsEditorsHandlesMapsAndHistograms) {
    using L = QKLevelView;
    auto view = make<L>("qklevelview", 330, 200);
    ASSERT_TRUE(view);
    view->set_target(recorder);
    auto maps = [&] {
        std::vector<std::uint32_t> r, g, b;
        view->getMapValues(r, g, b);
        return std::array<std::vector<std::uint32_t>, 3>{r, g, b};
    };
    EXPECT_EQ(maps(), (std::array<std::vector<std::uint32_t>, 3>{identity(16), identity(8), identity(0)}));
    auto values = L::NEUTRAL;
    values[0] = 0.5;  // composite input black point
    view->setValues(values);
    EXPECT_EQ(maps()[1][127], 0u);
    EXPECT_EQ(maps()[1][255], 255u << 8);
    EXPECT_EQ(L::levelFunc(0.2, 0.6, 0, 0.6, 0.1, 0.9), 0.9) << "at max";
    EXPECT_EQ(L::levelFunc(0.6, 0.4, 0, 0.3, 0.1, 0.9), 0.1) << "max below min";
    EXPECT_EQ(L::levelFunc(0.5, 0.5, 0, 0.49, 0.1, 0.9), 0.1) << "max at min";

    // Picks: ties go to the white point over the black one, and to the output black point.
    struct Pick {
        const char* name;
        double min, max, gamma;
        Point at;
        int mode;
    };
    const Pick picks[] = {
        {"black", 0, 1, 0, {40, 50}, L::TRACK_MODE_START},
        {"gamma", 0, 1, 0, {160, 50}, L::TRACK_MODE_GAMMA},
        {"white", 0, 1, 0, {290, 50}, L::TRACK_MODE_END},
        {"tie of black and white, gamma at white", 0.2, 1, 1, {192, 50}, L::TRACK_MODE_END},
        {"output tie", 0, 1, 0, {165, 150}, L::TRACK_MODE_OUTSTART},
        {"output white", 0, 1, 0, {200, 150}, L::TRACK_MODE_OUTEND},
    };
    for (const Pick& p : picks) {
        auto v = L::NEUTRAL;
        v[0] = p.min;
        v[1] = p.max;
        v[2] = p.gamma;
        view->setValues(v);
        view->startMouseTracking(p.at, nullptr);
        EXPECT_EQ(view->get_trackMode(), p.mode) << p.name;
        view->endMouseTracking(p.at, p.at, p.at, nullptr);
    }

    // Limits: black stops 6 pixels before white and at x 30; gamma stays inside and keeps
    // its value while an input handle moves.
    auto v = L::NEUTRAL;
    v[2] = 0.4;
    view->setValues(v);
    auto drag = [&](Point from, double toX) {
        view->startMouseTracking(from, nullptr);
        view->currentMouseTracking(from, Point(toX, from.y), from, true, nullptr);
        view->endMouseTracking(from, Point(toX, from.y), Point(toX, from.y), nullptr);
        return view->handlePositions();
    };
    EXPECT_EQ(drag(Point(35, 50), 400)[0], 294);
    EXPECT_NEAR(view->getValues()[2], 0.4, 1e-9) << "gamma kept as a value";
    EXPECT_EQ(drag(Point(290, 50), -50)[0], 30);
    view->setValues(v);
    const double gamma = view->handlePositions()[1];
    EXPECT_EQ(drag(Point(gamma, 50), -100)[1], 31);
    EXPECT_EQ(drag(Point(32, 50), 900)[1], 299);

    // Live on: one "LevelsChanged" a move; off: one after a rest of two ticks, a final at
    // the release.
    struct Throttle {
        bool live;
        std::vector<std::string> sent;
    };
    for (const Throttle& t : {Throttle{true, {"LevelsChanged", "LevelsChanged", "LevelsFinalChanged"}},
                              Throttle{false, {"LevelsChanged", "LevelsFinalChanged"}}}) {
        view->set_liveAction(t.live);
        view->setValues(std::nullopt);
        recorder->sent.clear();
        const Point from(40, 150);
        view->startMouseTracking(from, nullptr);
        view->currentMouseTracking(from, Point(60, 150), from, true, nullptr);
        view->currentMouseTracking(from, Point(80, 150), Point(60, 150), true, nullptr);
        for (int tick = 0; tick < 5; ++tick)
            view->currentMouseTracking(from, Point(80, 150), Point(80, 150), false, nullptr);
        view->endMouseTracking(from, Point(80, 150), Point(80, 150), nullptr);
        EXPECT_EQ(recorder->sent, t.sent) << "live " << t.live;
    }
    // The drag turns the framework's update after events off, the release back on.
    EXPECT_TRUE(neb::NEBFrameworkInterface::get_updateAfterEvent());
    view->startMouseTracking(Point(40, 50), nullptr);
    EXPECT_FALSE(neb::NEBFrameworkInterface::get_updateAfterEvent());
    view->endMouseTracking(Point(40, 50), Point(40, 50), Point(40, 50), nullptr);
    EXPECT_TRUE(neb::NEBFrameworkInterface::get_updateAfterEvent());

    // Reset: all four channels, reported at once.
    auto changed = L::NEUTRAL;
    for (double& x : changed) x = x == 0 ? 0.2 : 0.8;
    view->setValues(changed);
    recorder->sent.clear();
    EXPECT_TRUE(neb::NEBControlMessage::send(view, "ResetLevels", nullptr));
    EXPECT_EQ(view->getValues(), L::NEUTRAL);
    EXPECT_EQ(recorder->sent, std::vector<std::string>{"LevelsFinalChanged"});

    // setEditMode(2) shows green's handles.
    auto green = L::NEUTRAL;
    green[10] = 0.5;
    green[14] = 0.25;
    view->setValues(green);
    view->setEditMode(L::EDIT_MODE_G);
    EXPECT_EQ(view->handlePositions()[0], 30 + 0.5 * 270);
    EXPECT_EQ(view->handlePositions()[4], 30 + 0.25 * 270);

    // Histograms of straight values: a half-transparent red counts as full red.
    auto layer = std::make_shared<aeris::BitmapData>(4, 1, true, 0);
    layer->setPixel32(0, 0, 0x80FF0000);
    layer->setPixel32(1, 0, 0xFF00FF00);
    layer->setPixel32(2, 0, 0xFF00FF00);
    layer->setPixel32(3, 0, 0x00000000);
    view->setHistogram(layer);
    EXPECT_EQ(view->counts(0)[255], 1);
    EXPECT_EQ(view->counts(0)[0], 3);
    EXPECT_EQ(view->counts(1)[255], 2);
    EXPECT_EQ(view->get_maxCount(), 4) << "one scale for the three: blue 0 four times";
    // No count at all and a view too narrow for its margins draw without NaN.
    view->setHistogram(nullptr);
    view->refreshGraphics();
    const auto bounds = view->histogramLayer(0)->getBounds(view->get_drawContainer());
    EXPECT_TRUE(std::isfinite(bounds.height) && std::isfinite(bounds.y));
    auto narrow = make<L>("qklevelview", 60, 200);
    ASSERT_TRUE(narrow);
    narrow->startMouseTracking(Point(30, 50), nullptr);
    narrow->currentMouseTracking(Point(30, 50), Point(40, 50), Point(30, 50), true, nullptr);
    narrow->endMouseTracking(Point(30, 50), Point(40, 50), Point(40, 50), nullptr);
    for (double x : narrow->getValues()) EXPECT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace editor::ui::test
