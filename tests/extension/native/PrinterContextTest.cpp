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

class ChoosingSheet : public PrintSheet {
public:
    bool present(const std::vector<PrintDestination>& destinations, const PrintOrigin& origin, Chosen chosen) override {
        destinations_ = destinations;
        origin_ = origin;
        chosen_ = std::move(chosen);
        return true;
    }
    void choose(const PrintChoice& choice) {
        chosen_(choice, [this](const std::string& error) { error_ = error; });
    }
    std::vector<PrintDestination> destinations_;
    PrintOrigin origin_;
    Chosen chosen_;
    std::optional<std::string> error_;
};

// The first PDF in `folder` once the print server has finished its job (the file shows as
// soon as the printer starts writing it), waited for on the folder's own notices.
std::optional<fs::path> awaitPdf(const fs::path& folder) {
    const int fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB);
    std::optional<fs::path> found;
    for (int round = 0; round < 60 && !found; ++round) {
        const bool jobsPending = !runProgram({"lpstat", "-o", "PDF"}).out.empty();
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".pdf" && !jobsPending) found = e.path();
        if (found) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            char buffer[4096];
            [[maybe_unused]] auto n = read(fd, buffer, sizeof buffer);
        }
    }
    close(fd);
    return found;
}

std::shared_ptr<aeris::ByteArray> jpegOf(const lumora::test::TempDir& dir) {
    const auto path = dir / "picture.jpg";
    runProgram({"/usr/bin/python3", "-c",
                "import sys\nfrom PIL import Image\nim = Image.new('RGB', (64, 32), (230, 20, 20))\n"
                "im.paste((20, 20, 230), (32, 0, 64, 32))\nim.save(sys.argv[1], quality=95)",
                path.string()});
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto a = std::make_shared<aeris::ByteArray>();
    a->writeUTFBytes(bytes);
    return a;
}

class PrinterContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerLumoraExtension();
        printer_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "printer");
        ASSERT_TRUE(printer_);
        setPrintSheet(sheet_);
    }
    void TearDown() override {
        joinServiceThreads();
        setPrintSheet(nullptr);
    }
    bool printable(const std::string& type) { return printer_->call("isPrintingAvailable", type).asBool(); }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir_;
    std::shared_ptr<aeris::ExtensionContext> printer_;
    std::shared_ptr<ChoosingSheet> sheet_ = std::make_shared<ChoosingSheet>();
};

TEST_F(PrinterContextTest, PrintsOneJobWhosePageShowsThePicture) {
    fs::create_directories(dir_ / "out");
    lumora::test::CupsHarness cups(dir_ / "out");
    if (!cups.running()) GTEST_SKIP() << cups.why();
    EXPECT_TRUE(printable("image/jpeg"));
    EXPECT_TRUE(printable("IMAGE/PNG"));
    EXPECT_FALSE(printable("application/x-lumora-unknown"));

    const auto jpeg = jpegOf(dir_);
    EXPECT_FALSE(printer_->call("print", std::make_shared<aeris::ByteArray>(), "image/jpeg", Value::null()).asBool())
        << "no bytes";
    ASSERT_TRUE(printer_->call("print", jpeg, "image/jpeg", Value::null()).asBool());
    EXPECT_EQ(sheet_->origin_.width, 1) << "no origin: (0, 0, 1, 1)";
    sheet_->chosen_ = nullptr;  // Cancel: the sheet closes without a choice
    EXPECT_EQ(runProgram({"lpstat", "-W", "all", "-o", "PDF"}).out, "") << "no job";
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
    ASSERT_TRUE(lumora::test::pumpUntil(*loop_.loop(), [&] { return sheet_->error_.has_value(); }));
    EXPECT_EQ(*sheet_->error_, "");
    const auto pdf = awaitPdf(dir_ / "out");
    ASSERT_TRUE(pdf) << "the printer wrote no page";
    ASSERT_EQ(runProgram({"pdftoppm", "-r", "20", "-png", "-singlefile", pdf->string(), (dir_ / "page").string()}).status,
              0);
    const auto page = lumora::test::readPNG((dir_ / "page.png").string());
    ASSERT_TRUE(page);
    lumora::test::writePNG(*page, lumora::test::artifactDir() / "printed-page.png");
    int left = page->width, right = -1, top = page->height, bottom = -1;
    for (int y = 0; y < page->height; ++y)
        for (int x = 0; x < page->width; ++x) {
            const std::uint32_t c = page->at(x, y);
            if (((c >> 16) & 0xFF) > 0xF0 && ((c >> 8) & 0xFF) > 0xF0 && (c & 0xFF) > 0xF0) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GT(right, left);
    // The printer may turn a wide picture onto a tall page: its long side, either way.
    const double aspect = double(right - left + 1) / double(bottom - top + 1);
    const bool turned = aspect < 1;
    EXPECT_NEAR(turned ? 1 / aspect : aspect, 2.0, 0.15) << "the picture keeps its aspect";
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    const std::uint32_t a = turned ? page->at(midX, top + (bottom - top) / 4) : page->at(left + (right - left) / 4, midY);
    const std::uint32_t b =
        turned ? page->at(midX, bottom - (bottom - top) / 4) : page->at(right - (right - left) / 4, midY);
    auto reddish = [](std::uint32_t c) { return ((c >> 16) & 0xFF) > 0xB0 && (c & 0xFF) < 0x60; };
    auto bluish = [](std::uint32_t c) { return (c & 0xFF) > 0xB0 && ((c >> 16) & 0xFF) < 0x60; };
    EXPECT_TRUE((reddish(a) && bluish(b)) || (bluish(a) && reddish(b))) << std::hex << a << " " << b;
    const std::string jobs = runProgram({"lpstat", "-W", "all", "-o", "PDF"}).out;
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), '\n'), 1) << "one job: " << jobs;
}

TEST_F(PrinterContextTest, NothingIsPrintableWithoutAServerOrAQueue) {
    {
        lumora::test::ScopedEnv nowhere("CUPS_SERVER", "/nonexistent/lumora-cups.sock");
        EXPECT_FALSE(printable("image/jpeg"));
        EXPECT_FALSE(printer_->call("print", jpegOf(dir_), "image/jpeg", Value::null()).asBool());
    }
    fs::create_directories(dir_ / "out");
    lumora::test::CupsHarness empty(dir_ / "out", false);
    if (!empty.running()) GTEST_SKIP() << empty.why();
    EXPECT_FALSE(printable("image/jpeg"));
    EXPECT_FALSE(printer_->call("print", jpegOf(dir_), "image/jpeg", Value::null()).asBool());
    EXPECT_TRUE(sheet_->destinations_.empty()) << "no sheet shown";
}

}  // namespace
}  // namespace extension::native::test
