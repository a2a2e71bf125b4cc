// The outline-font text tool without a window: opened by the document's "editWebText" in
// the built-in outline fonts, its families and style check boxes, the start size, typing
// on the virtual clock, the 4096 px bound, downloads that end with a face chosen
// meanwhile, and the committed line against HarfBuzz and FreeType.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TransformFixture.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/XML.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/net/NetworkSettings.h"
#include "editor/processor/QKWebTextProcessor.h"
#include "editor/text/QKFontManager.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBConfiguration.h"
#include "support/HarfBuzzLine.h"
#include "support/LoopPump.h"
#include "support/TlsFileServer.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKControlBarView.h"

namespace editor::processor::test {
namespace {

using aeris::Point;
using text::QKFontManager;

// Reads byte for byte, so binary font tables come through unchanged. A file that can't be opened
// gives an empty string rather than an error.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Stands in for the application's services. It fixes the language to English and collects alerts,
// so a test can check that none were shown or compare their exact text.
class WebTextServices : public ProcessorServices {
public:
    WebTextServices() : ProcessorServices("webTextProcessor") {}
    std::string language() override { return "en"; }
    void showAlert(app::QKModel&, const std::string&, const std::string& message, const std::string&,
                   const std::string&) override {
        // Only the message text is kept; the other strings passed with an alert are dropped.
        alerts.push_back(message);
    }
    std::vector<std::string> alerts;
};

// A bar that keeps its items undrawn; check boxes take their values as the bar's check-box
// handler does (selected, enabled).
class ItemBar : public ::ui::QKControlBarView {
public:
    int addControl(const aeris::Value&, const std::string& type, const std::string& selector, const std::string&,
                   const std::shared_ptr<neb::NEBImage>&, const aeris::Value& values, std::uint32_t) override {
        // The item goes into the list before its values are set, because setControlValues looks it
        // up by index. The returned index is its position in the list, and items are never
        // removed, so an index stays valid for the life of the bar.
        auto item = std::make_shared<::ui::QKControlBarItem>();
        item->type = type;
        item->selector = selector;
        items.push_back(item);
        setControlValues(static_cast<int>(items.size()) - 1, values);
        return static_cast<int>(items.size()) - 1;
    }
    ::ui::QKControlBarItemPtr getContolItemAt(int index) const override {
        // An index outside the list gives null, which the tests check before they use an item.
        // setControlValues is stricter: its at() throws for a bad index.
        return index >= 0 && index < static_cast<int>(items.size()) ? items[std::size_t(index)] : nullptr;
    }
    void setControlValues(int index, const aeris::Value& values) override {
        auto& item = *items.at(std::size_t(index));
        item.values = values;
        // An empty value list leaves a check box as it was, and a single value also enables it.
        // For example [true] gives selected and enabled, while [false, false] gives cleared and
        // disabled.
        if (item.type == TYPE_CHECKBOX && values.size() > 0) {
            item.isSelected = values.at(0).asBool();
            item.isEnabled = values.size() > 1 ? values.at(1).asBool() : true;
        }
    }
    void updateItem(int) override {}
    void calcLayout() override {}
    std::vector<::ui::QKControlBarItemPtr> items;
};

// Wires the text tool to a font list, a fake control bar and a canvas. GoogleTest builds a new
// fixture for each test, so the members start fresh; static settings such as the start font do not
// and are reset by hand.
class WebTextProcessorTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        // The built-in fonts as the application lists them; their files read up front.
        const std::string folder = LUMORA_OUTLINE_FONT_DIR;
        fonts = neb::NEBObject::create<QKFontManager>();
        fonts->readFontList(aeris::XML::parse(fileText(folder + "/fontlist.xml")));
        for (const auto& entry : fonts->fontInfos()) {
            // Entries that are not outline fonts get no bytes here.
            if (!entry->isOTF) continue;
            const std::string bytes = fileText(folder + "/" + entry->fontResourceName);
            entry->byteArray = std::make_shared<aeris::ByteArray>(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        }
        // The start font is static and follows the last face used, so without this reset a test
        // would begin in whatever face the one before it left behind.
        QKWebTextProcessor::set_startFontName(QKWebTextProcessor::INITIAL_FONT_NAME);
        // The same id is given to ProcessorServices in the WebTextServices constructor, so the two
        // strings have to stay equal.
        processor->set_id("webTextProcessor");
        manager->setProcessorList({processor});
        // The services get their processor and manager before they are installed, so nothing can
        // reach them half filled.
        services->processor = processor;
        services->manager = manager;
        app::QKModelServices::install(services);
        module->set_refID("textPanel");
        module->set_refDispatcher(dispatcher);
        // The bar is registered under this name in the dispatcher that the module holds. That is
        // the link from the panel module passed to the tool to the bar whose items the tests read.
        dispatcher->addReference(bar, "controlBarView");
    }
    // Undoes the set-up in reverse: the services are uninstalled and the canvas lets go of the
    // model before the base fixture tears down. The canvas is null when a test never opened a
    // document.
    void TearDown() override {
        app::QKModelServices::install(nullptr);
        if (canvas) canvas->set_model(nullptr);
        ProcessorFixture::TearDown();
    }
    // Makes a document with one transparent layer and a canvas attached to it. A test may call it
    // again for a further document, which also replaces the canvas.
    void openDocument(int width, int height) {
        makeDocument(width, height);
        auto layer = model->layerManager()->currentLayer();
        auto pixels = layer->lockBigBitmapData();
        // Clears every pixel to zero, alpha included, so that the layer contributes no ink of its
        // own.
        pixels->fillRect(pixels->rect(), 0);
        layer->unlockBigBitmapData(true);
        canvas = neb::NEBObject::create<app::QKEditorView>();
        canvas->sizeTo(width + 20, height + 150);
        canvas->set_model(model);
        canvas->layerInserted(model->layerList()[0], 0);
        canvas->setupView(width + 20, height + 150);
        // Comes last, so that documentSteps counts only what happens after the document is ready.
        model->undoManager()->reset();
    }
    // Opens the tool through the model and then hands it the panel module. The order matters,
    // since the second message goes to the processor that the first one started. A failed ASSERT
    // here leaves only this helper, not the calling test.
    void start() {
        ASSERT_TRUE(neb::NEBControlMessage::send(model, "editWebText", nullptr));
        neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
    }
    void closePanel() { neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module); }
    bool send(const std::string& selector) { return neb::NEBControlMessage::send(processor, selector, nullptr); }
    // The tool keeps an undo stack of its own while it is open, separate from the document's.
    // Typing and font picks count here; the document's counter shows what a finished session
    // leaves behind.
    int toolSteps() const { return processor->undoManager()->get_stackCounter(); }
    int documentSteps() const { return model->undoManager()->get_stackCounter(); }
    ::ui::QKControlBarItemPtr item(int index) const { return bar->getContolItemAt(index); }
    // Ticks a style box as a tap on it would and tells the tool.
    void tick(int index, bool on, const char* selector) {
        // The message carries no value, so the box must already hold its new state when the
        // message goes out.
        item(index)->isSelected = on;
        send(selector);
    }

