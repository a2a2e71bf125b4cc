// Opening and saving through the project screen's store, and files handed over by the
// system, with the application object, the real "model" resource and a plain gallery on
// the virtual clock. Saved projects are checked by the independent reader.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/core/XML.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Renderer.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/InvokeEvent.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/net/NetworkSettings.h"
#include "app/QKApplication.h"
#include "app/QKClasses.h"
#include "cmf/QKCMFSymbols.h"
#include "editor/app/ProjectFixture.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelImpex.h"
#include "editor/processor/QKImageProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "gallery/QKGallery.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBContainer.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewClasses.h"
#include "neb/view/NEBWorkspace.h"
#include "projectfile/QKProjectFile.h"
#include "support/FileSizeLimit.h"
#include "support/ImmutableFolder.h"
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/TlsFileServer.h"
#include "support/engine/NetTestServers.h"
#include "tutorial/QKCoachMarkView.h"
#include "tutorial/QKTutorial.h"
#include "tutorial/QKTutorialInfo.h"
#include "tutorial/QKTutorialView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "utils/QKOrientationLock.h"
#include "utils/QKRuntime.h"

namespace {

namespace fs = std::filesystem;
using app::QKApplication;
using editor::app::QKModelImpex;
using gallery::QKGallery;

std::string projectFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class QKApplicationProjectsTest : public ::testing::Test {
protected:
    // `published`: the application is the process's one (QKApplication::get_instance), as
    // the running program has it; the coach marks and tutorials reach it that way.
    explicit QKApplicationProjectsTest(bool published = false, int width = 320, int height = 480)
        : loop_(aeris::MainLoop::createVirtual()) {
        const std::string size = "width='" + std::to_string(width) + "' height='" + std::to_string(height) + "'";
        stage_ = aeris::Stage::create(width, height);
        utils::QKRuntime::hooks().stage = [stage = stage_] { return stage; };
        neb::NEBFramework::defineClasses();
        neb::NEBViewClasses::define();
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBLocale>();
        // The editor's bar has buttons: they need a theme to measure themselves.
        neb::NEBObject::create<neb::NEBDefaultButtonTheme>();
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        // The editor's bars and the 3D view's tilt box: their buttons' clips.
        for (const char* clip :
             {"pushButton", "toolButton", "checkBox", "panelBackground", "viewBarBackground", "viewBarTopBackground"})
            neb::NEBResource::loadResource(aeris::XML::parse(std::string("<resource><imageResource id='") + clip +
                                                             "' className='" + clip + "'/></resource>"));
        aeris::File::setApplicationStoragePath(storage_.path());
        if (!QKApplication::getLocalFilesystem())
            neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(aeris::XML::parse("<localFileSystem id='localFS'/>"));
        app::QKClasses::registerQKClasses();
        neb::NEBClasses::consolidateClasses();
        neb::NEBResource::loadResource(aeris::XML::parse(projectFileText(lumora::test::sourceDir() / "resource/ui/model.xml")));
        // The project screen without its controls: the store and the screen's view.
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><moduleResource id='gallery'><qkgallery id='gallery' mainObject='gc'><objects>"
                              "<qkbasecontainerview id='gc' " +
                              size + "/></objects></qkgallery></moduleResource></resource>"));
        if (published) {
            // The application's own start sets up its cursors.
            cmf::QKCMFSymbols::define();
            neb::NEBResource::loadResource(
                aeris::XML::parse(projectFileText(lumora::test::sourceDir() / "resource/ui/artwork-cursors.xml")));
        }
        neb::NEBApplication::set_isEditor(!published);
        app_ = std::dynamic_pointer_cast<QKApplication>(neb::NEBContainer::createFromXML(aeris::XML::parse(
            "<qkapplication id='app' contentView='contentView'><windows><workspace id='ws'/></windows>"
            "<objects><view id='contentView' " +
            size + "/></objects></qkapplication>")));
        neb::NEBApplication::set_isEditor(false);
        neb::NEBApplicationInterface::set_instance(app_);
        gallery_ = std::dynamic_pointer_cast<QKGallery>(neb::NEBModule::createFromResource("gallery"));
        galleryMessage_ = std::make_shared<neb::NEBStateMessage>("gallery", app_, "None");
        gallery_->setupGallery(app_->get_contentView(), galleryMessage_);
        gallery_->show();
        app_->set_gallery(gallery_);
        app_->set_startupDialogsPassed(true);
    }
    ~QKApplicationProjectsTest() override {
        app_->deleteModel();
        gallery_->cancelModel();
        aeris::ArtworkLibrary::setInstance(nullptr);
        neb::NEBApplicationInterface::set_instance(nullptr);
        utils::QKOrientationLock::resetForTesting();
        utils::QKRuntime::resetForTesting();
        QKApplication::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }

    // Frames of the slide until it has ended.
    void finishSlide() {
        for (int i = 0; i < 20 && app_->get_data().get("slideShowModeRunning").asBool(); ++i) {
            app_->slideShowMode();
            loop_->advance(100);
        }
    }

    // The clock in writer steps until nothing is busy, waiting for the workers' wake-ups.
    void runUntilIdle() {
        for (int i = 0; i < 100000; ++i) {
            finishSlide();
            const bool reading = gallery_ && gallery_->isReading();
            if (app_->get_busyCount() == 0 && !reading && !app_->get_data().get("slideShowModeRunning").asBool())
                return;
            auto seen = aeris::PostSignal::count();
            loop_->advance(QKModelImpex::STEP_MS);
            if (app_->get_busyCount() > 0 || reading) aeris::PostSignal::waitBeyond(seen, 200);
        }
        FAIL() << "still busy";
    }

    std::shared_ptr<aeris::BitmapData> picture(int width, int height, std::uint32_t argb) {
        return std::make_shared<aeris::BitmapData>(width, height, true, argb);
    }

    fs::path writePNG(const std::string& name, int width, int height) {
        lumora::test::Picture p = lumora::test::solidPicture(width, height, 0x2060C0);
        const fs::path path = files_.path() / name;
        EXPECT_TRUE(lumora::test::writePNG(p, path));
        return path;
    }

    // A 24 x 18 project to hand over: saved once through the store, then copied outside it.
    fs::path handedProject() {
        gallery_->newDocument(24, 18);
        runUntilIdle();
        app_->saveModel(false, false, "Handed");
        runUntilIdle();
        const fs::path project = files_.path() / "handed.kldx";
        fs::copy_file(fs::path(QKGallery::storeFolder()) / "Handed.kldx", project);
        return project;
    }

    std::vector<fs::path> storeFiles() {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(QKGallery::storeFolder())) out.push_back(entry.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Opens a new document from a picture and lets it slide in.
    void openPicture(int width, int height) {
        app_->openModelWithBitmap(picture(width, height, 0xFFC03020), true);
        runUntilIdle();
        ASSERT_NE(app_->get_model(), nullptr);
        ASSERT_EQ(app_->get_showMode(), QKApplication::SHOW_MODE_EDITOR);
    }

    // Whether the independent reader accepts the file; its layer lines.
    std::string readerSays(const fs::path& file) {
        const std::string script = (lumora::test::sourceDir() / "tests/editor/app/kldx_check.py").string();
        const std::string command = "/usr/bin/python3 " + script + " '" + file.string() + "' " +
                                    (files_.path() / "thumb.png").string() + " " + (files_.path() / "info.xml").string() +
                                    " >" + (files_.path() / "out.txt").string() + " 2>" +
                                    (files_.path() / "err.txt").string();
        if (std::system(command.c_str()) != 0) return "refused: " + files_.read("err.txt");
        return files_.read("out.txt");
    }

    int openPanels() {
        auto container = app_->getCurrentContainerView();
        return container ? static_cast<int>(container->get_panelStack().size()) : -1;
    }

    aeris::MainLoop::Scope loop_;
    aeris::ClassState::Scope classes_;
    lumora::test::TempDir storage_;
    lumora::test::TempDir files_;
    std::shared_ptr<aeris::Stage> stage_;
    std::shared_ptr<QKApplication> app_;
    std::shared_ptr<QKGallery> gallery_;
    std::shared_ptr<neb::NEBStateMessage> galleryMessage_;
};

