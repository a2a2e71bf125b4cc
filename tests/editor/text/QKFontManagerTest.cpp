// The font manager: the font list, making built-in and downloaded fonts ready, the font
// server's setting, favourites and style names. Downloads run through the real load
// queue and client from a loopback HTTPS server.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>

#include <cairo.h>
#include <unistd.h>

#include "../../support/LoopPump.h"
#include "../../support/TlsFileServer.h"
#include "FontTestSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/net/NetworkSettings.h"
#include "editor/text/QKFontManager.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBMessage.h"
#include "neb/resource/NEBLoadManager.h"

namespace {

using editor::text::QKFontManager;

// Stands in for the object that asks the font manager for something and keeps the selectors of the
// answers in order of arrival. The tests compare this list, or wait until it has grown to a given
// length.
class Recorder : public neb::NEBMessageHandler {
public:
    std::vector<std::string> selectors;
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        selectors.push_back(message->get_selector());
        return true;
    }
};

// The load queue, writing down every URL it is asked for.
class RecordingLoadManager : public neb::NEBLoadManager {
public:
    // A URL is noted when it is asked for, not when it is answered, so failed downloads are listed
    // too and a name that was refused beforehand is not.
    std::vector<std::string> urls;
    std::shared_ptr<aeris::URLLoader> addDataRequest(const std::string& url, Handler complete, Handler error,
                                                     const std::string& format, Handler progress) override {
        // The URL is copied into the list before the call is handed on, so the real queue still
        // does the download and calls the handlers itself.
        urls.push_back(url);
        return neb::NEBLoadManager::addDataRequest(url, std::move(complete), std::move(error), format,
                                                   std::move(progress));
    }
    std::shared_ptr<neb::DisplayLoader> addCMFRequest(const std::string& url, Handler complete, Handler error,
                                                      std::shared_ptr<neb::NEBClassDomain> context) override {
        // Goes into the same list as the data requests, so the order holds across both kinds.
        urls.push_back(url);
        return neb::NEBLoadManager::addCMFRequest(url, std::move(complete), std::move(error), context);
    }
};

// The font server is a real HTTPS server on loopback, one for all the cases, serving a
// folder; its certificate is trusted only while a case runs.
class QKFontManagerTest : public ::testing::Test {
protected:
    // Runs once before the first case, so the cases share one server. What they leave on it has to
    // be cleared in SetUp.
    static void SetUpTestSuite() { https = new lumora::test::TlsFileServer; }
    static void TearDownTestSuite() {
        delete https;
        https = nullptr;
    }
    static inline lumora::test::TlsFileServer* https = nullptr;

