// The installed-fonts text tool without a window: opened by the document's "editText",
// its layout against pango-view's rendering of the same line, the corners of a
// transformed commit, the one "CreateText" step with exact undo and redo, typing in edit
// mode on the virtual clock, and the font list.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "TransformFixture.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/AsciiText.h"
#include "aeris/text/Font.h"
#include "aeris/text/TextLine.h"
#include "editor/processor/QKTextProcessor.h"
#include "editor/tool/QKTool.h"
#include "neb/application/NEBUndoManager.h"
#include "support/Picture.h"
#include "support/PixelWords.h"
#include "support/VirtualScreen.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKTextField.h"

namespace editor::processor::test {
namespace {

using aeris::Point;
using aeris::Rectangle;

// The largest channel difference of two 0xRRGGBB colours.
int colourGap(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift : {16, 8, 0}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// The box of a picture's pixels that are not white.
Rectangle inkBox(const lumora::test::Picture& p) {
    int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) != 0xFFFFFF)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    return x1 < 0 ? Rectangle() : Rectangle(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// The document's neighbours with a settable interface language.
class TextServices : public ProcessorServices {
public:
    TextServices() : ProcessorServices("textProcessor") {}
    std::string language() override { return lang; }
    std::string lang = "en";
};

class TextProcessorTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        processor->set_id("textProcessor");
        manager->setProcessorList({processor});
        services->processor = processor;
        services->manager = manager;
        app::QKModelServices::install(services);
        module->set_refID("textPanel");
        module->set_refDispatcher(dispatcher);
    }
    void TearDown() override {
        app::QKModelServices::install(nullptr);
        if (canvas) canvas->set_model(nullptr);
        ProcessorFixture::TearDown();
    }
    // A document in a view at 100 %, its one layer transparent.
    void openDocument(int width, int height) {
        makeDocument(width, height);
        auto layer = model->layerManager()->currentLayer();
        auto pixels = layer->lockBigBitmapData();
        pixels->fillRect(pixels->rect(), 0);
        layer->unlockBigBitmapData(true);
        canvas = neb::NEBObject::create<app::QKEditorView>();
        canvas->sizeTo(width + 20, height + 150);
        canvas->set_model(model);
        canvas->sizeTo(width + 20, height + 150);
        canvas->layerInserted(model->layerList()[0], 0);
        canvas->setupView(width + 20, height + 150);
        model->undoManager()->reset();
    }
    // The document's command opens the tool; its panel reports its set-up.
    void start() {
        ASSERT_TRUE(neb::NEBControlMessage::send(model, "editText", nullptr));
        neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
    }
    void closePanel() { neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module); }
    void apply() {
        send("ApplyTransform");
        loop.loop()->advance(1);
        closePanel();
    }
    bool send(const std::string& selector) { return neb::NEBControlMessage::send(processor, selector, nullptr); }
    int toolSteps() const { return processor->undoManager()->get_stackCounter(); }
    int documentSteps() const { return model->undoManager()->get_stackCounter(); }
    // Places the box so that the first line's logical top-left is at that whole pixel.
    void placeLineTop(double x, double y) {
        ASSERT_FALSE(processor->textLines().empty());
        const auto& line = processor->textLines()[0];
        processor->setPosition(x, y - (line->y() - line->ascent()));
    }

    std::shared_ptr<QKTextProcessor> processor = neb::NEBObject::create<QKTextProcessor>();
    std::shared_ptr<TextServices> services = std::make_shared<TextServices>();
    std::shared_ptr<::ui::QKBasePanelModule> module = neb::NEBObject::create<::ui::QKBasePanelModule>();
    std::shared_ptr<neb::NEBReferenceDispatcher> dispatcher = neb::NEBObject::create<neb::NEBReferenceDispatcher>();
    std::shared_ptr<app::QKEditorView> canvas;
    lumora::test::TempDir work;
};

// ---- opening and layout ----