// A new document slides in; its save writes a project the reader accepts into the store,
// where the screen lists it with its thumbnail; opened again and saved unchanged it goes
// back without writing.
TEST_F(QKApplicationProjectsTest, SaveWritesAProjectAndAnUnchangedOneGoesBackUnwritten) {
    gallery_->newDocument(80, 60);
    runUntilIdle();
    ASSERT_NE(app_->get_model(), nullptr);
    EXPECT_EQ(app_->get_model()->width(), 80);
    EXPECT_TRUE(app_->get_isNewlyCreatedFile());
    EXPECT_FALSE(gallery_->isActive()) << "the editor replaced the project screen";
    // The canvas fitted and centred between the bars (44 high at the top, 134 with the tool
    // options at the bottom): about 195 down the 320 x 480 screen.
    auto shot = std::make_shared<aeris::BitmapData>(320, 480, false, 0xFF000000);
    shot->draw(app_->get_contentView()->get_displayObject());
    EXPECT_EQ(shot->getPixel(160, 195), 0xFFFFFFu);
    EXPECT_NE(shot->getPixel(160, 100), 0xFFFFFFu) << "the editor's back above the canvas";

    app_->saveModel(false, false, "Beach");
    runUntilIdle();
    EXPECT_EQ(app_->get_model(), nullptr) << "freed at the end of the slide back";
    EXPECT_TRUE(gallery_->isActive());
    EXPECT_EQ(app_->get_impExBusyLock(), 0);
    ASSERT_EQ(gallery_->get_projectNames(), std::vector<std::string>{"Beach.kldx"});
    const fs::path saved = fs::path(QKGallery::storeFolder()) / "Beach.kldx";
    EXPECT_THAT(readerSays(saved), testing::MatchesRegex("Layer [0-9]+\\|80\\|60\\|ffffffff\n"));
    auto thumb = QKGallery::readThumbnail(saved.string());
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->width(), 80) << "never enlarged";
    EXPECT_EQ(thumb->getPixel32(5, 5), 0xFFFFFFFFu);

    const std::string before = projectFileText(saved);
    gallery_->openProjectAt(saved.string());
    runUntilIdle();
    ASSERT_NE(app_->get_model(), nullptr);
    EXPECT_FALSE(app_->get_isNewlyCreatedFile());
    EXPECT_FALSE(app_->get_model()->dirty());
    app_->saveModel(false, false, "");
    runUntilIdle();
    EXPECT_EQ(app_->get_model(), nullptr);
    EXPECT_EQ(projectFileText(saved), before);
    EXPECT_EQ(storeFiles().size(), 1u) << "no temporary left";

    // Saved again after a change it replaces its own file; a copy gets a name of its own.
    gallery_->openProjectAt(saved.string());
    runUntilIdle();
    app_->get_model()->setDirty(true);
    app_->saveModel(true, false, "Beach");
    runUntilIdle();
    EXPECT_EQ(gallery_->get_projectNames().size(), 2u);
    EXPECT_TRUE(fs::exists(fs::path(QKGallery::storeFolder()) / "Beach1.kldx"));
}

// The project screen and the editor in a window of the screen's size the program reports
// without a display (a desktop's): the editor's own pictures are of 4 MiB and more there.
class QKApplicationScreenSizeTest : public QKApplicationProjectsTest {
protected:
    QKApplicationScreenSizeTest()
        : QKApplicationProjectsTest(false, aeris::Capabilities::screenResolutionX(),
                                    aeris::Capabilities::screenResolutionY()) {}
};

// Documents opened from the project screen and closed as the user closes them (back, and
// Don't Save when asked): as soon as the editor is in (its layers may still be read ahead), once
// shown a while, after a quarter turn and its undo, after each command that flattens
// layers. The document goes, then the editor's views. Neither the layers' memory nor the
// views' pictures (of the document's size or the screen's) wait kept for a bitmap of their
// size once the project screen is back, nor does the renderer keep their surfaces beyond
// what the project screen's frame takes.
TEST_F(QKApplicationScreenSizeTest, AClosedDocumentLeavesNoLayerOrScreenMemoryKept) {
    const struct {
        int width, height, layers;
    } documents[] = {{4096, 3072, 1}, {2112, 520, 3}, {2048, 2048, 4}, {1200, 900, 2}};
    std::vector<std::vector<std::string>> stepsBefore = {{}, {"shown"}, {"Rotate90CW", "undo"}};
    for (const auto& command : editor::app::QKModel::flattenCommands()) stepsBefore.push_back({command.selector});
    // What the project screen's own frame leaves in the renderer's pool.
    stage_->renderFrame();
    const std::size_t screenPool = aeris::Renderer::pooledBytes();
    for (const auto& document : documents) {
        SCOPED_TRACE(std::to_string(document.width) + " x " + std::to_string(document.height) + ", " +
                     std::to_string(document.layers) + " layers");
        projectfile::QKProjectData project =
            editor::app::test::fullLayersProject(document.width, document.height, document.layers);
        for (std::size_t i = 0; i < project.layers.size(); ++i)
            project.layers[i].pixels =
                editor::app::test::photoPixels(document.width, document.height, std::uint32_t(i));
        std::string error;
        const auto bytes = projectfile::QKProjectFile::writeToBytes(project, error);
        ASSERT_FALSE(bytes.empty()) << error;
        const fs::path path = fs::path(QKGallery::storeFolder()) / "Shown.kldx";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        for (const auto& steps : stepsBefore) {
            SCOPED_TRACE(steps.empty() ? "closed at once" : "closed after " + steps.front());
            gallery_->openProjectAt(path.string());
            // Back as soon as the editor has slid in (the earliest the user's back is taken).
            runUntilIdle();
            auto model = app_->get_model();
            ASSERT_NE(model, nullptr);
            stage_->renderFrame();
            for (const auto& step : steps) {
                if (step == "shown") {
                    loop_->advance(500);
                    stage_->renderFrame();
                    continue;
                }
                auto message = std::make_shared<neb::NEBControlMessage>(step, model, false);
                if (!model->layerManager()->controlMessage(message))
                    EXPECT_TRUE(model->controlMessage(message)) << step;
                runUntilIdle();
                stage_->renderFrame();
            }
            model = nullptr;
            EXPECT_TRUE(app_->controlMessage(std::make_shared<neb::NEBControlMessage>("dontSaveModel", app_, false)));
            runUntilIdle();
            ASSERT_EQ(app_->get_model(), nullptr);
            ASSERT_TRUE(gallery_->isActive());
            stage_->renderFrame();
            EXPECT_EQ(aeris::BitmapData::keptBytes(), 0u);
            EXPECT_LE(aeris::Renderer::pooledBytes(), screenPool) << "the document's and the editor's surfaces pooled";
        }
    }
}

using lumora::test::ImmutableFolder;