    std::shared_ptr<QKFontManager> fonts;
    std::shared_ptr<QKWebTextProcessor> processor = neb::NEBObject::create<QKWebTextProcessor>();
    std::shared_ptr<WebTextServices> services = std::make_shared<WebTextServices>();
    std::shared_ptr<::ui::QKBasePanelModule> module = neb::NEBObject::create<::ui::QKBasePanelModule>();
    std::shared_ptr<neb::NEBReferenceDispatcher> dispatcher = neb::NEBObject::create<neb::NEBReferenceDispatcher>();
    std::shared_ptr<ItemBar> bar = neb::NEBObject::create<ItemBar>();
    // Stays null until openDocument creates it.
    std::shared_ptr<app::QKEditorView> canvas;
};

TEST_F(WebTextProcessorTest, StartsAtASeventhOfTheDocumentHeightInTheFirstFamily) {
    const struct {
        int height;
        // The size is the height divided by seven and rounded: 700 / 7 is 100, and 1000 / 7 =
        // 142.86 becomes 143.
        double size;
    } cases[] = {{700, 100}, {1000, 143}};
    for (const auto& c : cases) {
        openDocument(64, c.height);
        start();
        EXPECT_EQ(processor->fontSize(), c.size) << c.height;
        // The default face is not shipped: the first family alphabetically stands in.
        EXPECT_EQ(processor->fontName(), "Cantarell Regular");
        EXPECT_TRUE(services->alerts.empty());
        // The open tool adds a layer of its own to the document's single one; cancelling takes it
        // away again, as the count of one below confirms.
        ASSERT_EQ(model->layerList().size(), 2u);
        // The starting text has several letters, so its measured width must exceed one font size.
        // A face that failed to load would have no such width.
        EXPECT_GT(processor->startRect().width, c.size);
        send("CancelTransform");
        closePanel();
        EXPECT_EQ(model->layerList().size(), 1u);
    }
}