TEST_F(TextProcessorTest, OpensAboveTheCurrentLayerWithTheSizeFromTheDocumentAndTheBoxPlaced) {
    openDocument(200, 300);
    auto base = model->layerManager()->currentLayer();
    start();
    EXPECT_TRUE(processor->active());
    EXPECT_EQ(processor->fontName(), QKTextProcessor::INITIAL_FONT_DROID);
    EXPECT_EQ(processor->fontSize(), 43);  // floor(300 / 7 + 0.5)
    EXPECT_EQ(processor->fontText(), "Text");
    ASSERT_EQ(model->layerList().size(), 2u);
    EXPECT_EQ(model->layerList()[1], processor->tempWorkingLayer());
    EXPECT_EQ(model->layerManager()->currentLayer(), base);
    const Rectangle box = processor->startRect();
    ASSERT_GT(box.width, 10);
    EXPECT_NEAR(box.height, 43 * 1.16, 43 * 0.3);
    EXPECT_DOUBLE_EQ(processor->position().x, (200 - box.width) * 0.5);
    EXPECT_DOUBLE_EQ(processor->position().y, (300 - box.height) * 0.75);
    // A missing default face lays out in the face fontconfig puts in its place.
    EXPECT_EQ(processor->textLines().size(), 1u);
    send("CancelTransform");
    closePanel();
    EXPECT_EQ(model->layerList().size(), 1u);
    EXPECT_EQ(documentSteps(), 0);
}

TEST_F(TextProcessorTest, LinesStackByTheirHeightWithTwoPixelsBetween) {
    openDocument(200, 300);
    start();
    processor->useFont("DejaVu Sans");
    processor->textChanged("Ab\nCd\nEf");
    const auto& lines = processor->textLines();
    ASSERT_EQ(lines.size(), 3u);
    const double h = lines[0]->height();
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(lines[i]->height(), h);
        EXPECT_NEAR(lines[i]->y(), (i + 1) * h + 2 * i, 1e-9) << i;
    }
    // The box is the lines' union in the container's own space.
    EXPECT_NEAR(processor->startRect().y, lines[0]->y() + lines[0]->getBounds(lines[0]).y, 1e-6);
    EXPECT_NEAR(processor->startRect().height, 3 * h + 4, 1e-6);
    send("CancelTransform");
    closePanel();
}

// The untransformed commit is the line pango-view draws in the same face, size and colour
// with the same unhinted layout, placed at the same whole pixel.
TEST_F(TextProcessorTest, AnUntransformedCommitIsPangoViewsRenderingWithinAntialiasing) {
    const auto pangoView = lumora::test::findProgram("pango-view");
    if (!pangoView) GTEST_SKIP() << "pango-view is not installed (scripts/setup installs pango1.0-tools)";
    openDocument(240, 160);
    start();
    processor->useFont("DejaVu Sans");
    processor->textChanged("Lumo gy");
    processor->textColorChanged(0x1050C0);
    placeLineTop(12, 40);
    ASSERT_EQ(processor->fontSize(), 23);
    const std::string png = (work.path() / "line.png").string();
    const std::string command = *pangoView +
                                " -q --pixels --font='DejaVu Sans 23' --hinting=none --hint-metrics=off"
                                " --subpixel-positions --antialias=gray --margin=0 --background=white"
                                " --foreground='#1050C0' --text='Lumo gy' -o '" +
                                png + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto reference = lumora::test::readPNG(png);
    ASSERT_TRUE(reference);
    apply();
    ASSERT_EQ(documentSteps(), 1);
    // Our layer over white, as pango-view draws it.
    auto layer = model->layerManager()->currentLayer();
    auto pixels = layer->lockBigBitmapData();
    lumora::test::Picture ours{240, 160, {}};
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            const std::uint32_t p = pixels->row(y)[x], a = p >> 24;
            auto over = [&](int shift) { return (((p >> shift) & 0xFF) + 255 - a) << shift; };
            ours.rgb.push_back(over(16) | over(8) | over(0));
        }
    layer->unlockBigBitmapData(false);
    // pango-view puts the layout's top at a whole pixel of its own rounding: the two are
    // aligned by their ink, which must lie where the line was placed give or take 1 px.
    const Rectangle ourInk = inkBox(ours), theirInk = inkBox(*reference);
    ASSERT_GT(theirInk.width, 50);
    const int dx = int(ourInk.x - theirInk.x), dy = int(ourInk.y - theirInk.y);
    EXPECT_NEAR(dx, 12, 1);
    EXPECT_NEAR(dy, 40, 1);
    EXPECT_EQ(ourInk.width, theirInk.width);
    EXPECT_EQ(ourInk.height, theirInk.height);
    int worst = 0;
    double total = 0;
    for (int y = 0; y < reference->height; ++y)
        for (int x = 0; x < reference->width; ++x) {
            const int X = x + dx, Y = y + dy;
            const std::uint32_t p = X >= 0 && Y >= 0 && X < 240 && Y < 160 ? ours.at(X, Y) : 0xFFFFFF;
            worst = std::max(worst, colourGap(p, reference->at(x, y)));
            total += colourGap(p, reference->at(x, y));
        }
    EXPECT_LE(worst, 48) << "a pixel differs by more than antialiasing does";
    EXPECT_LT(total / (theirInk.width * theirInk.height), 4) << "the ink differs on average";
}