// A shipped tutorial opened by the application, over its own document, and closed from
// its step bar: with the close panel's box ticked the document is saved into the store as
// a project the reader opens; without it, nothing is written.
class QKApplicationTutorialTest : public QKApplicationProjectsTest {
protected:
    QKApplicationTutorialTest() : QKApplicationProjectsTest(true) {
        aeris::File::setApplicationDirectoryPath(lumora::test::applicationDir());
        for (const char* file : {"ui/panels.xml", "ui/tutorials.xml", "ui/artwork-media.xml"})
            neb::NEBResource::loadResource(aeris::XML::parse(projectFileText(lumora::test::sourceDir() / "resource" / file)));
        // The close panel's box.
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='checkBox' className='checkBox'/></resource>"));
        tutorial::QKTutorialInfo::setupTutorialInfos();
    }
    ~QKApplicationTutorialTest() override {
        tutorial::QKCoachMarkView::closeCoachMarks(true);
        loop_->advance(1000);
        aeris::File::setApplicationDirectoryPath({});
    }
};

// The first document the editor opens shows the editor's coach marks, modal over a
// darkened screen; the next one does not; a document that runs a tutorial shows none even
// when they were never seen.
TEST_F(QKApplicationTutorialTest, TheEditorsCoachMarksComeOnceAndNotOverATutorial) {
    using tutorial::QKCoachMarkView;
    const struct {
        const char* what;
        bool tutorial, reset, shown;
    } openings[] = {
        {"the first document", false, false, true},
        {"the second", false, false, false},
        {"a tutorial's, never seen", true, true, false},
    };
    for (const auto& c : openings) {
        SCOPED_TRACE(c.what);
        if (c.reset) QKCoachMarkView::resetCoachMarks();
        if (c.tutorial) {
            app_->openTutorial(tutorial::QKTutorialInfo::infos().front());
            lumora::test::pumpUntil(*loop_.operator->(), [this] { return app_->get_model() != nullptr; }, 10000);
        } else {
            gallery_->newDocument(64, 48);
        }
        runUntilIdle();
        ASSERT_NE(app_->get_model(), nullptr);
        auto marks = QKCoachMarkView::currentView();
        EXPECT_EQ(marks != nullptr, c.shown);
        if (marks) {
            EXPECT_TRUE(marks->get_isModal());
            EXPECT_TRUE(marks->get_darkBackground());
            EXPECT_EQ(QKCoachMarkView::record().get("coachMarksModel").asString(), "coachMarksModel");
            QKCoachMarkView::closeCoachMarks(true);
            loop_->advance(1000);
        }
        if (auto running = tutorial::QKTutorial::currentTutorial()) running->dispose();
        app_->saveModel(false, false, "");
        runUntilIdle();
        ASSERT_EQ(app_->get_model(), nullptr);
    }
}

// The gallery's coach marks, up when a document opens without a press (a handed-over
// file, a command), go as the editor slides in; the editor's own come in their place.
TEST_F(QKApplicationTutorialTest, TheGallerysCoachMarksGoWhenTheEditorSlidesIn) {
    using tutorial::QKCoachMarkView;
    QKCoachMarkView::setupCoachMarks();
    QKCoachMarkView::showCoachMarks("coachMarksGallery");
    auto gallerys = QKCoachMarkView::currentView();
    ASSERT_TRUE(gallerys);
    gallery_->newDocument(64, 48);
    EXPECT_FALSE(gallerys->get_visible()) << "hidden as the slide starts";
    runUntilIdle();
    loop_->advance(1000);
    ASSERT_NE(app_->get_model(), nullptr);
    EXPECT_FALSE(gallerys->get_superview()) << "still over the editor";
    auto editors = QKCoachMarkView::currentView();
    ASSERT_TRUE(editors) << "the editor's own marks";
    EXPECT_NE(editors, gallerys);
    EXPECT_TRUE(editors->get_isModal());
    QKCoachMarkView::closeCoachMarks(true);
    loop_->advance(1000);
    app_->saveModel(false, false, "");
    runUntilIdle();
}

TEST_F(QKApplicationTutorialTest, ClosingWithTheBoxTickedSavesTheTutorialsDocument) {
    const auto& infos = tutorial::QKTutorialInfo::infos();
    ASSERT_FALSE(infos.empty());
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save);
        app_->openTutorial(infos.front());
        // The step file comes from the loader's worker.
        lumora::test::pumpUntil(*loop_.operator->(), [this] { return app_->get_model() != nullptr; }, 10000);
        runUntilIdle();
        ASSERT_NE(app_->get_model(), nullptr);
        auto running = tutorial::QKTutorial::currentTutorial();
        ASSERT_TRUE(running) << "the tutorial runs over its document";
        ASSERT_TRUE(running->view());
        loop_->advance(700);
        // Close on the step bar.
        const aeris::Point at(running->view()->buttonsX() + 170, 30);
        running->view()->startMouseTracking(at, nullptr);
        running->view()->endMouseTracking(at, at, at, nullptr);
        loop_->advance(700);
        auto panel = running->closePanel();
        ASSERT_TRUE(panel) << "Close asks first";
        auto button = [&panel](const char* id) {
            return std::dynamic_pointer_cast<neb::NEBButton>(panel->get_view()->findViewByID(id));
        };
        ASSERT_TRUE(button("tutorialCloseSave"));
        button("tutorialCloseSave")->set_selected(save);
        button("tutorialCloseOK")->sendMessage();
        // The panel's fade, then the save and the slide back.
        for (int i = 0; i < 20; ++i) loop_->advance(100);
        runUntilIdle();
        EXPECT_EQ(app_->get_model(), nullptr) << "back on the project screen";
        EXPECT_FALSE(tutorial::QKTutorial::currentTutorial());
        EXPECT_EQ(storeFiles().size(), save ? 1u : 0u);
    }
    ASSERT_EQ(storeFiles().size(), 1u);
    const auto& first = infos.front();
    EXPECT_THAT(readerSays(storeFiles().front()),
                testing::MatchesRegex("Layer [0-9]+\\|" + std::to_string(static_cast<int>(first->documentWidth())) + "\\|" +
                                      std::to_string(static_cast<int>(first->documentHeight())) + "\\|[0-9a-f]+\n"));
}

// The new-document panel's OK opens the editor on a blank document of the typed size;
// its Cancel leaves the project screen as it was.
TEST_F(QKApplicationProjectsTest, TheNewDocumentPanelsOkOpensABlankDocumentOfItsSize) {
    neb::NEBResource::loadResource(
        aeris::XML::parse(projectFileText(lumora::test::sourceDir() / "resource/ui/gallery-newdocument.xml")));
    auto press = [this](const char* name) {
        auto panel = gallery_->newDocumentModule();
        auto refs = panel ? panel->get_refDispatcher() : nullptr;
        auto pressed = refs ? std::dynamic_pointer_cast<neb::NEBButtonBase>(refs->getReference(aeris::Value(name))) : nullptr;
        ASSERT_TRUE(pressed) << name;
        pressed->buttonClicked();
    };
    auto side = [this](const char* name) {
        auto refs = gallery_->newDocumentModule()->get_refDispatcher();
        return std::dynamic_pointer_cast<neb::NEBTextField>(refs->getReference(aeris::Value(name)));
    };
    gallery_->startNewDocument();
    press("cancelButton");
    runUntilIdle();
    EXPECT_EQ(app_->get_model(), nullptr);
    EXPECT_TRUE(gallery_->isActive());
    EXPECT_EQ(openPanels(), 0);

    gallery_->startNewDocument();
    ASSERT_TRUE(gallery_->newDocumentModule());
    side("widthText")->set_text("72");
    side("heightText")->set_text("40");
    press("okButton");
    runUntilIdle();
    ASSERT_NE(app_->get_model(), nullptr);
    EXPECT_EQ(app_->get_model()->width(), 72);
    EXPECT_EQ(app_->get_model()->height(), 40);
    EXPECT_TRUE(app_->get_isNewlyCreatedFile());
    EXPECT_FALSE(gallery_->isActive()) << "the editor replaced the project screen";
    EXPECT_EQ(openPanels(), 0);
    // The canvas fitted between the bars and white where it lies.
    auto shot = std::make_shared<aeris::BitmapData>(320, 480, false, 0xFF000000);
    shot->draw(app_->get_contentView()->get_displayObject());
    EXPECT_EQ(shot->getPixel(160, 195), 0xFFFFFFu);
}