TEST_F(WebTextProcessorTest, FamiliesAndTheirBoldAndItalicFacesDriveTheCheckBoxes) {
    openDocument(200, 140);
    start();
    std::vector<std::string> families;
    for (const auto& f : processor->webFontList()) families.push_back(f.familyName);
    // The order matters as well as the names, since the fontNameIdx_ selectors used below are
    // positions in this alphabetical list.
    EXPECT_EQ(families, (std::vector<std::string>{"Cantarell", "Nimbus Sans", "Outline Sans", "STIXGeneral"}));
    // The font list: a row a family, its picture the family's preview over a touchable area.
    auto list = neb::NEBObject::create<::ui::QKBaseListPanelModule>();
    // The reference id tells the tool which panel is being set up: the same setup message fills a
    // list here and the control bar for "textPanel".
    list->set_refID("fontList");
    neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, list);
    const aeris::Value rows = list->get_itemList();
    ASSERT_EQ(rows.size(), families.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i).get("actionSelector").asString(), "fontNameIdx_" + std::to_string(i));
        auto row = ::ui::listEntryPicture(rows.at(i));
        ASSERT_TRUE(row) << families[i];
        // A row keeps the same width of 380 whether or not it has a preview.
        EXPECT_NEAR(row->getBounds(row).width, 380, 1) << families[i];
        // Each row shows its family: its preview, or its name where it has none (the drawn
        // font's row, and here every row: this world loads no previews, was blank).
        auto held = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(row);
        const bool preview = held && held->numChildren() > 0;
        EXPECT_EQ(rows.at(i).get("title").asString(), preview ? "" : families[i]);
    }
    // These are bar indices that the tool recorded when it added its two check boxes during setup.
    const int bold = processor->boldItem(), italic = processor->italicItem();
    ASSERT_TRUE(item(bold) && item(italic));
    // The rows build on each other, each starting from the face the previous one left. Bold and
    // then italic reach "Nimbus Sans Bold Italic", and the next family pick drops both styles and
    // starts from that family's regular face. The last pick, index 7, lies beyond the four
    // families and is ignored.
    const struct {
        const char* pick;  // a family pick or a style tick
        const char* face;  // the face afterwards
        bool boldOn, boldEnabled, italicOn, italicEnabled;
    } steps[] = {
        {"fontNameIdx_1", "Nimbus Sans", false, true, false, true},
        {"bold", "Nimbus Sans Bold", true, true, false, true},
        {"italic", "Nimbus Sans Bold Italic", true, true, true, true},
        {"fontNameIdx_0", "Cantarell Regular", false, true, false, false},
        // Cantarell has no italic face: ticking it changes nothing.
        {"italic", "Cantarell Regular", false, true, false, false},
        {"fontNameIdx_3", "STIXGeneral-Regular", false, false, false, true},
        {"fontNameIdx_7", "STIXGeneral-Regular", false, false, false, true},
    };
    for (const auto& s : steps) {
        const std::string pick = s.pick;
        // A tick flips the box first, as a user's tap would. Where the family lacks the style, the
        // tool has to clear the box again, which the isSelected checks below verify.
        if (pick == "bold")
            tick(bold, !item(bold)->isSelected, "controlbar_textBold");
        else if (pick == "italic")
            tick(italic, !item(italic)->isSelected, "controlbar_textItalic");
        else
            send(pick);
        EXPECT_EQ(processor->fontName(), s.face) << pick;
        EXPECT_EQ(item(bold)->isSelected, s.boldOn) << pick;
        EXPECT_EQ(item(bold)->isEnabled, s.boldEnabled) << pick;
        EXPECT_EQ(item(italic)->isSelected, s.italicOn) << pick;
        EXPECT_EQ(item(italic)->isEnabled, s.italicEnabled) << pick;
    }
    // Picking the face in use records no step; undo brings the previous faces back.
    const int steps0 = toolSteps();
    send("fontNameIdx_3");
    EXPECT_EQ(toolSteps(), steps0);
    // A single undo leads from STIXGeneral-Regular straight to Cantarell Regular, so the ignored
    // pick of index 7 left no step behind either.
    processor->undoManager()->undoGroup();
    EXPECT_EQ(processor->fontName(), "Cantarell Regular");
    send("CancelTransform");
    closePanel();
    // The face is remembered even though the session was cancelled, and it is the one in use after
    // the undo, not the last one picked.
    EXPECT_EQ(QKWebTextProcessor::startFontName(), "Cantarell Regular") << "the next use starts in it";
}