    void SetUp() override {
        // If the server did not start, this ends SetUp and the test body is not run.
        ASSERT_TRUE(https->ok());
        // This folder has to mirror FONT_SERVER_PATH below the server's root, or the URLs the
        // manager builds would find no file.
        folder = https->root() / "resources" / "parvel" / "appfonts";
        // Removes files served by an earlier case. The availability test, for one, depends on the
        // check file being absent at first.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        https->clearLog();
        aeris::NetworkSettings::setCertificateAuthorityFile(https->certificate().string());
        server = std::make_shared<RecordingLoadManager>();
        // Replaces the shared load manager, so the requests a font manager makes during the case
        // are recorded.
        neb::NEBLoadManager::set_instance(server);
        recorder = neb::NEBObject::create<Recorder>();
    }
    void TearDown() override {
        // The load manager and the certificate file are process-wide settings and would otherwise
        // carry over into whatever test runs next.
        neb::NEBLoadManager::set_instance(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
    }
    // The address a request for this file should have, for comparison with the recorded URLs.
    std::string url(const std::string& name) const {
        return "https://" + https->host() + QKFontManager::FONT_SERVER_PATH + name;
    }
    // The host is pasted into the XML unescaped, so it must not contain quotes, "<" or "&". It may
    // be changed while a manager exists: the next request uses the new value.
    void setHost(const std::string& host) {
        neb::NEBConfiguration::initConfigs(aeris::XML::parse(
            std::string("<config><entry name=\"") + QKFontManager::FONT_SERVER_HOST_SETTING + "\" value=\"" + host +
            "\"/></config>"));
    }
    void serve(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the whole file is
        // on disk before any request for it is made.
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::shared_ptr<QKFontManager> managerWith(const std::string& fonts) {
        // Each call makes a separate manager with its own entries, so a test can use two side by
        // side.
        auto manager = neb::NEBObject::create<QKFontManager>();
        manager->readFontList(aeris::XML::parse("<fontlist>" + fonts + "</fontlist>"));
        return manager;
    }
    bool waitFor(std::size_t answers) {
        // Counts all the answers since the list was last cleared, not just new ones. A test
        // therefore either clears the selectors before each step or waits for the running total.
        return lumora::test::pumpUntil(*loop.loop(), [&] { return recorder->selectors.size() >= answers; });
    }
    // The tiny font's list element, external, under the given file name.
    std::string tinyElement(const std::string& name, const std::string& file) {
        // The offsets are doubles, hence the casts to int for the %x format. They are written in
        // hexadecimal because the font list is read that way.
        const auto& o = fonttest::tinyFont().entry.offsets;
        char buffer[512];
        // Text beyond the buffer would be cut off and leave a broken element, so the names passed
        // in have to stay short.
        std::snprintf(buffer, sizeof buffer,
                      R"(<font fontName="%s" resourceName="%s" external="true" otf="%x" cls="tiny" cff="%x" cfflen="%x" )"
                      R"(charStr="%x" subr="%x" gSubr="%x" hhea="%x" hmtx="%x" cmap="%x" subflgs="107"/>)",
                      name.c_str(), file.c_str(), int(o.otfOffset), int(o.cffOffset), int(o.cffLength),
                      int(o.charStringOffset), int(o.subrOffset), int(o.gSubrOffset), int(o.hheaOffset),
                      int(o.hmtxOffset), int(o.cmapOffset));
        return buffer;
    }

    aeris::ClassState::Scope classes;
    // Members are destroyed in reverse order, so the loop outlives the load manager and the
    // recorder declared after it.
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::filesystem::path folder;
    std::shared_ptr<RecordingLoadManager> server;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(QKFontManagerTest, TheFontListGivesEntriesAndStyles) {
    auto manager = managerWith(
        R"(<font fontName="Sans" resourceName="sans.svg"/>)"
        R"(<font fontName="Bold" familyName="Fam" resourceName="b.cmf" otf="10" cff="1A0" subflgs="107" oblique="TRUE"/>)"
        R"(<font fontName="Light" resourceName="l.cmf" otf="10" subflgs="53" oblique="true"/>)"
        R"(<other fontName="Skipped"/>)"
        R"(<font fontName="Sans" resourceName="second.svg" external="true"/>)");
    // Five elements give four entries: the one not named "font" is passed over, while both fonts
    // called Sans are kept.
    ASSERT_EQ(manager->fontInfos().size(), 4u);
    const auto& svg = *manager->fontInfos()[0];
    EXPECT_FALSE(svg.isOTF);
    // Without a familyName attribute the font's own name is used.
    EXPECT_EQ(svg.familyName, "Sans");
    EXPECT_FALSE(svg.fontWeight.has_value());
    const auto& bold = *manager->fontInfos()[1];
    // Offsets are hexadecimal: 1A0 is 1 * 256 + 10 * 16 = 416. One that is absent reads as -1, so
    // it cannot be mistaken for position 0.
    EXPECT_EQ(bold.offsets.cffOffset, 416);
    EXPECT_EQ(bold.offsets.subrOffset, -1);
    EXPECT_EQ(bold.fontWeight, "Bold");
    EXPECT_TRUE(bold.bold);
    EXPECT_FALSE(bold.fontWidth.has_value());
    EXPECT_TRUE(bold.fontFlags & 0x100);
    EXPECT_FALSE(bold.italic);  // only the exact text "true"
    // The style name has "Italic" although the italic field is false, so it does not rest on that
    // field alone.
    EXPECT_EQ(QKFontManager::getFontExtension(bold), "Bold Italic");
    const auto& light = *manager->fontInfos()[2];
    // An empty width is not the same as no width: this one has a value, while the bold entry's has
    // none. The empty text adds no stray space to "Light Italic" below.
    EXPECT_EQ(light.fontWidth, "");
    EXPECT_EQ(light.fontWeight, "Light");
    EXPECT_TRUE(light.italic);
    EXPECT_EQ(QKFontManager::getFontExtension(light), "Light Italic");
    editor::text::QKFontListEntry plain;
    // An entry with neither width nor weight still gets a style name.
    EXPECT_EQ(QKFontManager::getFontExtension(plain), "Regular");
    plain.fontWidth = "Semicondensed", plain.fontWeight = "Black";
    EXPECT_EQ(QKFontManager::getFontExtension(plain), "Semicondensed Black");
    // A look-up by name gives the later entry, though the earlier one stays in the list. That is
    // why Sans counts as external below.
    EXPECT_EQ(manager->getFontInfo("Sans"), manager->fontInfos()[3]);  // the later of two
    EXPECT_TRUE(manager->fontIsExternal("Sans"));
    EXPECT_FALSE(manager->fontIsExternal("Nobody"));
    // The result 0 means that no such font is listed; elsewhere in these tests 1 means ready now
    // and 2 that an answer will follow.
    EXPECT_EQ(manager->checkFont("Nobody", recorder), 0);
    EXPECT_EQ(manager->loadExternalFont("Nobody", recorder, "x"), 0);
}

TEST_F(QKFontManagerTest, FavouritesKeepTheLatestSix) {
    std::string fonts;
    for (int i = 0; i < 7; ++i) fonts += "<font fontName=\"F" + std::to_string(i) + "\" resourceName=\"f\"/>";
    auto manager = managerWith(fonts);
    // The seventh favourite pushes out the oldest, F0.
    for (int i = 0; i < 7; ++i) manager->addFontToFavorites("F" + std::to_string(i));
    // Adding F6 again must not push out F1, and an unknown name must not take up a place; the loop
    // below would find F1 no longer marked.
    manager->addFontToFavorites("F6");
    manager->addFontToFavorites("Unknown");
    EXPECT_FALSE(manager->fontInfos()[0]->favorite);
    for (int i = 1; i < 7; ++i) EXPECT_TRUE(manager->fontInfos()[i]->favorite) << i;
}

TEST_F(QKFontManagerTest, WithoutAServerHostFontsAreUnavailable) {
    setHost("");
    EXPECT_EQ(QKFontManager::fontServerURL(), "");
    auto manager = managerWith(tinyElement("Tiny", "tiny.cmf"));
    // With no host this answer comes before the call returns, unlike the one from checkFont below.
    manager->checkFontsAvailable(recorder);
    EXPECT_EQ(recorder->selectors, (std::vector<std::string>{QKFontManager::FONTS_UNAVAILABLE_SELECTOR}));
    EXPECT_EQ(manager->checkFont("Tiny", recorder), 2);
    EXPECT_EQ(recorder->selectors.size(), 1u);  // answered after the call, not inside it
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(recorder->selectors[1], QKFontManager::FONT_LOADERROR_SELECTOR);
    // Both answers were given without a single request being made.
    EXPECT_TRUE(server->urls.empty());
    setHost("evil.test/x?y=");  // not a host: as good as none
    EXPECT_EQ(QKFontManager::fontServerURL(), "");
}

TEST_F(QKFontManagerTest, DownloadsParseIntoTheirOwnEntriesAndFailuresAreReported) {
    setHost(https->host());
    const auto& tiny = fonttest::tinyFont();
    // One file serves two entries, so the downloads differ only in the entry and the selector they
    // belong to.
    serve("tiny.cmf", tiny.cmf(tiny.otf));
    auto damaged = tiny.otf;
    // The font is cut in half before it is wrapped, so the CMF file itself arrives whole and the
    // failure comes from reading the font in it.
    damaged.resize(damaged.size() / 2);
    serve("damaged.cmf", tiny.cmf(damaged));
    auto manager = managerWith(tinyElement("Tiny", "tiny.cmf") + tinyElement("Other", "tiny.cmf") +
                               tinyElement("Damaged", "damaged.cmf") + tinyElement("Gone", "gone.cmf") +
                               tinyElement("Escape", "../tiny.cmf"));
    int progress = 0;
    // Two downloads at once: each parses into the entry it was started for.
    EXPECT_EQ(manager->checkFont("Tiny", recorder, [&] { ++progress; }), 2);
    // The caller names the selector for its own answer here, while checkFont uses the manager's
    // standard one.
    EXPECT_EQ(manager->loadExternalFont("Other", recorder, "otherLoaded"), 2);
    ASSERT_TRUE(waitFor(2));
    // The two end in whichever order the server finishes them.
    auto ended = recorder->selectors;
    std::sort(ended.begin(), ended.end());
    EXPECT_EQ(ended, (std::vector<std::string>{"fontLoaded", "otherLoaded"}));
    ASSERT_TRUE(manager->getFontInfo("Tiny")->fontInfo);
    ASSERT_TRUE(manager->getFontInfo("Other")->fontInfo);
    // Only a lower bound is checked, since the number of progress events depends on how the
    // download arrives.
    EXPECT_GE(progress, 5);  // once per glyph, and for the download's progress events
    EXPECT_EQ(server->urls[0], url("tiny.cmf"));

    // Released and made ready again without a download.
    manager->uncheckFont("Tiny");
    // Only the parsed font is dropped. The downloaded bytes stay with the entry, which is why the
    // next check returns 1 and the count of requests stays at two.
    EXPECT_FALSE(manager->getFontInfo("Tiny")->fontInfo);
    EXPECT_EQ(manager->checkFont("Tiny", recorder), 1);
    EXPECT_EQ(server->urls.size(), 2u);
    // Asking for a font that is already in place gives the same result again.
    EXPECT_EQ(manager->checkFont("Tiny", recorder), 1);

    // A file that does not parse, a file the server lacks, a name that leaves the folder.
    for (const char* name : {"Damaged", "Gone", "Escape"}) {
        // Without clearing, the answers from the steps before would satisfy waitFor at once.
        recorder->selectors.clear();
        // Even the name that is refused returns 2 and reports its failure later, so callers have
        // one path for all failed loads.
        EXPECT_EQ(manager->checkFont(name, recorder), 2) << name;
        ASSERT_TRUE(waitFor(1)) << name;
        EXPECT_EQ(recorder->selectors[0], QKFontManager::FONT_LOADERROR_SELECTOR) << name;
        EXPECT_FALSE(manager->getFontInfo(name)->fontInfo) << name;
    }
    // Tiny, Other, Damaged and Gone make four.
    EXPECT_EQ(server->urls.size(), 4u);  // the escaping name was never asked for
    EXPECT_EQ(https->log().find(".."), std::string::npos);

    // An SVG font comes as text and parses the same way.
    std::ofstream(folder / "sample.svg") << R"(<font horiz-adv-x="1000"><font-face font-family="Sample" )"
                                            R"(units-per-em="2048"/><missing-glyph horiz-adv-x="500" d="M0 0L0 -300"/>)"
                                            R"(<glyph unicode="A" horiz-adv-x="1200" )"
                                            R"(d="M0 0L500 1600L1000 0Z"/></font>)";
    auto svg = managerWith(R"(<font fontName="Sample" resourceName="sample.svg" external="true"/>)");
    recorder->selectors.clear();
    EXPECT_EQ(svg->checkFont("Sample", recorder), 2);
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder->selectors[0], QKFontManager::FONT_LOADED_SELECTOR);
    ASSERT_TRUE(svg->getFontInfo("Sample")->fontInfo);
    // This name comes from the font-face element in the file; the list entry gives no family name.
    EXPECT_EQ(svg->getFontInfo("Sample")->fontInfo->familyName, "Sample");

    // A server whose certificate is not trusted gives nothing.
    aeris::NetworkSettings::setCertificateAuthorityFile("");
    manager->uncheckFont("Other");
    // Both steps are needed for a new download. With the bytes still in the entry the font would
    // be parsed from them again, as Tiny was above, and the connection would not be tried.
    manager->getFontInfo("Other")->byteArray = nullptr;
    recorder->selectors.clear();
    EXPECT_EQ(manager->checkFont("Other", recorder), 2);
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder->selectors[0], QKFontManager::FONT_LOADERROR_SELECTOR);
    EXPECT_FALSE(manager->getFontInfo("Other")->fontInfo);
}

TEST_F(QKFontManagerTest, TheServerIsAvailableWhenItsCheckFileIsThere) {
    setHost(https->host());
    auto manager = managerWith("");
    manager->checkFontsAvailable(recorder);
    // The host is set and reachable here; only the check file is missing. The selectors are not
    // cleared in this test, so the counts run on from 1 to 4.
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder->selectors[0], QKFontManager::FONTS_UNAVAILABLE_SELECTOR);
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    // A real picture is written rather than an empty file, so that the answer can be read as a
    // PNG.
    cairo_surface_write_to_png(png, (folder / QKFontManager::FONT_SERVER_CHECK_FILE).c_str());
    cairo_surface_destroy(png);
    manager->checkFontsAvailable(recorder);  // every check asks again
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(recorder->selectors[1], QKFontManager::FONTS_AVAILABLE_SELECTOR);
    // The list includes the first, failed check, so a failure is not remembered.
    EXPECT_EQ(server->urls, (std::vector<std::string>(2, url("CorvelPro.png"))));
    // The server's own log shows that both requests really reached it and that the second was not
    // answered from a cache.
    EXPECT_EQ(https->log(), std::string(QKFontManager::FONT_SERVER_PATH) + "CorvelPro.png\n" +
                                QKFontManager::FONT_SERVER_PATH + "CorvelPro.png\n");