// Every way a save can fail keeps the editor and the dirty document, ends busy and the
// save's lock, says so, and leaves the stored project as it was.
TEST_F(QKApplicationProjectsTest, AFailedSaveKeepsTheEditorTheDirtyDocumentAndTheOldFile) {
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><moduleResource id='alertPanelModule'><qkalertpanelmodule id='alertPanelModule' view='alertView'>"
        "<objects><qkpanelview id='alertView' width='100' height='50'/></objects></qkalertpanelmodule>"
        "</moduleResource></resource>"));
    gallery_->newDocument(40, 30);
    runUntilIdle();
    app_->saveModel(false, false, "Kept");
    runUntilIdle();
    const fs::path kept = fs::path(QKGallery::storeFolder()) / "Kept.kldx";
    const std::string before = projectFileText(kept);
    ASSERT_FALSE(before.empty());

    enum class Failure { NoStore, StreamRefused, WriterFailed, ReadOnlyStore };
    for (Failure failure : {Failure::NoStore, Failure::StreamRefused, Failure::WriterFailed, Failure::ReadOnlyStore}) {
        SCOPED_TRACE(static_cast<int>(failure));
        std::optional<ImmutableFolder> readOnly;
        gallery_->openProjectAt(kept.string());
        runUntilIdle();
        ASSERT_NE(app_->get_model(), nullptr);
        app_->get_model()->setDirty(true);
        const int panelsBefore = openPanels();
        if (failure == Failure::NoStore) app_->set_gallery(nullptr);
        if (failure == Failure::WriterFailed) {
            auto message = std::make_shared<neb::NEBStateMessage>("modelImpex", app_, QKModelImpex::STATE_SAVE_FAILED);
            app_->startBusy();
            app_->handleModelImpex(message);
        } else {
            if (failure == Failure::ReadOnlyStore) {
                readOnly.emplace(QKGallery::storeFolder());
                if (!readOnly->set()) {
                    std::cerr << "note: the store cannot be made read-only here; that case is left out\n";
                    app_->get_model()->setDirty(false);
                    continue;
                }
            }
            app_->saveModel(false, false, "");
            // The store drops the stream after the first block: its next answer is false.
            if (failure == Failure::StreamRefused) gallery_->cancelModel();
            runUntilIdle();
        }
        app_->set_gallery(gallery_);
        ASSERT_NE(app_->get_model(), nullptr);
        EXPECT_TRUE(app_->get_model()->dirty());
        EXPECT_EQ(app_->get_showMode(), QKApplication::SHOW_MODE_EDITOR);
        EXPECT_EQ(app_->get_busyCount(), 0);
        EXPECT_EQ(app_->get_impExBusyLock(), 0);
        EXPECT_EQ(openPanels(), panelsBefore + 1) << "an alert says so";
        EXPECT_EQ(projectFileText(kept), before);
        EXPECT_EQ(storeFiles().size(), 1u) << "no temporary left";
        readOnly.reset();
        app_->getCurrentContainerView()->forceCloseChildren(nullptr);
        // The document can still be saved once the store answers again.
        app_->saveModel(false, false, "");
        runUntilIdle();
        EXPECT_EQ(app_->get_model(), nullptr);
        EXPECT_EQ(storeFiles().size(), 1u);
    }
}

// A file system of its own over `folder`, filled to the last byte, that only this thread
// sees (a private mount namespace; the loop's saves run here, the other threads keep the
// real folder). Undone when it goes. Not full where the process may not mount. `seed`
// writes what the disk holds before it is filled.
class FullDiskOver {
public:
    explicit FullDiskOver(const fs::path& folder, const std::function<void()>& seed = nullptr) {
        home_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (home_ < 0 || ::unshare(CLONE_NEWNS) != 0) return;
        entered_ = true;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        if (::mount("lumora-full", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return;
        if (seed) seed();
        const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::vector<char> block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        full_ = fd >= 0 && errno == ENOSPC;
        if (fd >= 0) ::close(fd);
    }
    ~FullDiskOver() {
        if (entered_) EXPECT_EQ(::setns(home_, CLONE_NEWNS), 0) << "back in the process's own mounts";
        if (home_ >= 0) ::close(home_);
    }
    bool full() const { return full_; }

private:
    int home_ = -1;
    bool entered_ = false;
    bool full_ = false;
};

// The alert of a failed save or open says why: a full disk says so and that nothing is
// lost (the stored project as it was, the editor and the dirty document kept); a damaged
// project shows the reader's own sentence.
TEST_F(QKApplicationProjectsTest, AFullDiskAndADamagedProjectSayWhyInTheAlert) {
    aeris::File::setApplicationDirectoryPath(lumora::test::applicationDir());
    neb::NEBResource::loadResource(
        aeris::XML::parse(projectFileText(lumora::test::sourceDir() / "resource" / "ui" / "panels.xml")));
    auto alertText = [this]() -> std::string {
        auto container = app_->getCurrentContainerView();
        if (!container || container->get_panelStack().empty()) return "(no alert)";
        auto alert = std::dynamic_pointer_cast<ui::QKAlertPanelModule>(container->get_panelStack().back());
        auto text = alert ? std::dynamic_pointer_cast<neb::NEBText>(alert->get_refDispatcher()->getReference(
                                aeris::Value(std::string("descriptionText"))))
                          : nullptr;
        return text ? text->get_text() : "(no alert text)";
    };
    gallery_->newDocument(40, 30);
    runUntilIdle();
    app_->saveModel(false, false, "Kept");
    runUntilIdle();
    const fs::path kept = fs::path(QKGallery::storeFolder()) / "Kept.kldx";
    const std::string before = projectFileText(kept);
    ASSERT_FALSE(before.empty());

    gallery_->openProjectAt(kept.string());
    runUntilIdle();
    ASSERT_NE(app_->get_model(), nullptr);
    app_->get_model()->setDirty(true);
    {
        // The disk of the store and of its temporaries (the sync root's "tmp"), the project on it.
        const fs::path root = fs::path(QKGallery::storeFolder()).parent_path();
        FullDiskOver full(root, [&] {
            fs::create_directories(root / "tmp");
            fs::create_directories(kept.parent_path());
            std::ofstream(kept, std::ios::binary) << before;
        });
        if (full.full()) {
            app_->saveModel(false, false, "");
            runUntilIdle();
        } else {
            std::cerr << "note: no full disk can be mounted here; that case is left out\n";
        }
        if (full.full()) {
            EXPECT_EQ(alertText(),
                      "The disk is full, so the project could not be saved. Nothing is lost: the document stays "
                      "open, and the version saved before is unchanged.");
            ASSERT_NE(app_->get_model(), nullptr);
            EXPECT_TRUE(app_->get_model()->dirty());
            EXPECT_EQ(app_->get_showMode(), QKApplication::SHOW_MODE_EDITOR);
            EXPECT_EQ(projectFileText(kept), before);
        }
    }
    EXPECT_EQ(projectFileText(kept), before);
    app_->getCurrentContainerView()->forceCloseChildren(nullptr);
    {
        // A disk with room, but a process that may not write a file of the project's size.
        lumora::test::FileSizeLimit limit(before.size() / 2);
        app_->saveModel(false, false, "");
        runUntilIdle();
    }
    EXPECT_EQ(alertText(),
              "The project is larger than this program may write (its file-size limit), so it could not be saved. "
              "Nothing is lost: the document stays open, and the version saved before is unchanged.");
    ASSERT_NE(app_->get_model(), nullptr);
    EXPECT_TRUE(app_->get_model()->dirty());
    EXPECT_EQ(projectFileText(kept), before);
    app_->getCurrentContainerView()->forceCloseChildren(nullptr);
    app_->get_model()->setDirty(false);
    app_->saveModel(false, false, "");
    runUntilIdle();

    // A project cut short: the reader's sentence, not a general one.
    const fs::path cut = fs::path(QKGallery::storeFolder()) / "Cut.kldx";
    std::ofstream(cut, std::ios::binary) << before.substr(0, before.size() / 2);
    const std::string sBytes = before.substr(0, before.size() / 2);
    const auto said = projectfile::QKProjectFile::read(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sBytes.data()), sBytes.size()));
    ASSERT_FALSE(said.ok);
    ASSERT_FALSE(said.error.empty());
    gallery_->openProjectAt(cut.string());
    runUntilIdle();
    EXPECT_EQ(app_->get_model(), nullptr);
    EXPECT_EQ(alertText(), said.error);
    app_->getCurrentContainerView()->forceCloseChildren(nullptr);
}