TEST_F(WebTextProcessorTest, TypingIsOneStepACharacterWithinTheBoundAndATapEndsEditing) {
    openDocument(200, 140);
    start();
    send("startedittext");
    ASSERT_TRUE(processor->editTextMode());
    const int steps0 = toolSteps();
    processor->flarionTextEvent("a");
    processor->flarionTextEvent("b");
    // The carriage return adds neither a character nor a step. Key 8 then deletes the "b", so the
    // text goes Text, Texta, Textab, Texta in three steps.
    processor->flarionTextEvent("\r");
    processor->flarionKeyEvent(8);
    EXPECT_EQ(processor->fontText(), "Texta");
    EXPECT_EQ(toolSteps(), steps0 + 3);
    processor->undoManager()->undoGroup();
    EXPECT_EQ(processor->fontText(), "Textab");
    processor->undoManager()->undoGroup();
    EXPECT_EQ(processor->fontText(), "Texta");
    // Scaled past 4096 px the text takes nothing more, but still shrinks.
    const double width = processor->startRect().width;
    processor->setScale(4096 / width + 0.01, 1);
    processor->flarionTextEvent("x");
    EXPECT_EQ(processor->fontText(), "Texta");
    processor->flarionKeyEvent(8);
    EXPECT_EQ(processor->fontText(), "Text");
    // The width was measured with the "a" still there, so the shorter "Text" is now inside the
    // bound by more than 0.01 * width.
    processor->setScale(4096 / width - 0.01, 1);
    processor->flarionTextEvent("x");
    EXPECT_EQ(processor->fontText(), "Textx") << "within the bound again";
    processor->setScale(1, 1);
    // A tap on the canvas ends editing and moves nothing.
    const Point p = processor->position();
    processor->startPointTracking(*canvas, Point(50, 50), nullptr);
    // The pointer travels 40 px across before it lifts, far enough for a move of the text to show
    // in the position check below.
    processor->currentPointTracking(*canvas, Point(50, 50), Point(90, 60), Point(50, 50), nullptr);
    processor->endPointTracking(*canvas, Point(50, 50), Point(90, 60), Point(90, 60), nullptr);
    EXPECT_FALSE(processor->editTextMode());
    EXPECT_EQ(processor->position().x, p.x);
    send("CancelTransform");
    closePanel();
}

