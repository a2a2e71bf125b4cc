// The open-in sheet with two stand-in applications of the desktop (private XDG folders):
// the chosen one gets a copy of the file, and its id is reported.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/MailMessage.h"
#include "extension/native/ServiceNatives.h"
#include "ServiceFixtures.h"
#include "support/ProgramOutput.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

namespace fs = std::filesystem;

// Plays the user. Nothing is picked while present() runs: the two callbacks are kept, and the test
// calls them later, when it wants a choice or a close to happen.
class PickingSheet : public OpenInSheet {
public:
    bool present(const std::vector<OpenInApplication>& applications, const PrintOrigin& origin,
                 std::function<bool(const std::string&)> chosen, std::function<void()> closed) override {
        applications_ = applications;
        origin_ = origin;
        chosen_ = std::move(chosen);
        closed_ = std::move(closed);
        return true;
    }
    bool lists(const std::string& id) const {
        for (const auto& a : applications_)
            if (a.id == id) return true;
        return false;
    }
    std::vector<OpenInApplication> applications_;
    PrintOrigin origin_;
    std::function<bool(const std::string&)> chosen_;
    std::function<void()> closed_;
};

// GLib keeps the XDG folders it first read for the whole process, so the run happens in a
// fresh one; what goes wrong there is written to its standard error.
#define OPEN_IN_CHECK(condition, what) \
    if (!(condition)) return std::string(what) + " (" #condition ")"

// Returns an empty string on success, otherwise the text of the first check that failed.
// OPEN_IN_CHECK returns from the function it stands in, so it cannot be used inside the lambdas
// here that return something else.
std::string openInRun() {
    lumora::test::TempDir dir;
    lumora::test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    lumora::test::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
    resetMailFoldersForTesting();
    resetOpenInForTesting();
    fs::create_directories(dir / "ran");
    for (const std::string app : {"fake-a", "fake-b"}) {
        // Each application records its first argument under ran/, named after itself. printf '%s'
        // adds no line end, so the recorded text is exactly the path that was handed over.
        const auto script = dir.write(app, "#!/bin/sh\nprintf '%s' \"$1\" > '" + (dir / "ran" / app).string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        // Both entries claim image/png, so the sheet has two candidates to list; %f asks for a
        // single local file path.
        dir.write("data/applications/lumora-" + app + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + app + "\nExec=" + script.string() +
                      " %f\nMimeType=image/png;\n");
    }
    // The desktop's own index of which applications take which type.
    OPEN_IN_CHECK(lumora::test::runProgram({"update-desktop-database", (dir / "data/applications").string()}).status == 0, "update-desktop-database");
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    registerLumoraExtension();
    auto utils = aeris::ExtensionContext::createExtensionContext(kExtensionID, "utils");
    std::vector<std::string> events;
    utils->addEventListener(aeris::StatusEvent::STATUS, [&](const std::shared_ptr<aeris::Event>& e) {
        auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        events.push_back(s->code() + "|" + s->level());
    });
    auto sheet = std::make_shared<PickingSheet>();
    setOpenInSheet(sheet);
    // The space in the name must survive the trip through the URI, where it is escaped. The eight
    // bytes in front are the PNG signature.
    const auto picture = dir.write("Picture One.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");

    OPEN_IN_CHECK(!utils->call("openPath", picture.string(), nullptr).asBool(), "a path, not a URL");
    OPEN_IN_CHECK(!utils->call("openPath", "file://" + (dir / "missing.png").string(), nullptr).asBool(), "a missing file");
    gchar* uri = g_filename_to_uri(picture.c_str(), nullptr, nullptr);
    // The string belongs to the caller of g_filename_to_uri, so it is copied before g_free.
    const std::string pictureUri(uri);
    g_free(uri);
    const bool shown = utils->call("openPath", pictureUri, nullptr).asBool();
    OPEN_IN_CHECK(shown, "the sheet");
    // The caller's file may go before a choice is made (its run ended): the sheet has its copy.
    const std::string bytes = fileText(picture);
    // With the original moved away, the later checks can pass only if the copy was made when the
    // sheet opened, not when the choice fell.
    fs::rename(picture, dir / "gone.png");
    OPEN_IN_CHECK(sheet->lists("lumora-fake-a.desktop"), "listed");
    OPEN_IN_CHECK(sheet->lists("lumora-fake-b.desktop"), "listed");
    OPEN_IN_CHECK(sheet->origin_.width == 1, "default origin");
    OPEN_IN_CHECK(sheet->chosen_("lumora-fake-b.desktop"), "launched");
    // The launch starts another process, so its output has to be waited for before it is read.
    OPEN_IN_CHECK(awaitFile(dir / "ran", "fake-b"), "the chosen application ran");
    const fs::path handed = fileText(dir / "ran" / "fake-b");
    OPEN_IN_CHECK(handed.filename() == "Picture One.png", "its file: " + handed.string());
    OPEN_IN_CHECK(handed != picture, "a copy");
    OPEN_IN_CHECK(fileText(handed) == bytes, "the same bytes");
    OPEN_IN_CHECK(!fs::exists(dir / "ran" / "fake-a"), "the other one did not run");
    // A close after a choice must leave the handed copy alone. It adds the second event; the first
    // carries the chosen id in its code.
    sheet->closed_();
    loop->runUntilIdle();
    std::string all;
    for (const auto& e : events) all += e + ";";
    OPEN_IN_CHECK(all == "lumora-fake-b.desktop|documentSharedWith;|documentInteraction;", "events: " + all);

    // Closed with no choice: its copy goes with it.
    fs::rename(dir / "gone.png", picture);
    OPEN_IN_CHECK(utils->call("openPath", pictureUri, nullptr).asBool(), "the sheet again");
    const auto copies = [&] {
        int n = 0;
        // Two levels above the handed file lies the folder that holds one directory for each copy;
        // keeping copies apart lets the file keep its own name.
        for (const auto& e : fs::directory_iterator(handed.parent_path().parent_path())) n += e.is_directory();
        return n;
    };
    // One is the copy handed to fake-b, the other belongs to the sheet just opened.
    OPEN_IN_CHECK(copies() == 2, "a copy for each sheet");
    sheet->closed_();
    OPEN_IN_CHECK(copies() == 1, "the cancelled sheet's copy is gone");
    OPEN_IN_CHECK(fs::exists(handed), "the handed copy stays for its application");

    // The check after the next openPath shows that the old copy is gone once a new run has opened
    // its first sheet.
    resetOpenInForTesting();  // the next run
    OPEN_IN_CHECK(utils->call("openPath", pictureUri, nullptr).asBool(), "the next run's sheet");
    OPEN_IN_CHECK(!fs::exists(handed), "the next run empties the hand-over folder");
    sheet->closed_();

    // Neither the ending nor the three bytes lead to a type that an application here has claimed,
    // so no sheet may appear.
    const auto text = dir.write("notes.lumora-unknown-type", "\x01\x02\x03");
    gchar* other = g_filename_to_uri(text.c_str(), nullptr, nullptr);
    const bool unknownShown = utils->call("openPath", std::string(other), nullptr).asBool();
    g_free(other);
    OPEN_IN_CHECK(!unknownShown, "no application for the type");
    setOpenInSheet(nullptr);
    resetMailFoldersForTesting();
    return "";
}

TEST(OpenInTest, TheChosenApplicationGetsACopyAndItsIdIsSent) {
    // The threadsafe style executes the test binary anew for the child, which gives GLib a process
    // that has not yet read its folders. A plain fork would inherit whatever the parent had
    // already cached.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string error = openInRun();
            if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(error.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace extension::native::test