// A full block's ink is a rectangle: after scale, skew and rotation the committed ink's
// corners are the matrix's images of the untransformed ink's corners.
TEST_F(TextProcessorTest, ATransformedCommitHasItsCornersWhereTheMatrixPutsThem) {
    openDocument(256, 256);
    start();
    processor->useFont("DejaVu Sans");
    processor->textChanged("\u2588\u2588");
    // Where the ink lies in the box's own space: a plain commit's colour bounds.
    const Point at(40, 60);
    processor->setPosition(at.x, at.y);
    auto plain = std::make_shared<aeris::BitmapData>(256, 256, true, 0);
    plain->draw(processor->textContainerSprite(), processor->getTransformMatrix());
    const Rectangle box = plain->getColorBoundsRect(0xFF000000, 0, false);
    ASSERT_GT(box.width, 20);
    // Its edges to a fraction of a pixel: the partly covered pixels of a row and a column.
    auto alpha = [&](int x, int y) { return (plain->row(y)[x] >> 24) / 255.0; };
    const int row = int(box.y + box.height / 2), column = int(box.x + box.width / 4);
    const double left = box.x + 1 - alpha(int(box.x), row), right = box.right() - 1 + alpha(int(box.right()) - 1, row);
    const double top = box.y + 1 - alpha(column, int(box.y));
    const double bottom = box.bottom() - 1 + alpha(column, int(box.bottom()) - 1);
    const Rectangle ink(left - at.x, top - at.y, right - left, bottom - top);

    processor->setScale(1.5, 0.8);
    processor->setSkew(20 * std::numbers::pi / 180, 0);
    processor->setRotation(-30 * std::numbers::pi / 180);
    const aeris::Matrix m = processor->getTransformMatrix();
    const Point corners[4] = {m.transformPoint(Point(ink.x, ink.y)), m.transformPoint(Point(ink.right(), ink.y)),
                              m.transformPoint(Point(ink.right(), ink.bottom())),
                              m.transformPoint(Point(ink.x, ink.bottom()))};
    apply();
    ASSERT_EQ(documentSteps(), 1);
    auto layer = model->layerManager()->currentLayer();
    auto pixels = layer->lockBigBitmapData();
    const Rectangle got = pixels->getColorBoundsRect(0xFF000000, 0, false);
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    Point centre(0, 0);
    for (const Point& c : corners) {
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
        centre = Point(centre.x + c.x / 4, centre.y + c.y / 4);
    }
    EXPECT_NEAR(got.x, std::floor(minX), 1);
    EXPECT_NEAR(got.y, std::floor(minY), 1);
    EXPECT_NEAR(got.right(), std::ceil(maxX), 1);
    EXPECT_NEAR(got.bottom(), std::ceil(maxY), 1);
    auto alphaAt = [&](const Point& p) { return pixels->row(int(std::floor(p.y)))[int(std::floor(p.x))] >> 24; };
    for (const Point& c : corners) {
        const double dx = centre.x - c.x, dy = centre.y - c.y, len = std::hypot(dx, dy);
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_GT(alphaAt(Point(c.x + 2.5 * dx / len, c.y + 2.5 * dy / len)), 200u) << "inside the corner";
        EXPECT_LT(alphaAt(Point(c.x - 2.5 * dx / len, c.y - 2.5 * dy / len)), 30u) << "outside the corner";
    }
    layer->unlockBigBitmapData(false);
}

// ---- the commit in the document's history ----

