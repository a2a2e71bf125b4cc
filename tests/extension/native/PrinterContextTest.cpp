// The "printer" context against a private cupsd with the PDF printer: what is printable,
// and the one job's PDF as pdftoppm draws it.

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/ServiceThreads.h"
#include "ServiceFixtures.h"
#include "support/CupsHarness.h"
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/ProgramOutput.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

namespace fs = std::filesystem;
using aeris::Value;
using lumora::test::runProgram;

// A sheet without a screen. present() keeps what it was shown and returns at once, and the test
// answers later through choose(), as a user would.
class ChoosingSheet : public PrintSheet {
public:
    bool present(const std::vector<PrintDestination>& destinations, const PrintOrigin& origin, Chosen chosen) override {
        destinations_ = destinations;
        origin_ = origin;
        chosen_ = std::move(chosen);
        return true;
    }
    // Needs an earlier present(), since chosen_ is empty until then. The second argument is the
    // way back for the job's outcome.
    void choose(const PrintChoice& choice) {
        chosen_(choice, [this](const std::string& error) { error_ = error; });
    }
    std::vector<PrintDestination> destinations_;
    PrintOrigin origin_;
    Chosen chosen_;
    // No value while the job is undecided, an empty string once it went through, otherwise the
    // error text.
    std::optional<std::string> error_;
};

class PrinterContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerLumoraExtension();
        printer_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "printer");
        ASSERT_TRUE(printer_);
        setPrintSheet(sheet_);
    }
    void TearDown() override {
        // Threads come first: one that is still running could otherwise use the sheet while it is
        // being taken away.
        joinServiceThreads();
        setPrintSheet(nullptr);
    }
    bool printable(const std::string& type) { return printer_->call("isPrintingAvailable", type).asBool(); }

    // Declared first, so it outlives the context and the sheet when the fixture is torn down.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir_;
    std::shared_ptr<aeris::ExtensionContext> printer_;
    std::shared_ptr<ChoosingSheet> sheet_ = std::make_shared<ChoosingSheet>();
};

TEST_F(PrinterContextTest, PrintsOneJobWhosePageShowsThePicture) {
    fs::create_directories(dir_ / "out");
    lumora::test::CupsHarness cups(dir_ / "out");
    // Where no print server can be started there is nothing to test against, so the reason is
    // reported and the test skipped.
    if (!cups.running()) GTEST_SKIP() << cups.why();
    EXPECT_TRUE(printable("image/jpeg"));
    // The type is matched without regard to case.
    EXPECT_TRUE(printable("IMAGE/PNG"));
    EXPECT_FALSE(printable("application/x-lumora-unknown"));

    const auto jpeg = jpegOf(dir_);
    EXPECT_FALSE(printer_->call("print", std::make_shared<aeris::ByteArray>(), "image/jpeg", Value::null()).asBool())
        << "no bytes";
    ASSERT_TRUE(printer_->call("print", jpeg, "image/jpeg", Value::null()).asBool());
    EXPECT_EQ(sheet_->origin_.width, 1) << "no origin: (0, 0, 1, 1)";
    sheet_->chosen_ = nullptr;  // Cancel: the sheet closes without a choice
    // With "-W all" finished jobs are listed too, so an empty answer means that none was ever
    // queued.
    EXPECT_EQ(runProgram({"lpstat", "-W", "all", "-o", "PDF"}).out, "") << "no job";
    // Each field is judged by itself: 30.5 sends only the width back to 1, while 10, 20 and 40 are
    // kept.
    const Value origin = Value::map({{"x", Value(10)}, {"y", Value(20)}, {"width", Value(30.5)}, {"height", Value(40)}});
    ASSERT_TRUE(printer_->call("print", jpeg, "image/jpeg", origin).asBool());
    ASSERT_EQ(sheet_->destinations_.size(), 1u);
    EXPECT_EQ(sheet_->destinations_[0].name, "PDF");
    EXPECT_TRUE(sheet_->destinations_[0].isDefault);
    EXPECT_EQ(sheet_->origin_.x, 10);
    EXPECT_EQ(sheet_->origin_.y, 20);
    EXPECT_EQ(sheet_->origin_.width, 1) << "not a whole number: the default";
    EXPECT_EQ(sheet_->origin_.height, 40);

    sheet_->choose({"PDF", 1, "iso_a4_210x297mm"});
    // The outcome arrives later through the loop, so the loop has to be pumped until error_ holds
    // a value.
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return sheet_->error_.has_value(); }));
    EXPECT_EQ(*sheet_->error_, "");
    // A job without an error does not mean that the page is on disk yet, so the file is waited for
    // separately.
    const auto pdf = awaitPdf(dir_ / "out");
    ASSERT_TRUE(pdf) << "the printer wrote no page";
    EXPECT_EQ(pageShowsPicture(*pdf, dir_.path(), "printed-page.png"), "");
    // lpstat prints a line per job, so counting line ends counts jobs. The print that was
    // cancelled above must not be among them.
    const std::string jobs = runProgram({"lpstat", "-W", "all", "-o", "PDF"}).out;
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), '\n'), 1) << "one job: " << jobs;
}

TEST_F(PrinterContextTest, NothingIsPrintableWithoutAServerOrAQueue) {
    {
        // Lives only to the end of this block, so the harness started below is not looked for at
        // the dead socket.
        lumora::test::ScopedEnv nowhere("CUPS_SERVER", "/nonexistent/lumora-cups.sock");
        EXPECT_FALSE(printable("image/jpeg"));
        EXPECT_FALSE(printer_->call("print", jpegOf(dir_), "image/jpeg", Value::null()).asBool());
    }
    fs::create_directories(dir_ / "out");
    // Here the server runs but has no queue, which must look the same to the script as having no
    // server.
    lumora::test::CupsHarness empty(dir_ / "out", false);
    if (!empty.running()) GTEST_SKIP() << empty.why();
    EXPECT_FALSE(printable("image/jpeg"));
    EXPECT_FALSE(printer_->call("print", jpegOf(dir_), "image/jpeg", Value::null()).asBool());
    EXPECT_TRUE(sheet_->destinations_.empty()) << "no sheet shown";
}

}  // namespace
}  // namespace extension::native::test
