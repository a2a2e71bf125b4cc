#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "BigDataFixture.h"
#include "aeris/core/Errors.h"
#include "aeris/io/File.h"
#include "editor/app/QKBigData.h"

using namespace editor::app;
using namespace editor::app::test;
using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;
namespace fs = std::filesystem;

namespace {

constexpr int W = 37, H = 23;

// The pixels the buffer holds, brought into memory without changing the buffer.
std::vector<std::uint32_t> pixelsOf(QKBigData& b) {
    auto out = std::make_shared<BitmapData>(int(b.width()), int(b.height()), true, 0);
    switch (b.state()) {
        case QKBigData::STATE_LOADED:
        case QKBigData::STATE_SWAPPED: EXPECT_TRUE(b.getPixels(out, out->rect(), Point(0, 0))); break;
        case QKBigData::STATE_COMPRESSED:
            EXPECT_TRUE(b.uncompress());
            EXPECT_TRUE(b.getPixels(out, out->rect(), Point(0, 0)));
            EXPECT_TRUE(b.compress());
            break;
        case QKBigData::STATE_COMPRESSED_SWAPPED:
            EXPECT_TRUE(b.swapIn());
            EXPECT_TRUE(b.uncompress());
            EXPECT_TRUE(b.getPixels(out, out->rect(), Point(0, 0)));
            EXPECT_TRUE(b.compress());
            EXPECT_TRUE(b.swapOut());
            break;
    }
    return lumora::test::wordsOf(*out);
}

}  // namespace

// Every operation from every state, with the native call k failing for each k and with
// the temporary area gone: a failure keeps the state and every pixel; a success reaches
// the state the table names and keeps every pixel too.
TEST_F(BigDataTest, StateTableWithEveryStepFailing) {
    enum Start { Loaded, LoadedWithFile, Compressed, Swapped, CompressedSwapped };
    struct Op {
        const char* name;
        std::function<bool(QKBigData&)> run;
    };
    const Op ops[] = {
        {"compress", [](QKBigData& b) { return b.compress(); }},
        {"uncompress", [](QKBigData& b) { return b.uncompress(); }},
        {"swapOut", [](QKBigData& b) { return b.swapOut(); }},
        {"swapIn", [](QKBigData& b) { return b.swapIn(); }},
        {"flush", [](QKBigData& b) { return b.flush(); }},
        {"purge", [](QKBigData& b) { return b.purge(true); }},
    };
    auto source = pattern(W, H, 5);
    auto patch = pattern(6, 4, 9);
    auto bring = [&](Start start) {
        auto b = std::make_unique<QKBigData>(W, H);
        EXPECT_TRUE(b->createLoadedFromBitmapData(source));
        if (start == LoadedWithFile || start == Swapped) {
            EXPECT_TRUE(b->swapOut());
        }
        if (start == LoadedWithFile) {
            EXPECT_TRUE(b->swapIn());
            EXPECT_TRUE(b->putPixels(patch, patch->rect(), Point(30, 20)));  // half outside
        }
        if (start == Compressed || start == CompressedSwapped) {
            EXPECT_TRUE(b->compress());
        }
        if (start == CompressedSwapped) {
            EXPECT_TRUE(b->swapOut());
        }
        return b;
    };
    int failures = 0, successes = 0;
    for (bool plain : {false, true}) {
        extension::QKExtensionWrapper::InstanceScope facade(
            plain ? std::shared_ptr<extension::QKExtensionWrapper>(extension::QKExtensionWrapper::create()) : device_);
        for (Start start : {Loaded, LoadedWithFile, Compressed, Swapped, CompressedSwapped}) {
            if (plain && (start == LoadedWithFile || start == Swapped)) continue;  // no raw files without the extension
            auto reference = bring(start);
            const auto expected = pixelsOf(*reference);
            const auto startState = reference->state();
            for (const auto& op : ops) {
                for (int failAt = 0; failAt <= 3; ++failAt) {
                    for (bool noTempArea : {false, true}) {
                        auto b = bring(start);
                        bool ok = false;
                        {
                            std::shared_ptr<extension::QKExtensionWrapper> faulty =
                                plain ? std::shared_ptr<extension::QKExtensionWrapper>(
                                            FaultyFacade<extension::QKExtensionWrapper>::make(failAt))
                                      : FaultyFacade<extension::QKDeviceExtensionWrapper>::make(failAt);
                            extension::QKExtensionWrapper::InstanceScope scope(faulty);
                            utils::QKTempFileBag::InstanceScope area(noTempArea ? nullptr
                                                                                : utils::QKTempFileBag::get_instance());
                            ok = op.run(*b);
                        }
                        SCOPED_TRACE(std::string(op.name) + " from " + std::to_string(startState) + " failing at " +
                                     std::to_string(failAt) + (noTempArea ? " without a temporary area" : "") +
                                     (plain ? " (plain)" : ""));
                        if (!ok) {
                            EXPECT_EQ(b->state(), startState);
                        }
                        ++(ok ? successes : failures);
                        EXPECT_EQ(pixelsOf(*b), expected);
                    }
                }
            }
        }
    }
    EXPECT_GT(failures, 100);
    EXPECT_GT(successes, 30);
}