TEST_F(TextProcessorTest, ApplyIsOneCreateTextStepThatUndoesAndRedoesExactly) {
    openDocument(200, 160);
    auto base = model->layerManager()->currentLayer();
    const auto baseWords = layerWords();
    start();
    processor->useFont("DejaVu Sans");
    processor->textChanged("Hello");
    processor->textColorChanged(0x22AA44);
    processor->setRotation(0.3);
    EXPECT_EQ(toolSteps(), 3);
    apply();
    ASSERT_EQ(documentSteps(), 1);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo CreateText");
    ASSERT_EQ(model->layerList().size(), 2u);
    auto text = model->layerManager()->currentLayer();
    EXPECT_EQ(model->layerList()[1], text);
    EXPECT_EQ(processor->tempWorkingLayer(), nullptr);
    EXPECT_EQ(processor->textContainerSprite(), nullptr) << "the live text left with the panel";
    const auto textWords = layerWords();
    EXPECT_NE(textWords, std::vector<std::uint32_t>(textWords.size(), 0u));
    EXPECT_EQ(editor::tool::QKTool::get_globalTextColor(), 0x22AA44u);

    model->undoManager()->undoGroup();
    ASSERT_EQ(model->layerList().size(), 1u);
    EXPECT_EQ(model->layerManager()->currentLayer(), base);
    EXPECT_EQ(layerWords(), baseWords);
    model->undoManager()->redoGroup();
    ASSERT_EQ(model->layerList().size(), 2u);
    EXPECT_EQ(model->layerManager()->currentLayer(), text);
    EXPECT_EQ(layerWords(), textWords);
}

// Text under one pixel (an empty text has no lines) records nothing and leaves no layer.
TEST_F(TextProcessorTest, NothingToDrawAtApplyRemovesTheTemporaryLayerAndRecordsNothing) {
    openDocument(120, 120);
    start();
    processor->textChanged("");
    EXPECT_TRUE(processor->textLines().empty());
    EXPECT_EQ(processor->startRect().height, processor->cursorHeight()) << "the box keeps the last height";
    apply();
    EXPECT_EQ(documentSteps(), 0);
    EXPECT_EQ(model->layerList().size(), 1u);
    EXPECT_FALSE(processor->active());
}

TEST_F(TextProcessorTest, EditWebTextOpensThisToolOnlyForItsLanguages) {
    const struct {
        const char* language;
        bool opens;
    } cases[] = {{"ja", true}, {"zh-TR", true}, {"ru", true}, {"xu", true}, {"de", false}, {"en", false}};
    openDocument(120, 120);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        services->lang = c.language;
        processor->set_model(nullptr);
        ASSERT_TRUE(neb::NEBControlMessage::send(model, "editWebText", nullptr));
        EXPECT_EQ(processor->get_model() == model, c.opens);
        if (!c.opens) continue;
        neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
        EXPECT_TRUE(processor->active());
        send("CancelTransform");
        closePanel();
        EXPECT_EQ(model->layerList().size(), 1u);
    }
}

TEST_F(TextProcessorTest, ASecondOpeningKeepsTextAndFontButTakesSizeAndColourAnew) {
    openDocument(200, 160);
    start();
    processor->useFont("DejaVu Sans");
    processor->textChanged("Kept");
    processor->textColorChanged(0x123456);
    send("CancelTransform");
    closePanel();
    editor::tool::QKTool::set_globalTextColor(0x654321);
    start();
    EXPECT_EQ(processor->fontText(), "Kept");
    EXPECT_EQ(processor->fontName(), "DejaVu Sans");
    EXPECT_EQ(processor->fontSize(), 23);  // floor(160 / 7 + 0.5)
    EXPECT_EQ(processor->fontFillColor(), 0x654321u);
    EXPECT_EQ(toolSteps(), 0) << "each opening has its own steps";
    send("CancelTransform");
    closePanel();
}

// ---- typing ----