TEST_F(WebTextProcessorTest, AFaceChosenDuringADownloadAppliesWhenItEnds) {
    // A server face: its download starts (and, with no server set, is refused later).
    fonts->readFontList(
        aeris::XML::parse("<fontlist><font fontName=\"Remote Sans\" familyName=\"Remote Sans\" external=\"true\""
                          " resourceName=\"RemoteSans.cmf\"/></fontlist>"));
    openDocument(200, 140);
    start();
    send(QKFontManager::FONTS_AVAILABLE_SELECTOR);
    // The second font list adds to the first one: four built-in families and the server's make
    // five. "Remote Sans" sorts between "Outline Sans" and "STIXGeneral", which gives it index 3.
    ASSERT_EQ(processor->webFontList().size(), 5u);
    send("fontNameIdx_3");  // Remote Sans
    ASSERT_TRUE(processor->fontLoading());
    // Taken after the first pick, so the comparisons below count only what is chosen while the
    // download runs.
    const int steps0 = toolSteps();
    send("fontNameIdx_3");
    EXPECT_EQ(toolSteps(), steps0) << "the face already coming records nothing";
    // The new choice is recorded at once as a step, although the face itself changes only when
    // loading ends.
    send("fontNameIdx_1");
    EXPECT_EQ(toolSteps(), steps0 + 1);
    EXPECT_EQ(processor->fontName(), "Remote Sans") << "nothing changes before the download ends";
    // The failure is sent by hand, so the test needs no network. The tool must leave the loading
    // state and then apply the latest choice, not the face that failed.
    send(QKFontManager::FONT_LOADERROR_SELECTOR);
    EXPECT_FALSE(processor->fontLoading());
    EXPECT_EQ(processor->fontName(), "Nimbus Sans");
    EXPECT_GT(processor->startRect().width, 10);
    // Without the server its unloaded faces leave the list; an unknown face is an alert.
    send(QKFontManager::FONTS_UNAVAILABLE_SELECTOR);
    EXPECT_EQ(processor->webFontList().size(), 4u);
    processor->useFont("No Such Face");
    EXPECT_EQ(services->alerts, (std::vector<std::string>{"Font unknown"}));
    send("CancelTransform");
    closePanel();
}

// A server face downloads from the font server (loopback HTTPS) through the real client
// and becomes the face of the text when it arrives.
TEST_F(WebTextProcessorTest, AServerFaceComesFromTheFontServerAndApplies) {
    lumora::test::TlsFileServer https;
    ASSERT_TRUE(https.ok());
    const auto served = https.root() / "resources" / "parvel" / "appfonts";
    std::filesystem::create_directories(served);
    // Serves a font that is known to load, under a name the built-in list does not contain, so it
    // can only come from the server.
    std::filesystem::copy_file(std::string(LUMORA_OUTLINE_FONT_DIR) + "/NimbusSans-Regular.cmf", served / "RemoteSans.cmf");
    neb::NEBConfiguration::initConfigs(aeris::XML::parse(std::string("<config><entry name=\"") +
                                                         QKFontManager::FONT_SERVER_HOST_SETTING + "\" value=\"" +
                                                         https.host() + "\"/></config>"));
    // Makes the client accept the test server's own certificate; without it the HTTPS connection
    // would be refused.
    aeris::NetworkSettings::setCertificateAuthorityFile(https.certificate().string());
    // The built-in face's table positions, on the server under another name.
    std::string element = fileText(std::string(LUMORA_OUTLINE_FONT_DIR) + "/fontlist.xml");
    // Cuts the first font element out of the list, with the 2 keeping its closing "/>". That
    // element must be the Nimbus Sans one: if a search text below is not found, replace gets npos
    // and throws.
    element = element.substr(element.find("<font "), element.find("/>", element.find("<font ")) + 2 - element.find("<font "));
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"fontName=\"Nimbus Sans\"", "fontName=\"Remote Sans\""},
                                   {"familyName=\"Nimbus Sans\"", "familyName=\"Remote Sans\" external=\"true\""},
                                   {"NimbusSans-Regular.cmf", "RemoteSans.cmf"}})
        element.replace(element.find(from), from.size(), to);
    fonts->readFontList(aeris::XML::parse("<fontlist>" + element + "</fontlist>"));
    openDocument(200, 140);
    start();
    send(QKFontManager::FONTS_AVAILABLE_SELECTOR);
    ASSERT_EQ(processor->webFontList().size(), 5u);
    send("fontNameIdx_3");  // Remote Sans
    ASSERT_TRUE(processor->fontLoading());
    // Loading also ends when a download fails, so this wait proves little by itself. The face name
    // and the parsed font information checked next show that it succeeded.
    EXPECT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !processor->fontLoading(); }));
    EXPECT_EQ(processor->fontName(), "Remote Sans");
    ASSERT_TRUE(fonts->getFontInfo("Remote Sans")->fontInfo);
    EXPECT_GT(processor->startRect().width, 10);
    // The tool asks whether the server is there (its check file is not), then for the face.
    EXPECT_NE(https.log().find(std::string(QKFontManager::FONT_SERVER_PATH) + "RemoteSans.cmf\n"), std::string::npos)
        << https.log();
    // Both settings are static and would outlive this test, so they are put back for the tests
    // that follow.
    aeris::NetworkSettings::setCertificateAuthorityFile("");
    neb::NEBConfiguration::reset();
    send("CancelTransform");
    closePanel();
}