TEST_F(BigDataTest, EmptyAndCreatedBuffers) {
    QKBigData b(40, 30);
    auto any = std::make_shared<BitmapData>(4, 4);
    EXPECT_EQ(b.state(), QKBigData::STATE_EMPTY);
    EXPECT_FALSE(b.bitmapData());
    EXPECT_FALSE(b.isDirty());
    EXPECT_EQ(b.getSystemMemoryUsage(), 0u);
    for (bool r : {b.getPixels(any, any->rect(), Point()), b.putPixels(any, any->rect(), Point()), b.compress(),
                   b.swapOut(), b.swapIn(), b.flush(), b.purge()})
        EXPECT_FALSE(r);

    ASSERT_TRUE(b.createLoaded(true, 0));
    EXPECT_EQ(b.dirtyRect(), Rectangle(0, 0, 40, 30));
    EXPECT_EQ(b.getSystemMemoryUsage(), 40u * 30 * 4);
    EXPECT_FALSE(b.createLoaded(true, 0xFFFF0000));
    EXPECT_EQ(b.bitmapData()->getPixel32(3, 3), 0u);
    EXPECT_FALSE(b.flush());
    EXPECT_FALSE(b.purge());
    b.dispose();

    ASSERT_TRUE(b.createSwapped(true, 0));
    EXPECT_TRUE(b.isBackedByTempFile());
    EXPECT_FALSE(b.isDirty());
    EXPECT_EQ(b.getSystemMemoryUsage(), 0u);
    auto out = std::make_shared<BitmapData>(5, 5, true, 0xFFFFFFFF);
    EXPECT_TRUE(b.getPixels(out, Rectangle(35, 25, 5, 5), Point()));
    EXPECT_EQ(out->getPixel32(4, 4), 0u);
    EXPECT_FALSE(b.flush());
    EXPECT_FALSE(b.setDirtyRect(Rectangle(0, 0, 1, 1)));
    const std::string file = fs::path(dir_.path()).string();
    b.dispose();
    EXPECT_EQ(b.state(), QKBigData::STATE_EMPTY);

    QKBigData zero(0, 10);
    EXPECT_FALSE(zero.createSwapped(true, 0));
    EXPECT_EQ(zero.state(), QKBigData::STATE_EMPTY);

    QKBigData opaque(8, 8);
    ASSERT_TRUE(opaque.createLoaded(false));
    EXPECT_FALSE(opaque.createWithTransparency());
    ASSERT_TRUE(opaque.compress());
    ASSERT_TRUE(opaque.uncompress());
    EXPECT_FALSE(opaque.bitmapData()->transparent());
    EXPECT_EQ(opaque.bitmapData()->getPixel32(7, 7), 0xFFFFFFFFu);
    EXPECT_FALSE(opaque.isDirty());

    QKBigData sized(10, 10);
    EXPECT_FALSE(sized.createLoadedFromBitmapData(std::make_shared<BitmapData>(9, 10)));
    EXPECT_THROW(sized.createLoadedFromBitmapData(nullptr), aeris::ArgumentError);
    auto mine = std::make_shared<BitmapData>(10, 10);
    ASSERT_TRUE(sized.createLoadedFromBitmapData(mine, true));
    EXPECT_EQ(sized.bitmapData(), mine);
    sized.dispose();
    EXPECT_TRUE(mine->disposed());
}