// After the panel's field lost the focus, the next canvas touch does not move the text;
// the click-out itself acts 100 ms later unless the field is clicked in again.
TEST_F(TextProcessorTest, AClickOutLetsTheNextTouchPassAndActsLater) {
    openDocument(200, 160);
    start();
    // Large and unsnapped, so that a drag from the middle moves it by the drag.
    send("commandSnap");
    processor->setScale(4, 4);
    const Point at = processor->position(), c = processor->getCenter();
    EXPECT_TRUE(send("clickOut"));
    EXPECT_TRUE(send("clickOut")) << "a second one schedules nothing more";
    processor->startPointTracking(*canvas, c, nullptr);
    processor->currentPointTracking(*canvas, c, Point(c.x + 9, c.y), c, nullptr);
    processor->endPointTracking(*canvas, c, Point(c.x + 9, c.y), Point(c.x + 9, c.y), nullptr);
    EXPECT_EQ(processor->position().x, at.x) << "the touch after a click-out is not tracked";
    processor->startPointTracking(*canvas, c, nullptr);
    processor->currentPointTracking(*canvas, c, Point(c.x + 9, c.y), c, nullptr);
    processor->endPointTracking(*canvas, c, Point(c.x + 9, c.y), Point(c.x + 9, c.y), nullptr);
    EXPECT_NEAR(processor->position().x, at.x + 9, 1e-9) << "the next one moves the text";
    loop.loop()->advance(150);
    send("CancelTransform");
    closePanel();
}

TEST_F(TextProcessorTest, EditModeTypesBackspacesIgnoresReturnAndBlinksEvery500Ms) {
    openDocument(200, 160);
    start();
    send("startedittext");
    ASSERT_TRUE(processor->editTextMode()) << "no soft keyboard: edit mode at once";
    struct Key {
        const char* typed;  // text input, or null for a Backspace
        const char* text;   // the text afterwards
    } keys[] = {{"a", "Texta"}, {"\r", "Texta"}, {nullptr, "Text"}, {"é", "Texté"}, {nullptr, "Text"}};
    int steps = toolSteps();
    for (const Key& k : keys) {
        if (k.typed)
            processor->flarionTextEvent(k.typed);
        else
            processor->flarionKeyEvent(8);
        EXPECT_EQ(processor->fontText(), k.text) << (k.typed ? k.typed : "Backspace");
        if (!k.typed || std::string(k.typed) != "\r") ++steps;
        EXPECT_EQ(toolSteps(), steps);
    }
    processor->undoManager()->undoGroup();
    EXPECT_EQ(processor->fontText(), "Texté");
    processor->undoManager()->redoGroup();
    EXPECT_EQ(processor->fontText(), "Text");
    // The caret: drawn, hidden at 500 ms, drawn again at 1000 ms.
    EXPECT_TRUE(processor->editTextBlinkState());
    loop.loop()->advance(499);
    EXPECT_TRUE(processor->editTextBlinkState());
    loop.loop()->advance(1);
    EXPECT_FALSE(processor->editTextBlinkState());
    loop.loop()->advance(500);
    EXPECT_TRUE(processor->editTextBlinkState());
    // A tap on the canvas ends edit mode and is not a drag.
    const Point p = processor->position();
    processor->startPointTracking(*canvas, Point(100, 80), nullptr);
    processor->currentPointTracking(*canvas, Point(100, 80), Point(140, 90), Point(100, 80), nullptr);
    processor->endPointTracking(*canvas, Point(100, 80), Point(140, 90), Point(140, 90), nullptr);
    EXPECT_FALSE(processor->editTextMode());
    EXPECT_EQ(processor->position().x, p.x);
    loop.loop()->advance(2000);
    EXPECT_TRUE(processor->editTextBlinkState());
    send("CancelTransform");
    closePanel();
}

TEST_F(TextProcessorTest, ABoxPastItsBoundTakesNoMoreTextButStillShrinksAndCancelFirstEndsEditing) {
    openDocument(200, 160);  // bounds 180 x 144
    start();
    processor->useFont("DejaVu Sans");
    send("startedittext");
    processor->setScale(4, 4);
    ASSERT_FALSE(processor->checkDimensions());
    processor->flarionTextEvent("x");
    EXPECT_EQ(processor->fontText(), "Text");
    processor->flarionKeyEvent(8);
    EXPECT_EQ(processor->fontText(), "Tex");
    for (int i = 0; i < 4; ++i) processor->flarionKeyEvent(8);
    EXPECT_EQ(processor->fontText(), "") << "Backspace on an empty text still records a step";
    send("QKPanelImageProcessorCancel");
    EXPECT_FALSE(processor->editTextMode());
    EXPECT_EQ(model->layerList().size(), 2u) << "the first Cancel only ends editing";
    send("QKPanelImageProcessorCancel");
    closePanel();
    EXPECT_EQ(model->layerList().size(), 1u);
}