// Paints every tile grey, one tile a frame.
class GreyTilesProcessor : public editor::processor::QKImageProcessor {
public:
    static constexpr std::uint32_t GREY = 0xFF808080u;
    GreyTilesProcessor() {
        iNeedsTiling = true;
        iTilingMargin = 16;
    }
    bool processTile(editor::processor::QKTilingInfo& info) override {
        // A working bitmap taken down under the run fails the tile.
        const auto working = info.model->layerManager() ? info.model->layerManager()->workingBitmapData() : nullptr;
        if (!working) return false;
        working->fillRect(info.sourceRect, GREY);
        ++tiles;
        return true;
    }
    std::string getUndoTitle() override { return "Grey"; }
    int tiles = 0;
};

// How long the end may wait, and whether the apply's result is what it keeps.
struct ExitDuringApply {
    const char* where;
    double limitMs;
    bool applied;
};

class QKApplicationExitDuringApplyTest : public QKApplicationProjectsTest,
                                         public ::testing::WithParamInterface<ExitDuringApply> {};

// The program ended while an adjustment is applied tile by tile to a changed picture just
// over one tile wide: the end waits for the apply and saves its result; where the end's
// limit passes first, the stored project keeps its old pixels. Never some tiles of each.
TEST_P(QKApplicationExitDuringApplyTest, TheEndWaitsForATiledApplyAndKeepsItsWholeResult) {
    const auto manager = neb::NEBObject::create<editor::processor::QKImageProcessorManager>();
    const auto grey = neb::NEBObject::create<GreyTilesProcessor>();
    grey->set_id("grey");
    manager->setProcessorList({grey});
    const fs::path saved = fs::path(QKGallery::storeFolder()) / "Wide.kldx";
    const auto pixels = [&] {
        const std::string bytes = projectFileText(saved);
        auto project = projectfile::QKProjectFile::read(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        EXPECT_TRUE(project.ok) << project.error;
        return project.ok && project.data.layers.size() == 1 ? project.data.layers[0].pixels
                                                             : std::vector<std::uint8_t>();
    };
    const double frameMs = 1000.0 / loop_->frameRate();
    const auto& end = GetParam();
    gallery_->newDocument(2100, 64);
    runUntilIdle();
    app_->saveModel(false, false, "Wide");
    runUntilIdle();
    const auto before = pixels();
    ASSERT_FALSE(before.empty());
    gallery_->openProjectAt(saved.string());
    runUntilIdle();
    const auto model = app_->get_model();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->isBigMode());
    model->setDirty(true);
    grey->tiles = 0;
    manager->applyFilterDirect(model, "grey");
    ASSERT_TRUE(manager->tiling());
    while (grey->tiles == 0) loop_->advance(frameMs);
    ASSERT_TRUE(manager->tiling()) << "the apply ended before the end came";

    const auto native = aeris::NativeApplication::nativeApplication();
    bool ended = false;
    native->setExitHandler([&](int) { ended = true; });
    native->setExitWaitLimitMs(end.limitMs);
    app_->applicationWillTerminate();
    native->exit(0);
    for (int i = 0; i < 100000 && !ended; ++i) {
        const auto seen = aeris::PostSignal::count();
        loop_->advance(QKModelImpex::STEP_MS);
        if (app_->get_busyCount() > 0) aeris::PostSignal::waitBeyond(seen, 200);
    }
    ASSERT_TRUE(ended);
    // What the end left scheduled runs on, the apply's last tiles and the checks after it,
    // before the stored project is read: nothing of it may write the project once the run
    // has ended.
    for (int frame = 0; frame < 10; ++frame) loop_->advance(frameMs);
    runUntilIdle();
    const auto after = pixels();
    ASSERT_EQ(after.size(), before.size());
    if (!end.applied) {
        EXPECT_EQ(after, before) << "the old pixels are not whole";
    } else {
        // The stored layer's pixels are A, R, G, B bytes.
        const std::uint8_t greyBytes[] = {0xFF, 0x80, 0x80, 0x80};
        std::size_t other = 0;
        for (std::size_t i = 0; i < after.size(); i += 4) other += std::memcmp(&after[i], greyBytes, 4) != 0;
        EXPECT_EQ(other, 0u) << "pixels of the stored project are not the applied result";
    }
    native->setExitHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ends, QKApplicationExitDuringApplyTest,
                         ::testing::Values(ExitDuringApply{"WithinTheLimit",
                                                           aeris::NativeApplication::DEFAULT_EXIT_WAIT_LIMIT_MS, true},
                                           ExitDuringApply{"PastTheLimit", 1, false}),
                         [](const auto& info) { return std::string(info.param.where); });

// A progress display already running calls no new completion; the save starts anyway.
TEST_F(QKApplicationProjectsTest, ASaveAskedDuringProgressStillStarts) {
    openPicture(20, 20);
    app_->progressStart();
    app_->saveModel(false, false, "During");
    runUntilIdle();
    EXPECT_EQ(app_->get_model(), nullptr);
    EXPECT_TRUE(fs::exists(fs::path(QKGallery::storeFolder()) / "During.kldx"));
    EXPECT_FALSE(app_->progressRunning());
}

// Bytes that are no project: nothing opens, the project screen stays.
TEST_F(QKApplicationProjectsTest, BytesThatAreNoProjectOpenNothing) {
    auto bytes = std::make_shared<aeris::ByteArray>();
    bytes->writeUTFBytes("not a project at all");
    app_->openModelWithByteArray(bytes);
    runUntilIdle();
    EXPECT_EQ(app_->get_model(), nullptr);
    EXPECT_EQ(app_->get_showMode(), QKApplication::SHOW_MODE_GALLERY);
    EXPECT_TRUE(gallery_->isActive());
    EXPECT_EQ(app_->get_busyCount(), 0);
}