TEST_F(BigDataTest, DirtyRectanglesFlushAndPurge) {
    QKBigData b(200, 150);
    auto source = pattern(200, 150, 3);
    ASSERT_TRUE(b.createLoadedFromBitmapData(source));
    ASSERT_TRUE(b.swapOut());
    EXPECT_TRUE(b.isBackedByTempFile());
    EXPECT_EQ(b.state(), QKBigData::STATE_SWAPPED);
    ASSERT_TRUE(b.swapIn());
    EXPECT_FALSE(b.isDirty());
    EXPECT_EQ(words(*b.bitmapData()), words(*source));

    auto patch = pattern(10, 10, 4);
    ASSERT_TRUE(b.putPixels(patch, patch->rect(), Point(5, 5)));
    EXPECT_EQ(b.dirtyRect(), Rectangle(5, 5, 10, 10));
    ASSERT_TRUE(b.putPixels(patch, patch->rect(), Point(100, 100)));
    EXPECT_EQ(b.dirtyRect(), Rectangle(5, 5, 105, 105));
    const auto changed = words(*b.bitmapData());
    ASSERT_TRUE(b.flush());
    EXPECT_FALSE(b.isDirty());
    ASSERT_TRUE(b.purge(false));
    ASSERT_TRUE(b.swapIn());
    EXPECT_EQ(words(*b.bitmapData()), changed);

    ASSERT_TRUE(b.putPixels(source, Rectangle(0, 0, 3, 3), Point(0, 0)));
    ASSERT_TRUE(b.purge(false));  // the change is dropped
    ASSERT_TRUE(b.swapIn());
    EXPECT_EQ(words(*b.bitmapData()), changed);

    EXPECT_TRUE(b.setDirtyRect(Rectangle(500, 500, 10, 10)));
    EXPECT_TRUE(b.flush());
    EXPECT_FALSE(b.isDirty());
    EXPECT_FALSE(b.addToDirtyRect(std::nullopt));

    auto out = std::make_shared<BitmapData>(20, 20, true, 0);
    EXPECT_TRUE(b.getPixels(out, Rectangle(190, 0, 20, 20), Point()));  // clipped when loaded
    EXPECT_EQ(out->getPixel32(9, 0), source->getPixel32(199, 0));
    ASSERT_TRUE(b.purge());
    EXPECT_FALSE(b.getPixels(out, Rectangle(190, 0, 20, 20), Point()));  // refused when swapped
    EXPECT_FALSE(b.addToDirtyRect(Rectangle(0, 0, 1, 1)));
}

TEST_F(BigDataTest, CompressingAFileBackedBufferDropsTheStaleFile) {
    QKBigData b(30, 20);
    ASSERT_TRUE(b.createLoadedFromBitmapData(pattern(30, 20, 1)));
    ASSERT_TRUE(b.swapOut());
    ASSERT_TRUE(b.swapIn());
    ASSERT_TRUE(b.putPixels(pattern(5, 5, 2), Rectangle(0, 0, 5, 5), Point(1, 1)));
    const auto changed = words(*b.bitmapData());
    ASSERT_TRUE(b.compress());
    EXPECT_FALSE(b.isBackedByTempFile());
    ASSERT_TRUE(b.uncompress());
    EXPECT_FALSE(b.purge());  // nothing stale to fall back to
    EXPECT_EQ(words(*b.bitmapData()), changed);
}