// The panel's text entry: its text becomes the tool's while the box is within its bounds;
// past them only a shorter text is taken.
TEST_F(TextProcessorTest, TheEntrysTextIsTakenWithinTheBoundsAndOnlyShorterPastThem) {
    // The entry's text as the field keeps it (its native entry needs a window).
    class Entry : public ::ui::QKTextField {
    public:
        std::string get_text() const override { return text; }
        void set_text(const std::string& t) override { text = t; }
        std::string text;
    };
    auto entry = neb::NEBObject::create<Entry>();
    dispatcher->addReference(entry, "textEditField");
    openDocument(200, 160);
    start();
    EXPECT_EQ(entry->get_text(), "Text") << "the entry starts with the tool's text";
    processor->useFont("DejaVu Sans");
    const struct {
        double scale;
        const char* typed;
        bool taken;
        const char* text;
    } cases[] = {
        {1, "Texts", true, "Texts"},
        {6, "Textss", false, "Texts"},
        {6, "Tex", true, "Tex"},
        {1, "Text again", true, "Text again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        processor->setScale(c.scale, c.scale);
        entry->set_text(c.typed);
        EXPECT_EQ(send("textEditFieldChanged"), c.taken);
        EXPECT_EQ(processor->fontText(), c.text);
    }
    processor->undoManager()->undoGroup();
    EXPECT_EQ(entry->get_text(), "Tex") << "an undone step shows in the entry";
    send("CancelTransform");
    closePanel();
}

// ---- fonts ----

TEST(TextProcessorFonts, ShownNamesAreLocalisedForKoreanJapaneseAndSimplifiedChineseOnly) {
    const struct {
        const char* language;
        const char* font;
        const char* shown;
    } cases[] = {
        {"ja", "Hiragino Kaku Gothic ProN", "ヒラギノ角ゴ ProN"},
        {"ja", "Heiti SC", "黒体-簡"},
        {"zh-CN", "Heiti SC", "黑体-简"},
        {"ko", "Apple Color Emoji", "Apple 컬러 이모티콘"},
        {"ko", "IPAGothic", "IPAGothic"},
        {"zh-TR", "Heiti SC", "Heiti SC"},
        {"en", "Apple Color Emoji", "Apple Color Emoji"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QKTextProcessor::displayFontName(c.language, c.font), c.shown) << c.language << " " << c.font;
}

TEST_F(TextProcessorTest, TheFontListIsTheInstalledFamiliesByNameWithoutTheApplicationsOwn) {
    // A face the application brings is not offered, though installed.
    const std::string cabin = aeris::Font::deviceFontFile("Cabin");
    ASSERT_FALSE(cabin.empty());
    aeris::Font::registerFont(aeris::Font::fromFile(cabin, "Cabin"));
    openDocument(200, 160);
    start();
    const auto& names = processor->systemFontList();
    ASSERT_GT(names.size(), 5u);
    EXPECT_EQ(processor->displayFontList(), names);
    for (std::size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(aeris::asciiLower(names[i - 1]), aeris::asciiLower(names[i])) << names[i];
    EXPECT_EQ(std::count(names.begin(), names.end(), "Cabin"), 0);
    const auto dejavu = std::find(names.begin(), names.end(), "DejaVu Sans");
    ASSERT_NE(dejavu, names.end());
    const int index = int(dejavu - names.begin());

    // The list panel: one row per font, the check mark on the font in use only.
    auto list = neb::NEBObject::create<::ui::QKBaseListPanelModule>();
    list->set_refID("fontList");
    processor->useFont("DejaVu Sans");
    neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, list);
    const aeris::Value items = list->get_itemList();
    ASSERT_EQ(items.size(), names.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool checked = items.at(i).get("imageID").asString() == "qkCheckMarkIcon";
        EXPECT_EQ(checked, int(i) == index) << names[i];
    }
    // A row's choice is one "Set Font" step of the tool.
    processor->useFont(QKTextProcessor::INITIAL_FONT_DROID);
    const int before = toolSteps();
    EXPECT_TRUE(send("fontNameIdx_" + std::to_string(index)));
    EXPECT_EQ(processor->fontName(), "DejaVu Sans");
    EXPECT_EQ(toolSteps(), before + 1);
    processor->undoManager()->undoGroup();
    EXPECT_EQ(processor->fontName(), QKTextProcessor::INITIAL_FONT_DROID);
    send("CancelTransform");
    closePanel();
}

}  // namespace
}  // namespace editor::processor::test