TEST_F(QKApplicationProjectsTest, AProjectArgumentEndsWithTheFirstExtension) {
    EXPECT_TRUE(QKApplication::isProjectArgument("/home/a.kldx"));
    EXPECT_FALSE(QKApplication::isProjectArgument("/home/photo.kldx.jpg"));
    EXPECT_FALSE(QKApplication::isProjectArgument("/home/a.kldx.kldx"));
    EXPECT_FALSE(QKApplication::isProjectArgument("/home/a.png"));
}

// The hand-over table: what each argument becomes on the screen it meets.
TEST_F(QKApplicationProjectsTest, HandedOverFilesOpenAsTheScreenAllows) {
    const fs::path photo = writePNG("photo.png", 30, 20);
    const fs::path spaced = writePNG("my photo.png", 12, 10);
    const fs::path odd = writePNG("photo.kldx.jpg", 16, 8);
    const fs::path project = handedProject();

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool editorOpen;    // a document is open when the files come
        bool panelOpen;     // a panel is open on the current screen
        bool busy;
        int width;          // the document's width afterwards (0: none open)
        int layers;         // its layer count
        bool alert;
    };
    const std::string url = "file://" + spaced.parent_path().string() + "/my%20photo.png";
    const fs::path folder = photo.parent_path() / "pictures";
    fs::create_directories(folder);
    const Case cases[] = {
        // Refused with a word, and the next hand-over is taken as ever.
        {"a folder on the project screen", {folder.string()}, false, false, false, 0, 0, true},
        {"a folder named by ..", {(folder / "..").string()}, false, false, false, 0, 0, true},
        {"an image on the project screen", {photo.string()}, false, false, false, 30, 1, false},
        {"a file URL, decoded", {url}, false, false, false, 12, 1, false},
        {"photo.kldx.jpg is an image", {odd.string()}, false, false, false, 16, 1, false},
        {"a project", {project.string()}, false, false, false, 24, 1, false},
        {"other URLs and content URIs are skipped",
         {"http://example.com/a.png", "content://media/1"},
         false,
         false,
         false,
         0,
         0,
         false},
        {"busy: nothing, silently", {photo.string()}, false, false, true, 0, 0, false},
        {"a panel on the project screen", {photo.string()}, false, true, false, 0, 0, true},
        {"a folder over the editor", {folder.string()}, true, false, false, 40, 1, true},
        {"an image over the editor becomes a layer", {photo.string()}, true, false, false, 40, 2, false},
        {"a project over the editor", {project.string()}, true, false, false, 40, 1, true},
        {"an image over an editor panel", {photo.string()}, true, true, false, 40, 1, true},
    };
    ui::QKBaseContainerView::killAllTransitions();
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><moduleResource id='testPanel'><qkbasepanelmodule id='testPanel' view='testPanelView'><objects>"
        "<qkpanelview id='testPanelView' width='100' height='50'/></objects></qkbasepanelmodule></moduleResource>"
        "<moduleResource id='alertPanelModule'><qkalertpanelmodule id='alertPanelModule' view='alertView'><objects>"
        "<qkpanelview id='alertView' width='100' height='50'/></objects></qkalertpanelmodule></moduleResource>"
        "</resource>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.editorOpen) openPicture(40, 30);
        auto container = app_->getCurrentContainerView();
        ASSERT_NE(container, nullptr);
        if (c.panelOpen) {
            aeris::Point at(10, 10);
            container->openPanel(nullptr, "testPanel", app_, ui::QKBasePanelModule::POSITION_MODE_CENTER, &at, true);
        }
        const int panelsBefore = openPanels();
        if (c.busy) app_->startBusy();
        QKApplication::invokeHandler(std::make_shared<aeris::InvokeEvent>(
            aeris::InvokeEvent::INVOKE, false, false, nullptr, c.arguments));
        // The runtime's application object hands them over inside the handler; this one
        // was built outside the framework.
        app_->checkInvokeArguments();
        if (c.busy) app_->endBusy();
        EXPECT_FALSE(QKApplication::get_waitingInvokeArguments()) << "handed over at once";
        // The layer comes on a later turn, like a load's answer.
        loop_->advance(1);
        runUntilIdle();
        auto model = app_->get_model();
        EXPECT_EQ(model ? model->width() : 0, c.width);
        EXPECT_EQ(model ? static_cast<int>(model->layerList().size()) : 0, c.layers);
        EXPECT_EQ(openPanels() > panelsBefore, c.alert) << openPanels() << " panels";
        if (auto view = app_->getCurrentContainerView()) view->forceCloseChildren(nullptr);
        if (model) {
            model->setDirty(false);
            app_->saveModel();
            runUntilIdle();
        }
        ASSERT_EQ(app_->get_model(), nullptr);
    }
}

// A loopback port that answers every request with a reply of `length` bytes, sends ten of
// them, notes that in `sent` and then sends nothing more.
constexpr const char* kStallingServer = R"PY(
import socket, sys, threading
port, length, sent = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', port))
server.listen(8)
held = []
while True:
    client, _ = server.accept()
    client.recv(65536)
    client.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n0123456789' % length)
    held.append(client)
    open(sent, 'w').close()
)PY";