// The committed line against HarfBuzz (kerning off) shaping FreeType's unhinted outlines
// of the same font, within antialiasing; one "CreateText" step; under 1 px nothing.
TEST_F(WebTextProcessorTest, ApplyCommitsTheLineAsHarfBuzzAndFreeTypeDrawItAndEmptyTextRecordsNothing) {
    openDocument(400, 140);
    start();
    send("fontNameIdx_1");
    ASSERT_EQ(processor->fontName(), "Nimbus Sans");
    // Replaces the whole text. The line has pairs such as AV and VA, where kerning would show as a
    // shift, and letters that reach below the baseline.
    processor->textChanged("AVATAR gy");
    const double size = processor->fontSize();  // 20
    const double ascent = fonts->getFontInfo("Nimbus Sans")->fontInfo->ascent;
    const Point at(12, 30);
    // The position is the top left corner of the line, while the reference is drawn from its
    // baseline, so the ascent times the size is added there. An ascent of 0.9 at size 20 would put
    // the baseline 18 px lower, at y = 48.
    processor->setPosition(at.x, at.y);
    send("ApplyTransform");
    // The clock is virtual and moves only when told to, so work that Apply leaves on the loop gets
    // its turn here, before the steps and layers are counted.
    loop.loop()->advance(1);
    closePanel();
    // The font pick, the new text and the move were steps of the tool only; the document sees the
    // whole session as one.
    ASSERT_EQ(documentSteps(), 1);
    ASSERT_EQ(model->layerList().size(), 2u);

    const int width = 400, height = 140;
    // An A8 surface holds one coverage byte per pixel and starts out clear, so it can be compared
    // directly with the alpha of the layer.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    ASSERT_TRUE(lumora::test::addHarfBuzzLine(cr, "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
                                              "AVATAR gy", size, at.x, at.y + ascent * size));
    cairo_fill(cr);
    // Cairo requires a flush before the surface memory is read directly.
    cairo_surface_flush(surface);
    auto layer = model->layerManager()->currentLayer();
    auto pixels = layer->lockBigBitmapData();
    int inked = 0, far = 0;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            // The top byte of the pixel word is its alpha; the colour of the text plays no part in
            // the comparison.
            const int ours = static_cast<int>(pixels->row(py)[px] >> 24);
            // Rows are addressed by stride, not width, because cairo may pad them.
            const int theirs = cairo_image_surface_get_data(surface)[py * cairo_image_surface_get_stride(surface) + px];
            if (ours || theirs) ++inked;
            // A pixel counts as different only when it is off by more than 96 of 255, which allows
            // for the two rasterizers smoothing edges differently. Fewer than one inked pixel in a
            // hundred may be that far off: with 1250 inked, at most 11.
            if (std::abs(ours - theirs) > 96) ++far;
        }
    layer->unlockBigBitmapData(false);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Makes sure there is a real line to compare, not two nearly blank drawings that agree.
    EXPECT_GT(inked, 500);
    EXPECT_LT(far, inked / 100) << "pixels past antialiasing";

    // An empty text: Apply records nothing and leaves no layer.
    model->undoManager()->reset();
    start();
    // Emptied after the tool has opened with its default text, so this covers text that was
    // deleted, not a tool that never had any.
    processor->textChanged("");
    send("ApplyTransform");
    loop.loop()->advance(1);
    closePanel();
    EXPECT_EQ(documentSteps(), 0);
    // The two layers are the original one and the line committed earlier; the tool's own layer
    // from this second session is gone.
    EXPECT_EQ(model->layerList().size(), 2u);
}

}  // namespace
}  // namespace editor::processor::test