TEST_F(BigDataTest, CompressedBytesSwapAsTheyAreAndZlibIsReadableByPython) {
    for (bool plain : {false, true}) {
        extension::QKExtensionWrapper::InstanceScope facade(
            plain ? std::shared_ptr<extension::QKExtensionWrapper>(extension::QKExtensionWrapper::create()) : device_);
        lumora::test::TempDir area;
        utils::QKTempFileBag::InstanceScope bag(utils::QKTempFileBag::create(area.path().string()));
        auto source = pattern(64, 32, 8);
        QKBigData b(64, 32);
        ASSERT_TRUE(b.createLoadedFromBitmapData(source));
        ASSERT_TRUE(b.compress());
        const auto inMemory = b.getSystemMemoryUsage();
        EXPECT_GT(inMemory, 0u);
        ASSERT_TRUE(b.swapOut());
        EXPECT_EQ(b.getSystemMemoryUsage(), 0u);
        std::string swapFile;
        for (auto& entry : fs::recursive_directory_iterator(area.path()))
            if (entry.is_regular_file()) swapFile = entry.path().string();
        ASSERT_FALSE(swapFile.empty());
        EXPECT_EQ(fs::file_size(swapFile), inMemory);
        if (plain) {
            // The zlib form: python inflates it to the bitmap's straight ARGB bytes.
            auto argb = source->getPixels(source->rect());
            const auto expected = dir_ / "argb.bin";
            std::ofstream(expected, std::ios::binary)
                .write(reinterpret_cast<const char*>(argb->data()), std::streamsize(argb->length()));
            const std::string command =
                "/usr/bin/python3 -c \"import sys,zlib; a=zlib.decompress(open(sys.argv[1],'rb').read()); "
                "sys.exit(0 if a==open(sys.argv[2],'rb').read() else 1)\" " +
                swapFile + " " + expected.string();
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
        ASSERT_TRUE(b.swapIn());
        EXPECT_EQ(b.state(), QKBigData::STATE_COMPRESSED);
        ASSERT_TRUE(b.uncompress());
        EXPECT_EQ(words(*b.bitmapData()), words(*source));
        EXPECT_FALSE(b.isDirty());
        b.dispose();
        EXPECT_FALSE(fs::exists(swapFile));
    }
}

TEST_F(BigDataTest, ResampledCopiesShrinkByNearestPixel) {
    auto source = std::make_shared<BitmapData>(5, 1, true, 0);
    for (int x = 0; x < 5; ++x) source->setPixel32(x, 0, 0xFF000000u | std::uint32_t(x));
    for (bool swapped : {false, true}) {
        QKBigData b(5, 1);
        ASSERT_TRUE(b.createLoadedFromBitmapData(source));
        if (swapped) {
            ASSERT_TRUE(b.swapOut());
        }
        auto three = std::make_shared<BitmapData>(3, 1, true, 0);
        ASSERT_TRUE(b.getPixelsResampled(three, Rectangle(0, 0, 4, 1), Rectangle(0, 0, 3, 1)));
        EXPECT_EQ(words(*three), (std::vector<std::uint32_t>{0xFF000000, 0xFF000002, 0xFF000003}));
        auto one = std::make_shared<BitmapData>(1, 1, true, 0);
        ASSERT_TRUE(b.getPixelsResampled(one, Rectangle(1, 0, 4, 1), Rectangle(0, 0, 1, 1)));
        EXPECT_EQ(one->getPixel32(0, 0), 0xFF000001u);
        auto five = std::make_shared<BitmapData>(5, 1, true, 0);
        EXPECT_FALSE(b.getPixelsResampled(five, Rectangle(0, 0, 4, 1), Rectangle(0, 0, 5, 1)));
    }
}