    // The file is there, but the server cannot be trusted or reached: unavailable.
    aeris::NetworkSettings::setCertificateAuthorityFile("");
    manager->checkFontsAvailable(recorder);
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(recorder->selectors[2], QKFontManager::FONTS_UNAVAILABLE_SELECTOR);
    // The certificate is put back first, so the host without a server behind it is the only reason
    // left for the last failure.
    aeris::NetworkSettings::setCertificateAuthorityFile(https->certificate().string());
    setHost("localhost:1");
    manager->checkFontsAvailable(recorder);
    ASSERT_TRUE(waitFor(4));
    EXPECT_EQ(recorder->selectors[3], QKFontManager::FONTS_UNAVAILABLE_SELECTOR);
}

TEST_F(QKFontManagerTest, OnlyTheLatestPreviewRequestIsAnswered) {
    setHost(https->host());
    {
        cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 10);
        cairo_surface_write_to_png(png, (folder / "first.png").c_str());
        cairo_surface_write_to_png(png, (folder / "second.png").c_str());
        cairo_surface_destroy(png);
    }
    // The preview's file name comes from the cls attribute: "first" leads to first.png. The
    // resource x.cmf is never served, as a preview does not need the font itself.
    auto element = [](const std::string& name, const std::string& cls) {
        return "<font fontName=\"" + name + "\" resourceName=\"x.cmf\" external=\"true\" otf=\"10\" cls=\"" + cls +
               "\"/>";
    };
    auto manager = managerWith(element("One", "first") + element("Two", "second") + element("Gone", "gone") +
                               element("Escape", "../second") + "<font fontName=\"Built\" resourceName=\"b\"/>");
    // A separate recorder for the first request shows whether a request that has been overtaken is
    // still answered.
    auto other = neb::NEBObject::create<Recorder>();
    auto first = manager->getPreviewForFont(manager->getFontInfo("One"), other);
    // Made before the loop has run, so the first request is still waiting when this one takes its
    // place.
    auto second = manager->getPreviewForFont(manager->getFontInfo("Two"), recorder);
    ASSERT_TRUE(first);
    EXPECT_EQ(manager->getPreviewForFont(manager->getFontInfo("One")), first);  // made once
    // Waits for the pending load to be gone rather than for a number of answers, since one of the
    // two recorders should never get any.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop.loop(), [&] { return !manager->previewLoadInfo(); }));
    EXPECT_EQ(recorder->selectors, (std::vector<std::string>{QKFontManager::FONT_PREVIEW_AVAILABLE}));
    EXPECT_TRUE(other->selectors.empty());

    recorder->selectors.clear();
    auto gone = manager->getPreviewForFont(manager->getFontInfo("Gone"), recorder);
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(recorder->selectors[0], QKFontManager::FONT_PREVIEW_NOT_AVAILABLE);
    // The caller gets its preview object before the download ends, so after a failure it simply
    // stays empty. The cast is unchecked and relies on the preview being a container.
    EXPECT_EQ(std::static_pointer_cast<aeris::DisplayObjectContainer>(gone)->numChildren(), 0);

    recorder->selectors.clear();
    // Taken just before the call, so the comparison covers this one request whatever was loaded
    // earlier.
    const std::size_t asked = server->urls.size();
    manager->getPreviewForFont(manager->getFontInfo("Escape"), recorder);
    EXPECT_EQ(server->urls.size(), asked);  // a name with a path is never fetched
    // There is no waiting here: the refusal is reported before getPreviewForFont returns.
    EXPECT_EQ(recorder->selectors, (std::vector<std::string>{QKFontManager::FONT_PREVIEW_NOT_AVAILABLE}));

    // A built-in font answers at once (its image resource is missing here: no picture).
    recorder->selectors.clear();
    manager->getPreviewForFont(manager->getFontInfo("Built"), recorder);
    EXPECT_EQ(recorder->selectors, (std::vector<std::string>{QKFontManager::FONT_PREVIEW_AVAILABLE}));
    // Nothing may be left pending after an immediate answer.
    EXPECT_FALSE(manager->previewLoadInfo());
}

}  // namespace