// A project at a web address, handed over or asked for by the application: downloaded
// under the busy state and opened as a new document; a refused, unreachable, stalled,
// damaged or too large download opens nothing and says what failed.
TEST_F(QKApplicationProjectsTest, AProjectAtAWebAddressOpensAndEachFailedDownloadIsSaid) {
    aeris::File::setApplicationDirectoryPath(lumora::test::applicationDir());
    neb::NEBResource::loadResource(
        aeris::XML::parse(projectFileText(lumora::test::sourceDir() / "resource" / "ui" / "panels.xml")));
    const auto alertText = [this]() -> std::string {
        auto container = app_->getCurrentContainerView();
        if (!container || container->get_panelStack().empty()) return "";
        auto alert = std::dynamic_pointer_cast<ui::QKAlertPanelModule>(container->get_panelStack().back());
        auto text = alert ? std::dynamic_pointer_cast<neb::NEBText>(
                                alert->get_refDispatcher()->getReference(aeris::Value(std::string("descriptionText"))))
                          : nullptr;
        return text ? text->get_text() : "(no alert text)";
    };
    const fs::path project = handedProject();
    lumora::test::TlsFileServer pages;
    ASSERT_TRUE(pages.ok());
    aeris::NetworkSettings::setCertificateAuthorityFile(pages.certificate().string());
    fs::copy_file(project, pages.root() / "Shared.kldx");
    const std::string whole = projectFileText(project);
    std::ofstream(pages.root() / "Cut.kldx", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(pages.root() / "Gone.kldx.status") << 404;
    std::ofstream(pages.root() / "Page.kldx") << "<html><body>Not found</body></html>";
    const std::string web = "https://127.0.0.1:" + std::to_string(pages.port()) + "/";
    // Moved to the same server under its other name.
    std::ofstream(pages.root() / "Moved.kldx.status") << 302;
    std::ofstream(pages.root() / "Moved.kldx.headers")
        << "Location: https://localhost:" << pages.port() << "/Shared.kldx\n";
    // A server whose certificate nothing trusts.
    lumora::test::TlsFileServer untrusted;
    ASSERT_TRUE(untrusted.ok());
    fs::copy_file(project, untrusted.root() / "Shared.kldx");
    const int stallPort = ts::test::FreePort(), largePort = ts::test::FreePort();
    ts::test::ChildProcess stalling, large;
    for (auto [server, port, length] : {std::tuple{&stalling, stallPort, 100000.0},
                                        std::tuple{&large, largePort, 2 * QKApplication::DOWNLOAD_MAX_BYTES}}) {
        const fs::path sent = files_.path() / ("sent-" + std::to_string(port));
        ASSERT_TRUE(server->Start({"/usr/bin/python3", "-c", kStallingServer, std::to_string(port),
                                   std::to_string(static_cast<long long>(length)), sent.string()},
                                  files_.path() / "stalling.log") &&
                    ts::test::WaitForPort(*server, port));
    }
    const auto sentTo = [&](int port) { return fs::exists(files_.path() / ("sent-" + std::to_string(port))); };

    const struct Case {
        const char* what;
        std::string address;
        bool handedOver;   // by the system's hand-over (else openModelWithUrl)
        int stallPort;     // the loopback port that stalls, whose limit is waited out
        int width;         // the document opened (0: none)
        std::string said;  // what the alert begins with
    } cases[] = {
        {"handed over", web + "Shared.kldx", true, 0, 24, ""},
        {"asked for", web + "Shared.kldx?v=1", false, 0, 24, ""},
        {"refused", web + "Gone.kldx", true, 0, 0,
         "The project could not be downloaded: the server refused it (status 404)."},
        {"unreachable", "https://127.0.0.1:" + std::to_string(ts::test::FreePort()) + "/A.kldx", true, 0, 0,
         "The project could not be downloaded: the server cannot be reached."},
        {"stalled", "http://127.0.0.1:" + std::to_string(stallPort) + "/A.kldx", true, stallPort, 0,
         "The project could not be downloaded: the server stopped answering."},
        {"too large", "http://127.0.0.1:" + std::to_string(largePort) + "/A.kldx", true, 0, 0,
         "The project could not be downloaded: it is larger than a project may be"},
        {"damaged", web + "Cut.kldx", true, 0, 0, "(the reader's words)"},
        {"a page, not a project", web + "Page.kldx", true, 0, 0, "(the reader's words)"},
        {"moved to another host name", web + "Moved.kldx#top", true, 0, 24, ""},
        {"untrusted", "https://localhost:" + std::to_string(untrusted.port()) + "/Shared.kldx", true, 0, 0,
         "The project could not be downloaded: the server's certificate is not trusted."},
        {"with a password in it",
         "https://someone:secret@127.0.0.1:" + std::to_string(ts::test::FreePort()) + "/A.kldx", true, 0, 0,
         "The project could not be downloaded: the server cannot be reached."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.handedOver) {
            QKApplication::invokeHandler(std::make_shared<aeris::InvokeEvent>(
                aeris::InvokeEvent::INVOKE, false, false, nullptr, std::vector<std::string>{c.address}));
            app_->checkInvokeArguments();
        } else {
            app_->openModelWithUrl(c.address, "Downloading");
        }
        EXPECT_TRUE(app_->get_busy()) << "busy while it downloads";
        if (c.stallPort) {
            // Its first bytes taken, then its silence waited out.
            for (int i = 0; i < 1000 && !sentTo(c.stallPort); ++i) {
                loop_->advance(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (int i = 0; i < 50; ++i) {
                loop_->advance(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(app_->get_busy());
            loop_->advance(QKApplication::DOWNLOAD_STALL_MS);
        }
        runUntilIdle();
        auto model = app_->get_model();
        EXPECT_EQ(model ? model->width() : 0, c.width);
        const std::string said = alertText();
        if (c.width) {
            EXPECT_EQ(said, "");
            EXPECT_TRUE(model->dirty()) << "a new document, not yet in the store";
        } else if (c.said.front() == '(') {
            EXPECT_FALSE(said.empty()) << "the damaged project said";
        } else {
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        }
        EXPECT_EQ(said.find("secret"), std::string::npos) << "the address's password shown: " << said;
        if (auto view = app_->getCurrentContainerView()) view->forceCloseChildren(nullptr);
        if (model) {
            model->setDirty(false);
            app_->saveModel();
            runUntilIdle();
        }
        ASSERT_EQ(app_->get_model(), nullptr);
    }
    aeris::NetworkSettings::setCertificateAuthorityFile("");
}

// A photo handed over to a new document is a layer of its own size at the canvas's top
// left; the document saves with both layers.
TEST_F(QKApplicationProjectsTest, ANewDocumentWithAHandedOverPhotoIsSavedWithBothLayers) {
    const fs::path photo = writePNG("photo.png", 30, 20);
    gallery_->newDocument(80, 60);
    runUntilIdle();
    QKApplication::invokeHandler(std::make_shared<aeris::InvokeEvent>(
        aeris::InvokeEvent::INVOKE, false, false, nullptr, std::vector<std::string>{photo.string()}));
    app_->checkInvokeArguments();
    loop_->advance(1);
    runUntilIdle();
    ASSERT_NE(app_->get_model(), nullptr);
    ASSERT_EQ(app_->get_model()->layerList().size(), 2u);
    app_->saveModel(false, false, "Both");
    runUntilIdle();
    EXPECT_EQ(app_->get_model(), nullptr) << "the save failed and the editor stayed";
    const fs::path saved = fs::path(QKGallery::storeFolder()) / "Both.kldx";
    EXPECT_THAT(readerSays(saved), testing::MatchesRegex("Layer [0-9]+\\|80\\|60\\|ffffffff\nLayer [0-9]+\\|30\\|20\\|ff2060c0\n"));
}

// A photo handed over, then closed the three ways the close panel offers: Save (a project
// of the photo's name the reader accepts), Don't Save (nothing written) and Save a Copy.
TEST_F(QKApplicationProjectsTest, AHandedOverPhotoIsSavedNotSavedOrCopied) {
    const fs::path photo = writePNG("photo.png", 30, 20);
    auto handOver = [&] {
        QKApplication::invokeHandler(std::make_shared<aeris::InvokeEvent>(
            aeris::InvokeEvent::INVOKE, false, false, nullptr, std::vector<std::string>{photo.string()}));
        app_->checkInvokeArguments();
        runUntilIdle();
        ASSERT_NE(app_->get_model(), nullptr);
    };
    handOver();
    EXPECT_TRUE(app_->get_isNewlyCreatedFile());
    app_->saveModel(false, false, gallery_->getCurrentItemTitle(true));  // Save
    runUntilIdle();
    const fs::path saved = fs::path(QKGallery::storeFolder()) / "photo.kldx";
    EXPECT_THAT(readerSays(saved), testing::MatchesRegex("Layer [0-9]+\\|30\\|20\\|ff2060c0\n"));
    const std::string before = projectFileText(saved);

    handOver();
    app_->get_model()->setDirty(false);  // Don't Save
    app_->saveModel(false, false, "");
    runUntilIdle();
    EXPECT_EQ(app_->get_model(), nullptr);
    EXPECT_EQ(projectFileText(saved), before);
    EXPECT_EQ(storeFiles().size(), 1u);

    handOver();
    app_->saveModel(true, false, "photo");  // Save a Copy
    runUntilIdle();
    EXPECT_EQ(projectFileText(saved), before);
    EXPECT_THAT(readerSays(fs::path(QKGallery::storeFolder()) / "photo1.kldx"),
                testing::MatchesRegex("Layer [0-9]+\\|30\\|20\\|ff2060c0\n"));
}

// Files handed over during the start-up dialogs wait for them, a file handed over after the
// launch's own (none) too: it was dropped.
TEST_F(QKApplicationProjectsTest, HandedOverFilesWaitForTheStartupDialogs) {
    const fs::path first = writePNG("first.png", 10, 10);
    app_->set_startupDialogsPassed(false);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {first.string()}}) {
        QKApplication::invokeHandler(
            std::make_shared<aeris::InvokeEvent>(aeris::InvokeEvent::INVOKE, false, false, nullptr, arguments));
        app_->checkInvokeArguments();
    }
    EXPECT_EQ(app_->get_model(), nullptr);
    ASSERT_TRUE(QKApplication::get_waitingInvokeArguments());
    EXPECT_EQ(*QKApplication::get_waitingInvokeArguments(), std::vector<std::string>{first.string()});
    app_->set_startupDialogsPassed(true);
    app_->checkInvokeArguments();
    runUntilIdle();
    ASSERT_NE(app_->get_model(), nullptr);
    EXPECT_EQ(app_->get_model()->width(), 10);
    EXPECT_FALSE(QKApplication::get_waitingInvokeArguments());
}

// A project handed over with the launch shows its editor when its open completes, with no
// slide from a project screen the user did not ask for; going back slides to the project
// screen in place, and a project handed over later slides in as a tap's does.
TEST_F(QKApplicationProjectsTest, TheLaunchsProjectShowsAtOnceAndALaterOneSlides) {
    const fs::path project = handedProject();
    const auto content = app_->get_contentView();
    const auto screen = gallery_->get_containerView();
    // The open's steps without a frame of a slide: until the editor is in place, or the open
    // has ended under a slide that started with it.
    auto handOverAndOpen = [&] {
        QKApplication::invokeHandler(std::make_shared<aeris::InvokeEvent>(
            aeris::InvokeEvent::INVOKE, false, false, nullptr, std::vector<std::string>{project.string()}));
        app_->checkInvokeArguments();
        const auto opened = [&] { return app_->get_model() && app_->get_model()->width() > 0; };
        for (int i = 0; i < 100000 && app_->get_busyCount() > 0 &&
                        !(app_->get_data().get("slideShowModeRunning").asBool() && opened());
             ++i) {
            auto seen = aeris::PostSignal::count();
            loop_->advance(QKModelImpex::STEP_MS);
            aeris::PostSignal::waitBeyond(seen, 200);
        }
        ASSERT_NE(app_->get_model(), nullptr);
        EXPECT_EQ(app_->get_model()->width(), 24);
    };

    handOverAndOpen();
    EXPECT_FALSE(app_->get_data().get("slideShowModeRunning").asBool()) << "the launch's project slid in";
    EXPECT_EQ(app_->get_busyCount(), 0);
    EXPECT_EQ(app_->get_slidePosition(), 0);
    auto editor = std::dynamic_pointer_cast<neb::NEBView>(app_->get_model()->containerView());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(content->contains(editor));
    EXPECT_EQ(editor->get_x(), 0);
    EXPECT_FALSE(content->contains(screen)) << "the project screen stayed under the editor";

    app_->get_model()->setDirty(false);
    app_->saveModel();
    runUntilIdle();
    EXPECT_EQ(app_->get_model(), nullptr);
    EXPECT_TRUE(content->contains(screen));
    EXPECT_TRUE(screen->get_visible());
    EXPECT_EQ(screen->get_x(), 0);
    EXPECT_EQ(screen->get_width(), content->get_width());
    EXPECT_EQ(app_->get_slidePosition(), 1);

    handOverAndOpen();
    EXPECT_TRUE(app_->get_data().get("slideShowModeRunning").asBool()) << "a later hand-over showed at once";
    finishSlide();
    EXPECT_EQ(app_->get_slidePosition(), 0);
    EXPECT_EQ(app_->get_busyCount(), 0);
}

}  // namespace

namespace {

// The file dialog's answers: a chosen image opens as a new document, a chosen project as
// itself; a cancel or an error opens nothing.
TEST_F(QKApplicationProjectsTest, TheFileDialogsChoiceOpens) {
    const fs::path photo = writePNG("chosen.png", 30, 20);
    auto local = QKApplication::getLocalFilesystem();
    auto answer = [&](const char* selector, const char* state, const fs::path& path) {
        auto file = local->getNewFileObject();
        file->set_pathname(local->fromNativePath(path.string()));
        auto message = std::make_shared<neb::NEBStateMessage>(selector, gallery_, state);
        message->set_data(aeris::Value::map({{"file", aeris::Value(file)}}));
        EXPECT_TRUE(gallery_->stateMessage(message));
        runUntilIdle();
    };
    answer("galleryOpenImage", neb::NEBFile::STATE_CANCELED, photo);
    answer("galleryOpenImage", neb::NEBFile::STATE_ERROR, photo);
    EXPECT_EQ(app_->get_model(), nullptr);
    answer("galleryOpenImage", neb::NEBFile::STATE_COMPLETE, photo);
    ASSERT_NE(app_->get_model(), nullptr);
    EXPECT_EQ(app_->get_model()->width(), 30);
    EXPECT_TRUE(app_->get_model()->dirty());
    // Saved under the image's name, then chosen as a project outside the store.
    app_->saveModel(false, false, "");
    runUntilIdle();
    const fs::path stored = fs::path(QKGallery::storeFolder()) / "chosen.kldx";
    ASSERT_TRUE(fs::exists(stored));
    const fs::path outside = files_.path() / "outside.kldx";
    fs::copy_file(stored, outside);
    answer("galleryOpenProject", neb::NEBFile::STATE_COMPLETE, outside);
    ASSERT_NE(app_->get_model(), nullptr);
    EXPECT_EQ(app_->get_model()->width(), 30);
    // Not the store's: a save makes a new project of its name.
    app_->get_model()->setDirty(true);
    app_->saveModel(false, false, "");
    runUntilIdle();
    EXPECT_TRUE(fs::exists(fs::path(QKGallery::storeFolder()) / "outside.kldx"));
    EXPECT_EQ(gallery_->get_projectNames().size(), 2u);
}

}  // namespace

namespace {

// The list reads the thumbnail from each file's head, which comes from outside: damaged
// heads give no thumbnail, never a crash or a huge allocation.
TEST(QKGalleryThumbnail, DamagedHeadsGiveNone) {
    lumora::test::TempDir dir;
    auto word = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const std::string prvl = "PRVL" + word(16) + word(1) + word(2) + word(2) + word(1);
    const std::string pixels(2 * 2 * 4, '\xFF');
    struct Case {
        const char* what;
        std::string bytes;
        bool thumbnail;
    };
    const Case cases[] = {
        {"a whole head", prvl + "THMB" + word(8 + 16) + word(2) + word(2) + pixels, true},
        {"empty", "", false},
        {"cut in the thumbnail", prvl + "THMB" + word(8 + 16) + word(2) + word(2) + pixels.substr(0, 5), false},
        {"a length that disagrees", prvl + "THMB" + word(8 + 12) + word(2) + word(2) + pixels, false},
        {"a side past the limit", prvl + "THMB" + word(8) + word(70000) + word(70000), false},
        {"a zero side", prvl + "THMB" + word(8) + word(0) + word(2), false},
        {"another first chunk", "LAYR" + word(16) + prvl.substr(8) + "THMB" + word(24) + word(2) + word(2) + pixels,
         false},
    };
    for (const Case& c : cases) {
        const auto path = dir.write(std::string(c.what) + ".kldx", c.bytes);
        auto thumb = QKGallery::readThumbnail(path.string());
        EXPECT_EQ(thumb != nullptr, c.thumbnail) << c.what;
    }
}

}  // namespace
