/*
 * Drives the camera roll extension from end to end, through the same named calls and status events
 * its host program uses, then checks the photo reader, the metadata record and the EXIF parser on
 * their own. In the fixture tests a call only starts the work: the answer comes back as an event
 * of the matching level, gathered while next() turns the event loop, and pixels are then fetched
 * by a second call with the same id. The picture tree is built once by an outside script and
 * shared, so tests that add files or change permissions point XDG_PICTURES_DIR at a folder of
 * their own. Expected results come from outside tools (Pillow, exiftool, Python's JSON reader), so
 * the code is not measured against itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "ExportFixture.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/JSON.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/AssetsLibrary.h"
#include "extension/native/ImageMetadata.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/PhotoReader.h"
#include "extension/native/PictureFolder.h"
#include "support/AllocationWatch.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

namespace fs = std::filesystem;
using aeris::Value;

// One received status event. For most requests the code holds the JSON answer and the level names
// the request it answers.
struct Status {
    std::string code, level;
};

using ::lumora::test::readWholeFile;

// One pictures folder for the whole suite, built by photo_fixture.py with Pillow's
// upright pictures beside it.
class CameraRollContextTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, which matters because picturesEnv_ calls
    // pictures() and so reads base_ in its initializer. A script that fails stops here with its
    // exit status instead of leaving an incomplete tree behind.
    static void SetUpTestSuite() {
        base_ = new lumora::test::TempDir();
        const std::string script = (lumora::test::sourceDir() / "tests/extension/native/photo_fixture.py").string();
        ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " '" + pictures().string() + "' '" +
                               (base_->path() / "expected").string() + "'")
                                  .c_str()),
                  0);
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }
    static fs::path pictures() { return base_->path() / "Pictures"; }
    static fs::path expected() { return base_->path() / "expected"; }

    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        registerLumoraExtension();
        open();
    }
    // The probes are reached through static functions and so outlive a test, while the lambdas put
    // in them capture that test's locals by reference. They are cleared so that a later test
    // cannot call into a stack frame that is gone.
    void TearDown() override {
        AssetsLibraryHelper::listingProbe() = nullptr;
        AssetsLibraryHelper::readProbe() = nullptr;
        if (context_) context_->dispose();
    }

    // Starts from a new context with no events left over, so an answer to an earlier context
    // cannot be taken for one of this context. An ASSERT here leaves only open(), not the test
    // that called it.
    void open() {
        if (context_) context_->dispose();
        events_.clear();
        context_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "cameraroll");
        ASSERT_TRUE(context_);
        // Events are only stored here, in order of arrival; next() picks them out by level. The
        // listener captures this, and TearDown disposes the context while the fixture is still
        // alive.
        context_->addEventListener(aeris::StatusEvent::STATUS, [this](const aeris::EventPtr& e) {
            auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            events_.push_back({s->code(), s->level()});
        });
    }

    template <class... A>
    Value call(const std::string& name, A&&... args) {
        return context_->call(name, std::forward<A>(args)...);
    }

    // The next answer of that level (the events before it of other levels stay).
    Status next(const std::string& level) {
        // The wait is bounded by a number of turns, not by a clock, since the loop was made with
        // createVirtual(). Each turn runs what is ready on the loop and then yields, so that the
        // threads doing the reading can get on.
        for (long spins = 0; spins < 200000000; ++spins) {
            for (auto it = events_.begin(); it != events_.end(); ++it)
                if (it->level == level) {
                    // Copied before the erase, which destroys the element the iterator points to.
                    // Erasing also means that each event is consumed once: a second next() of the
                    // same level waits for a new answer.
                    Status s = *it;
                    events_.erase(it);
                    return s;
                }
            loop_->runUntilIdle();
            std::this_thread::yield();
        }
        ADD_FAILURE() << "no " << level;
        // An empty Status lets the caller go on: browse() turns the empty code into an undefined
        // Value, and the test has already been marked as failed.
        return {};
    }

    // Asks for the children of one node and waits for the page. The path holds the ids from the
    // root's child down to the node, an empty path being the root itself, and index is the first
    // child wanted. The raw text is kept in pages_ too, so that it can be checked as it was sent,
    // not only as our own parser reads it.
    Value browse(std::vector<std::string> path, int index = 0) {
        std::vector<Value> ids(path.begin(), path.end());
        call("browseImages", Value::array(std::move(ids)), index);
        const std::string code = next("browseImages").code;
        pages_.push_back(code);
        // An empty code is how a node that cannot be found is answered. It is not JSON, so it is
        // turned into an undefined Value without being parsed.
        return code.empty() ? Value() : aeris::JSON::parse(code);
    }

    static std::string fileURL(const fs::path& p) { return PictureFolder::fileURL(p); }
    static std::string album(const std::string& name) { return fileURL(pictures() / name); }

    // The id of the root's library group.
    std::string libraryId() { return fileURL(pictures()); }

    // The full round trip for one picture: request it, wait for its event, then collect the
    // bitmap. The order matters, as collecting before the event gives null. The JSON answer is
    // handed out only when the caller passes a place for it.
    std::shared_ptr<aeris::BitmapData> fetch(const char* request, const char* fetcher, const char* level,
                                             const std::string& id, Value* answer = nullptr) {
        call(request, id);
        const std::string code = next(level).code;
        if (answer) *answer = aeris::JSON::parse(code);
        return call(fetcher, id).asObject<aeris::BitmapData>();
    }

    // Mean absolute difference of straight RGB bytes against an RGBA reference.
    static double meanDifference(const aeris::BitmapData& b, const std::string& reference) {
        const std::string raw = readWholeFile(expected() / (reference + ".raw"));
        EXPECT_EQ(raw.size(), std::size_t(b.width()) * b.height() * 4) << reference;
        // EXPECT_EQ does not stop the function, so this return keeps the loop below from reading
        // past a shorter reference. 255 is the largest difference possible and fails any sensible
        // tolerance.
        if (raw.size() != std::size_t(b.width()) * b.height() * 4) return 255;
        double sum = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                // A pixel word has red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7,
                // while the reference stores the bytes R, G, B, A in that order. Alpha is not
                // compared.
                const std::uint32_t w = b.row(y)[x];
                const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) + (std::size_t(y) * b.width() + x) * 4;
                sum += std::abs(int(w >> 16 & 255) - p[0]) + std::abs(int(w >> 8 & 255) - p[1]) +
                       std::abs(int(w & 255) - p[2]);
            }
        // Divided by three channels per pixel, so the result is on the 0 to 255 scale: a picture
        // whose every channel is off by 2 gives 2.0.
        return sum / (3.0 * b.width() * b.height());
    }

    static inline lumora::test::TempDir* base_ = nullptr;
    // Members are destroyed in reverse order of declaration, so the loop, declared first, outlives
    // the context that posts to it.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir cache_;
    lumora::test::ScopedEnv picturesEnv_{"XDG_PICTURES_DIR", pictures().string()};
    // Must stay below cache_, whose path it reads. Each test thus gets a thumbnail cache of its
    // own, and no thumbnail made by one test can satisfy another.
    lumora::test::ScopedEnv cacheEnv_{"XDG_CACHE_HOME", cache_.path().string()};
    std::shared_ptr<aeris::ExtensionContext> context_;
    std::vector<Status> events_;
    std::vector<std::string> pages_;
};

TEST_F(CameraRollContextTest, TypesMatchWholeAndInAnyCase) {
    EXPECT_EQ(contextKindOf("cameraroll"), kContextCameraRoll);
    EXPECT_EQ(contextKindOf("CameraRoll"), kContextCameraRoll);
    EXPECT_EQ(contextKindOf("UTILS"), kContextUtils);
    EXPECT_EQ(contextKindOf("camera[static]"), kContextCameraStatic);
    EXPECT_EQ(contextKindOf("camera"), kContextCamera);
    // The match covers the whole name, so a trailing blank makes it unknown; it is not trimmed.
    // The same holds below, where creating a context from such a name gives nothing.
    EXPECT_EQ(contextKindOf("utils "), kContextUnknown);
    EXPECT_EQ(contextKindOf("pressure"), kContextUnknown);
    EXPECT_TRUE(aeris::ExtensionContext::createExtensionContext(kExtensionID, "CAMERAROLL"));
    EXPECT_FALSE(aeris::ExtensionContext::createExtensionContext(kExtensionID, "cameraroll "));
}

TEST_F(CameraRollContextTest, BrowsesTheFolderPageByPage) {
    // The 5 asked for here is ignored, which the index of 0 in the answer shows.
    const Value root = browse({}, 5);  // the root always from 0
    EXPECT_EQ(root["parent"].asString(), "root");
    EXPECT_EQ(root["kind"].asInt(), 1);
    EXPECT_EQ(root["index"].asInt(), 0);
    const Value& entries = root["root"];
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0]["id"].asString(), "com.orvane.lumora.cameraroll.album");
    EXPECT_EQ(entries[0]["title"].asString(), "$$$/QKCameraRollMediaHandler/rootnode/Albums=Albums");
    EXPECT_EQ(entries[1]["id"].asString(), "com.orvane.lumora.cameraroll.event");
    EXPECT_EQ(entries[2]["id"].asString(), "com.orvane.lumora.cameraroll.faces");
    EXPECT_EQ(entries[3]["id"].asString(), libraryId());
    EXPECT_EQ(entries[3]["kind"].asInt(), 1);
    EXPECT_EQ(entries[4]["kind"].asInt(), 16);
    EXPECT_EQ(entries[4]["id"].asString(), album("Lumora"));
    // When nothing follows, the key is left out altogether; it is not sent as false. Readers have
    // to test for its presence.
    EXPECT_FALSE(root.has("more"));

    const Value albums = browse({"com.orvane.lumora.cameraroll.album"});
    std::vector<std::string> titles;
    for (std::uint32_t i = 0; i < albums["children"].size(); ++i) titles.push_back(albums["children"][i]["title"].asString());
    // The titles are in sorted order, and the folder Lumora is not among them, since it has its
    // own entry at the root. The odd name holds quotes, a backslash and a two-byte UTF-8 letter,
    // so it has to survive both JSON escaping and the file URL.
    EXPECT_EQ(titles, (std::vector<std::string>{"Hundred", "Odd \"name\" \\ \xC3\xA9", "Oriented", "SixtyFour"}));
    // An album inside a listing carries no pictures of its own; they come only when the album is
    // browsed by its full path.
    EXPECT_EQ(albums["children"][0]["children"].size(), 0u);

    const std::vector<std::string> hundred = {"com.orvane.lumora.cameraroll.album", album("Hundred")};
    // A page holds at most 64 children. The album has p000 to p099, so the first page starts at
    // p099, and the one from index 64 holds the remaining 100 - 64 = 36, ending with p000 at
    // position 35.
    const Value first = browse(hundred, 0);
    ASSERT_EQ(first["children"].size(), 64u);
    EXPECT_TRUE(first["more"].asBool());
    const Value photo = first["children"][0];
    EXPECT_EQ(photo["id"].asString(), fileURL(pictures() / "Hundred" / "p099.jpg")) << "newest first";
    EXPECT_EQ(photo["url"].asString(), photo["id"].asString());
    EXPECT_EQ(photo["title"].asString(), "");
    EXPECT_EQ(photo["type"].asString(), "photo");
    const Value rest = browse(hundred, 64);
    ASSERT_EQ(rest["children"].size(), 36u);
    EXPECT_FALSE(rest.has("more"));
    EXPECT_EQ(rest["children"][35]["id"].asString(), fileURL(pictures() / "Hundred" / "p000.jpg"));

    const std::vector<std::string> sixtyFour = {"com.orvane.lumora.cameraroll.album", album("SixtyFour")};
    // With exactly 64 pictures the first page is full and goes out before the listing knows that
    // nothing follows, so it still says more. The next request, from 64, then gets an empty page
    // without the key, and a caller must accept that as a normal end.
    const Value exactly = browse(sixtyFour, 0);
    EXPECT_EQ(exactly["children"].size(), 64u);
    EXPECT_TRUE(exactly["more"].asBool()) << "sent before the listing ended";
    const Value after = browse(sixtyFour, 64);
    EXPECT_EQ(after["children"].size(), 0u);
    EXPECT_FALSE(after.has("more"));

    // Pictures of every format; no video, no damaged header twice through the loop.
    const Value odd = browse({"com.orvane.lumora.cameraroll.album", album("Odd \"name\" \\ \xC3\xA9")});
    EXPECT_EQ(odd["children"].size(), 4u) << pages_.back();

    const Value library = browse({libraryId()});
    EXPECT_EQ(library["children"].size(), 64u);
    EXPECT_EQ(library["kind"].asInt(), 1);

    // An unknown album gives an empty code, whereas a known group with nothing in it, such as the
    // faces below, gives a proper page with no children.
    EXPECT_EQ(browse({"com.orvane.lumora.cameraroll.album", "file:///nowhere"}).isUndefined(), true);
    EXPECT_EQ(pages_.back(), "");
    EXPECT_EQ(browse({"com.orvane.lumora.cameraroll.faces"})["children"].size(), 0u);
    const Value events = browse({"com.orvane.lumora.cameraroll.event"});
    ASSERT_GE(events["children"].size(), 1u);
    EXPECT_EQ(events["children"][0]["kind"].asInt(), 4);

    // An outside JSON reader takes every page as it is.
    lumora::test::TempDir dir;
    std::ofstream out(dir / "pages.txt");
    // One page per line. This also proves that no page holds a raw line break, as the script would
    // then try to parse half a page and fail. The empty answer from the unknown album becomes a
    // blank line, which the script skips.
    for (const auto& page : pages_) out << page << "\n";
    out.close();
    EXPECT_EQ(runTool("/usr/bin/python3 -c \"import json,sys\nfor l in open(sys.argv[1]):\n l=l.rstrip('\\n')\n"
                  " if l: json.loads(l)\nprint('ok')\" " +
                  (dir / "pages.txt").string()),
              "ok\n");
}

TEST_F(CameraRollContextTest, ACancelledListingKeepsWhatItFound) {
    browse({});
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, released = false;
    // Holds the listing thread at the moment it has found exactly ten pictures. Without this the
    // cancel might come before the first picture or after the last, and the count checked at the
    // end would be a matter of luck.
    AssetsLibraryHelper::listingProbe() = [&](const std::string&, std::size_t count) {
        if (count != 10) return;
        std::unique_lock lock(m);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
    };
    const std::vector<std::string> hundred = {"com.orvane.lumora.cameraroll.album", album("Hundred")};
    browse({"com.orvane.lumora.cameraroll.album"});
    std::vector<Value> ids{Value(hundred[0]), Value(hundred[1])};
    // Sent with call() and not browse(), which would wait for an answer while the listing stands
    // still in the probe.
    call("browseImages", Value::array(ids), 0);
    {
        std::unique_lock lock(m);
        // The cancel below may only be sent once the listing is known to be held at ten.
        cv.wait(lock, [&] { return reached; });
    }
    call("cancelPendingRequests");
    {
        std::lock_guard lock(m);
        // Set under the mutex that the probe waits with, so the wake-up cannot fall between its
        // test of the flag and its going to sleep.
        released = true;
    }
    cv.notify_all();
    AssetsLibraryHelper::listingProbe() = nullptr;
    const Value again = browse(hundred, 0);
    // Of the hundred pictures the album now shows the ten found before the cancel, and no more
    // key, so the listing is treated as ended and is not taken up again.
    EXPECT_EQ(again["children"].size(), 10u) << "the cancelled request itself was never answered";
    EXPECT_FALSE(again.has("more"));
    EXPECT_EQ(browse({}, 0)["root"].size(), 5u);
}

TEST_F(CameraRollContextTest, ThumbnailsAndImagesAreUpright) {
    browse({});
    for (int o = 1; o <= 8; ++o) {
        const std::string id = fileURL(pictures() / "Oriented" / ("o" + std::to_string(o) + ".jpg"));
        const std::string name = "o" + std::to_string(o);
        Value answer;
        auto thumb = fetch("requestThumbnail", "getThumbnail", "thumbnailLoadingComplete", id, &answer);
        ASSERT_TRUE(thumb) << name;
        EXPECT_EQ(answer["id"].asString(), id);
        EXPECT_EQ(answer["width"].asInt(), thumb->width());
        EXPECT_EQ(answer["height"].asInt(), thumb->height());
        // Indexed by the EXIF tag, 1 to 8, with slot 0 unused; the values are the library's own
        // numbering. A photo tagged 6 is reported as 3 and one tagged 8 as 2. The answer tells how
        // the file was stored, even though the bitmap handed out has already been turned.
        static constexpr int library[9] = {0, 0, 4, 1, 5, 6, 3, 7, 2};
        EXPECT_EQ(answer["orientation"].asInt(), library[o]);
        // The tolerance leaves room for small differences between two decoders and scalers. A
        // picture turned the wrong way would be far beyond it.
        EXPECT_LE(meanDifference(*thumb, name + ".thumb"), 2.0) << name;
        auto image = fetch("requestImage", "getImage", "imageLoadingComplete", id);
        ASSERT_TRUE(image);
        EXPECT_LE(meanDifference(*image, name + ".image"), 2.0) << name;
    }
    for (const char* name : {"a.png", "b.gif", "c.bmp"}) {
        auto image = fetch("requestImage", "getImage", "imageLoadingComplete",
                           fileURL(pictures() / "Odd \"name\" \\ \xC3\xA9" / name));
        ASSERT_TRUE(image) << name;
        EXPECT_LE(meanDifference(*image, std::string(name) + ".image"), 2.0) << name;
    }
    Value answer;
    auto big = fetch("requestThumbnail", "getThumbnail", "thumbnailLoadingComplete",
                     fileURL(pictures() / "Oriented" / "big6.jpg"), &answer);
    ASSERT_TRUE(big);
    // Stored as 3000 x 4000 and tagged 6, the photo is 4000 x 3000 upright. Scaled to a longer
    // side of 240 it becomes 240 x 180; without the turn it would be 180 x 240.
    EXPECT_EQ(big->width(), 240);
    EXPECT_EQ(big->height(), 180);
    EXPECT_EQ(answer["orientation"].asInt(), 3);
    EXPECT_LE(meanDifference(*big, "big6.thumb"), 2.0);
}

TEST_F(CameraRollContextTest, AnImageAskedWithinALongerSideIsReadAtMostThatLarge) {
    browse({});
    const std::string id = fileURL(pictures() / "Oriented" / "big6.jpg");  // 3000 x 4000 stored, tagged 6
    struct Case {
        Value longer;
        int w, h;
    };
    // With 100, the upright 4000 x 3000 shrinks by 40 to 100 x 75, so the limit applies to the
    // longer side. A value that is not a number counts as no limit and gives the full size.
    for (const Case& c : {Case{100, 100, 75}, Case{"x", 4000, 3000}}) {
        call("requestImage", id, "", c.longer);
        next("imageLoadingComplete");
        auto image = call("getImage", id).asObject<aeris::BitmapData>();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.w);
        EXPECT_EQ(image->height(), c.h);
    }
}

TEST_F(CameraRollContextTest, EachReadIsFetchedOnce) {
    browse({});
    const std::string id = fileURL(pictures() / "Oriented" / "o1.jpg");
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    // Keeps the read from finishing, so the fetch that follows is certain to come too early.
    AssetsLibraryHelper::readProbe() = [&](const std::string&) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return released; });
    };
    call("requestThumbnail", id);
    EXPECT_TRUE(call("getThumbnail", id).isNull()) << "not read yet";
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    EXPECT_FALSE(next("thumbnailLoadingComplete").code.empty());
    // The early fetch returned null without dropping the request, so the bitmap is still there to
    // collect. Collecting it removes it, and the same call then gives null again.
    EXPECT_TRUE(call("getThumbnail", id).asObject<aeris::BitmapData>()) << "an early fetch keeps the read";
    EXPECT_TRUE(call("getThumbnail", id).isNull());
    // Thumbnails and full images are kept apart: a read asked for as a thumbnail never turns up
    // under getImage.
    EXPECT_TRUE(call("getImage", id).isNull()) << "the other queue";
}

TEST_F(CameraRollContextTest, ReadsOutsideThePicturesAnswerNotFound) {
    browse({});
    lumora::test::TempDir outside;
    const auto stray = outside.write("stray.jpg", readWholeFile(pictures() / "Oriented" / "o1.jpg"));
    const std::string odd = "Odd \"name\" \\ \xC3\xA9";
    struct Case {
        std::string id, expected;
    };
    // A file outside the pictures folder gets the same words as one that does not exist or an id
    // that is no URL, so the answer does not reveal which it was. Only a file that is inside the
    // folder but cannot be decoded has a code of its own.
    const Case cases[] = {
        {fileURL(stray), "{\"error\":{\"code\":-1,\"description\":\"Not Found\"}}"},
        {fileURL(pictures()) + "/../" + stray.parent_path().filename().string() + "/stray.jpg",
         "{\"error\":{\"code\":-1,\"description\":\"Not Found\"}}"},
        {fileURL(pictures() / "gone.jpg"), "{\"error\":{\"code\":-1,\"description\":\"Not Found\"}}"},
        {"not a url", "{\"error\":{\"code\":-1,\"description\":\"Not Found\"}}"},
        {fileURL(pictures() / odd / "broken.jpg"),
         "{\"error\":{\"code\":-3101,\"description\":\"The picture could not be read\"}}"},
    };
    for (const Case& c : cases) {
        call("requestThumbnail", c.id);
        EXPECT_EQ(next("thumbnailLoadingComplete").code, c.expected) << c.id;
        // A failed request leaves nothing behind to collect, not even an empty bitmap.
        EXPECT_TRUE(call("getThumbnail", c.id).isNull());
    }
    // An id that is not a string is still answered with an event, so a caller waiting for one is
    // not left hanging.
    call("requestThumbnail", Value(12));
    EXPECT_EQ(next("thumbnailLoadingComplete").code, cases[0].expected) << "an unreadable id";
    EXPECT_TRUE(call("getThumbnail").isNull()) << "a short call";
    EXPECT_TRUE(call("getImage", Value(nullptr)).isNull());
}

TEST_F(CameraRollContextTest, ThumbnailsComeFromTheSharedCache) {
    browse({});
    const fs::path photo = pictures() / "Oriented" / "o6.jpg";
    const std::string id = fileURL(photo);
    ASSERT_TRUE(fetch("requestThumbnail", "getThumbnail", "thumbnailLoadingComplete", id));
    // The cache follows the desktop's shared thumbnail layout: the file is found from the photo's
    // URL, and the PNG carries the URL and modification time as text keys that tell whether it is
    // still good.
    const fs::path cached = thumbnailCacheFile(id);
    EXPECT_EQ(cached.parent_path(), cache_.path() / "thumbnails" / "large");
    ASSERT_TRUE(fs::exists(cached));
    // Readable and writable by the owner alone, since a thumbnail shows the content of a photo
    // that may itself be private.
    EXPECT_EQ(fs::status(cached).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string keys = runTool("/usr/bin/python3 -c \"import sys; from PIL import Image; i=Image.open(sys.argv[1]); "
                                 "print(i.text['Thumb::URI']==sys.argv[2], i.text['Thumb::MTime'], i.size)\" '" +
                                 cached.string() + "' '" + id + "'");
    struct stat st {};
    ::stat(photo.c_str(), &st);
    // The time is stored in whole seconds. The size is already the upright one, so an entry needs
    // no turning when it is read back.
    EXPECT_EQ(keys, "True " + std::to_string(st.st_mtime) + " (32, 48)\n");

    // An entry for this URL and time is used as it stands: paint it red.
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys; from PIL import Image, PngImagePlugin as P; "
                           "i=Image.open(sys.argv[1]); t=P.PngInfo(); [t.add_text(k, v) for k, v in i.text.items()]; "
                           "Image.new('RGBA', i.size, (255,0,0,255)).save(sys.argv[1], pnginfo=t)\" '" +
                           cached.string() + "'")
                              .c_str()),
              0);
    auto red = fetch("requestThumbnail", "getThumbnail", "thumbnailLoadingComplete", id);
    ASSERT_TRUE(red);
    // Opaque red, which appears nowhere but in the repainted entry, so the bitmap must have come
    // from the cache and not from the photo.
    EXPECT_EQ(red->row(10)[10], 0xFFFF0000u);
    // A photo changed since is read again.
    const auto later = fs::last_write_time(photo) + std::chrono::seconds(5);
    // Moved by whole seconds because the key in the entry has no finer unit; a change within the
    // same second could go unnoticed. The painted entry now has the wrong time, so the photo's own
    // colours have to come back.
    fs::last_write_time(photo, later);
    auto fresh = fetch("requestThumbnail", "getThumbnail", "thumbnailLoadingComplete", id);
    ASSERT_TRUE(fresh);
    EXPECT_LE(meanDifference(*fresh, "o6.thumb"), 2.0);
}

TEST_F(CameraRollContextTest, APrivateFolderOfAnotherUserIsRefused) {
    // Only root can give a folder to another user. Root can ordinarily open such a folder whatever
    // its mode, so the refusal expected below does not come from a plain failed open.
    if (geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
    lumora::test::TempDir other;
    const fs::path folder = other / "Pictures";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    // The context was opened under the fixture's folder, so this works only because the calls look
    // the variable up themselves. The fixture's value comes back at the end of the scope.
    lumora::test::ScopedEnv env("XDG_PICTURES_DIR", folder.string());
    const std::string refused = "{\"error\":{\"code\":-3100,\"description\":\"The pictures folder cannot be read\"}}";
    call("accessCheck");
    EXPECT_EQ(next("accessCheck").code, refused);
    browse({});
    EXPECT_EQ(pages_.back(), refused);
    ::chmod(folder.c_str(), 0755);
    // The owner is still another user, but the folder is now readable by everyone, and the same
    // context accepts it without being reopened.
    call("accessCheck");
    EXPECT_EQ(next("accessCheck").code, "{\"access\":\"ok\"}");
}

TEST_F(CameraRollContextTest, AddImageWritesTheSavedPhotosWithMetadata) {
    lumora::test::TempDir home;
    lumora::test::ScopedEnv env("XDG_PICTURES_DIR", (home / "Pictures").string());
    // Nothing here creates this folder; the first addImage has to make it, along with its parent.
    const fs::path saved = home / "Pictures" / "Lumora";
    auto bytesOf = [](const fs::path& file) {
        auto array = std::make_shared<aeris::ByteArray>();
        for (char c : readWholeFile(file)) array->writeByte(std::uint8_t(c));
        return array;
    };
    // Returns the entry the iteration lists last, not the latest by time. That is the right file
    // only as long as at most one is there, which is why each round below removes its file before
    // adding the next. With no file it returns an empty path.
    auto newest = [&saved]() -> fs::path {
        fs::path found;
        if (fs::exists(saved))
            for (const auto& e : fs::directory_iterator(saved)) found = e.path();
        return found;
    };
    auto tags = [](const fs::path& file) {
        // exiftool prints an array with one object per file, hence the [0].
        return aeris::JSON::parse(runTool("exiftool -j -charset exif=utf8 '" + file.string() + "'"))[0];
    };
    const std::string title = "Sunset \"at\" \xC3\xA9t\xC3\xA9", description = "Over the bay";
    struct Case {
        const char* source;
        const char* titleTag;
        const char* descriptionTag;
        const char* dateTag;
    };
    // The same title, description and date end up under different tag names in a JPEG and in a
    // PNG, so each format is listed with its own.
    const Case cases[] = {{"Oriented/o1.jpg", "XPTitle", "ImageDescription", "DateTimeOriginal"},
                          {"Odd \"name\" \\ \xC3\xA9/a.png", "Title", "Description", "CreationTime"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(call("addImage", "ignored", bytesOf(pictures() / c.source), false, title, description).asBool());
        const fs::path file = newest();
        ASSERT_FALSE(file.empty());
        const Value t = tags(file);
        EXPECT_EQ(t["Software"].asString(), "Orvane\xC2\xAE Pictorix\xC2\xAE Go") << c.source;
        EXPECT_EQ(t[c.titleTag].asString(), title) << c.source;
        EXPECT_EQ(t[c.descriptionTag].asString(), description) << c.source;
        EXPECT_FALSE(t[c.dateTag].asString().empty()) << c.source;
        fs::remove(file);

        // A null title or description leaves its tag out instead of writing an empty one, while
        // the date and the software name are written regardless.
        ASSERT_TRUE(call("addImage", "ignored", bytesOf(pictures() / c.source), false, nullptr, nullptr).asBool());
        const Value bare = tags(newest());
        EXPECT_FALSE(bare.has(c.titleTag)) << c.source;
        EXPECT_FALSE(bare.has(c.descriptionTag)) << c.source;
        EXPECT_FALSE(bare[c.dateTag].asString().empty()) << c.source;
        EXPECT_FALSE(bare["Software"].asString().empty()) << c.source;
        fs::remove(newest());
    }
    // Nothing half-written stays, and no answer claims a file that is not there; a folder
    // that refuses the write is answered with the cause's words.
    ASSERT_EQ(::chmod(saved.c_str(), 0555), 0);
    // addImage has three kinds of answer: true once the file is saved, the cause as a string when
    // the folder refuses the write, and false for bytes that are not a picture or an argument that
    // is missing. A caller has to tell the string from true.
    EXPECT_EQ(call("addImage", "x", bytesOf(pictures() / "Oriented/o1.jpg"), false, title, description).stringOr(),
              "No permission for this file or folder.");
    ::chmod(saved.c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(saved));
    auto junk = std::make_shared<aeris::ByteArray>();
    for (char c : std::string("not a picture")) junk->writeByte(std::uint8_t(c));
    EXPECT_FALSE(call("addImage", "x", junk).asBool());
    EXPECT_FALSE(call("addImage", "x").asBool()) << "a short call";
    EXPECT_TRUE(fs::is_empty(saved));
}

// A photo saved with the library's metadata keeps the orientation it was tagged with, as
// exiftool reads it; one with no EXIF gets none.
TEST_F(CameraRollContextTest, AddImageKeepsThePhotosOrientation) {
    lumora::test::TempDir home;
    lumora::test::ScopedEnv env("XDG_PICTURES_DIR", (home / "Pictures").string());
    const fs::path saved = home / "Pictures" / "Lumora";
    const struct {
        const char* source;
        int orientation;  // 0: none
    } cases[] = {{"Oriented/o1.jpg", 1}, {"Oriented/o2.jpg", 2}, {"Oriented/o3.jpg", 3}, {"Oriented/o4.jpg", 4},
                 {"Oriented/o5.jpg", 5}, {"Oriented/o6.jpg", 6}, {"Oriented/o7.jpg", 7}, {"Oriented/o8.jpg", 8},
                 {"Hundred/p000.jpg", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto bytes = std::make_shared<aeris::ByteArray>();
        for (char b : readWholeFile(pictures() / c.source)) bytes->writeByte(std::uint8_t(b));
        ASSERT_TRUE(call("addImage", "ignored", bytes, false, "Title", nullptr).asBool());
        // Exactly one file must be there, so that the first entry taken on the next line is the
        // one just saved. The removal at the end of the round keeps this true.
        ASSERT_EQ(std::distance(fs::directory_iterator(saved), fs::directory_iterator()), 1);
        const fs::path file = fs::directory_iterator(saved)->path();
        // With -n exiftool gives the orientation as its number; otherwise it would print words
        // that cannot be compared with the table.
        const Value tags = aeris::JSON::parse(runTool("exiftool -j -n '" + file.string() + "'"))[0];
        if (c.orientation == 0) {
            // A photo without the tag must stay without it; writing a default of 1 would state
            // something the file never said.
            EXPECT_FALSE(tags.has("Orientation"));
        } else {
            EXPECT_EQ(tags["Orientation"].asInt(), c.orientation);
        }
        EXPECT_EQ(tags["XPTitle"].asString(), "Title") << "the library's metadata is written too";
        fs::remove(file);
    }
}

// A photo beyond the bitmap limit (4200 x 4100, tagged 6, red stored left) is read at
// the first reduction within it, upright and never enlarged again; its thumbnail too.
TEST(PhotoReader, APhotoBeyondTheBitmapLimitIsReadAtAReductionThatFits) {
    lumora::test::TempDir dir;
    const fs::path file = dir.path() / "large.jpg";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                           "i = Image.new('RGB', (4200, 4100), (20, 40, 200))\n"
                           "i.paste((230, 20, 20), (0, 0, 2100, 4100))\n"
                           "e = Image.Exif(); e[0x0112] = 6\n"
                           "i.save(sys.argv[1], quality=85, exif=e.tobytes())\" '" +
                           file.string() + "'")
                              .c_str()),
              0);
    struct Case {
        int limit;
        std::uint32_t w, h;
    };
    // At 4096 the stored width of 4200 is too large, so the photo is halved to 2100 x 2050 and
    // turned to 2050 x 2100, not scaled back up towards 4096. At 256 the longer side becomes 256
    // and the other 4100 x 256 / 4200 = 249.9, cut to 249.
    for (const Case& c : {Case{4096, 2050, 2100}, Case{256, 249, 256}}) {
        PhotoFailure failure;
        const auto read = readPhoto(file, c.limit, failure);
        ASSERT_TRUE(read) << c.limit << ": " << failure.description;
        EXPECT_EQ(read->pixels.width, c.w) << c.limit;
        EXPECT_EQ(read->pixels.height, c.h) << c.limit;
        const auto& p = read->pixels;
        ASSERT_EQ(p.words.size(), std::size_t(p.width) * p.height);
        // Upright, the stored left (red) is on top.
        const std::uint32_t top = p.words[p.width / 2];
        const std::uint32_t bottom = p.words[std::size_t(p.height - 1) * p.width + p.width / 2];
        // The painted red is 230 on top and 20 at the bottom. The wide margins allow for JPEG loss
        // and still catch a photo that was not turned or was turned the wrong way.
        EXPECT_GT((top >> 16) & 0xFF, 180u) << c.limit;
        EXPECT_LT((bottom >> 16) & 0xFF, 80u) << c.limit;
    }
}

// A sliver of a photo under a limit of 300 keeps a pixel across: the rule's 0.08 (6 x
// 22277) or 0.075 (2 x 8000) would cut it to a picture 0 pixels wide, read as nothing.
TEST(PhotoReader, ASliverKeepsAPixelAcross) {
    lumora::test::TempDir dir;
    for (const char* name : {"sliver.jpg", "sliver.png"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir.path() / name;
        const std::string sides = std::string(name) == "sliver.jpg" ? "(6, 22277)" : "(2, 8000)";
        ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                               "Image.new('RGB', " + sides + ", (20, 40, 200)).save(sys.argv[1])\" '" +
                               file.string() + "'")
                                  .c_str()),
                  0);
        PhotoFailure failure;
        const auto read = readPhoto(file, 300, failure);
        ASSERT_TRUE(read) << failure.description;
        // 6 x 300 / 22277 is about 0.08 and 2 x 300 / 8000 is 0.075. Both would be cut to 0, so
        // the short side is held at 1 while the long side keeps to the limit.
        EXPECT_EQ(read->pixels.width, 1u);
        EXPECT_EQ(read->pixels.height, 300u);
        ASSERT_EQ(read->pixels.words.size(), 300u);
        // With one pixel per row, word 150 is row 150, halfway down. Its blue should be near 200
        // and its red near 20, which shows that real pixels were read and not a blank strip.
        const std::uint32_t middle = read->pixels.words[150];
        EXPECT_GT(middle & 0xFF, 150u) << std::hex << middle;
        EXPECT_LT((middle >> 16) & 0xFF, 60u) << std::hex << middle;
    }
}

// A progressive photo is decoded from all its coefficients at once, whatever the scale:
// one of 879 bytes that declares 32774 x 22277 would take gigabytes and is refused, while
// a real one of 3000 x 2000 still reads.
TEST(PhotoReader, AProgressivePhotoTooLargeToHoldIsRefused) {
    PhotoFailure failure;
    const fs::path huge = lumora::test::sourceDir() / "fuzz/corpus/photo_reader/progressive_32774x22277.jpg";
    ASSERT_TRUE(fs::exists(huge));
    {
#ifdef LUMORA_ALLOCATION_HOOKS
        // The watch lives only inside this block, so the photo read further down is not counted.
        // In a build without the hooks only the refusal itself is checked.
        lumora::test::AllocationWatch watch;
        ASSERT_TRUE(watch.installed());
#endif
        EXPECT_FALSE(readPhoto(huge, 300, failure));
#ifdef LUMORA_ALLOCATION_HOOKS
        // The limit is 600 x 2^20 = 629,145,600 bytes. The declared size is about 730 million
        // pixels, so even one byte for each would go over it; the refusal has to come before the
        // buffers are allocated.
        EXPECT_LE(watch.mostHeld(), 600ll << 20) << "bytes held at most";
#endif
    }
    EXPECT_FALSE(failure.description.empty());
    lumora::test::TempDir dir;
    const fs::path file = dir.path() / "progressive.jpg";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                           "Image.new('RGB', (3000, 2000), (200, 40, 20)).save(sys.argv[1], progressive=True)\" '" +
                           file.string() + "'")
                              .c_str()),
              0);
    const auto read = readPhoto(file, 300, failure);
    ASSERT_TRUE(read) << failure.description;
    // 3000 x 2000 under a limit of 300 is a tenth of each side. This shows that the refusal
    // depends on size and not on the photo being progressive.
    EXPECT_EQ(read->pixels.width, 300u);
    EXPECT_EQ(read->pixels.height, 200u);
}

TEST(ImageMetadata, KeepsTheLayoutOfImageProperties) {
    ImageMetadata m;
    m.setLocation({-33.86, 151.21, 12, 5, 0});
    m.setHeading(270.5);
    const auto& gps = *m.find(kMetaGPS);
    // Latitude and longitude are stored without sign, next to a letter for the hemisphere: -33.86
    // becomes 33.86 with S. location() joins the two again and gives back the signed value.
    EXPECT_EQ(std::get<std::string>(gps.at("LatitudeRef")), "S");
    EXPECT_FLOAT_EQ(float(std::get<double>(gps.at("Latitude"))), 33.86f);
    EXPECT_EQ(std::get<std::string>(gps.at("LongitudeRef")), "E");
    EXPECT_FLOAT_EQ(float(m.location()->latitude), -33.86f);
    EXPECT_FLOAT_EQ(float(m.location()->longitude), 151.21f);
    m.setLocation({40.7, -74.0, 0, 0, 0});
    // Looked up again, not read through gps above, so the check does not depend on a second
    // setLocation changing the same dictionary in place.
    EXPECT_EQ(std::get<std::string>(m.find(kMetaGPS)->at("LongitudeRef")), "W");
    EXPECT_FLOAT_EQ(float(m.trueHeading()), 270.5f) << "the heading stays";
    EXPECT_FLOAT_EQ(float(m.location()->longitude), -74.0f);

    // The reverse of the table used for the thumbnails: the library's 3 is EXIF 6 and its 2 is
    // EXIF 8. A number outside 0 to 7, here 9, falls back to 1, upright.
    for (auto [library, exif] : {std::pair{0, 1}, {1, 3}, {2, 8}, {3, 6}, {4, 2}, {5, 4}, {6, 5}, {7, 7}, {9, 1}}) {
        m.setImageOrientation(library);
        EXPECT_EQ(m.orientation(), exif) << library;
    }
    ImageMetadata software;
    software.setMake(std::nullopt, std::nullopt, std::string("Tool"));
    // The two absent values add no entry, so the software name is the only one. It is also put in
    // the PNG dictionary, since a PNG does not take it from the TIFF one.
    EXPECT_EQ(software.find(kMetaTIFF)->size(), 1u);
    EXPECT_EQ(std::get<std::string>(software.find(kMetaPNG)->at("Software")), "Tool");
    EXPECT_FALSE(ImageMetadata().location());
    // Bytes that are no known picture give an empty result, which a caller must take as a failure
    // and not write out.
    EXPECT_TRUE(software.writeInto({1, 2, 3}).empty());
}

// An EXIF block whose directory offsets point near 4 GiB must be read as absent, not followed.
TEST(PhotoFileFacts, OffsetsPastTheBlockAreIgnored) {
    auto jpegWithTiff = [](std::vector<std::uint8_t> tiff) {
        std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE1};
        // The segment length counts its own two bytes and the six of the Exif header as well as
        // the block: the 22 bytes built below give 30.
        const std::size_t length = tiff.size() + 8;
        b.push_back(std::uint8_t(length >> 8));
        b.push_back(std::uint8_t(length));
        // The length is passed explicitly because the header ends in two zero bytes, which a plain
        // C string would lose.
        for (char c : std::string("Exif\0\0", 6)) b.push_back(std::uint8_t(c));
        b.insert(b.end(), tiff.begin(), tiff.end());
        b.insert(b.end(), {0xFF, 0xD9});
        return b;
    };
    // Big-endian header, first directory at `ifd`; one entry: the EXIF pointer to `exif`.
    auto tiff = [](std::uint32_t ifd, std::uint32_t exif) {
        auto be32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
            for (int s = 24; s >= 0; s -= 8) v.push_back(std::uint8_t(x >> s));
        };
        std::vector<std::uint8_t> t = {'M', 'M', 0, 42};
        be32(t, ifd);
        // One entry: the count 1, the tag 0x8769 (the EXIF pointer), type 4 (a 32-bit number) and
        // one value, which the next call appends. The block ends right after it.
        t.insert(t.end(), {0, 1, 0x87, 0x69, 0, 4, 0, 0, 0, 1});
        be32(t, exif);
        return t;
    };
    // The first two cases put the directory itself out of reach. The others start at 8, just
    // behind the header, and give its EXIF pointer a far offset. In 32-bit arithmetic 0xFFFFFFFF +
    // 2 wraps to 1 and would seem to lie inside the block, so the bounds test must not add to the
    // offset in that width.
    for (auto [ifd, exif] : {std::pair{0xFFFFFFFFu, 0u}, {0xFFFFFFFEu, 0u}, {8u, 0xFFFFFFFFu}, {8u, 0xFFFFFFF0u}}) {
        const auto bytes = jpegWithTiff(tiff(ifd, exif));
        const PhotoFileFacts facts = readPhotoFileFacts(bytes.data(), bytes.size());
        // 0 stands for no orientation found, which differs from 1, a photo tagged as upright.
        EXPECT_EQ(facts.exifOrientation, 0) << ifd << " " << exif;
        EXPECT_FALSE(facts.taken) << ifd << " " << exif;
    }
}

}  // namespace
}  // namespace extension::native::test
