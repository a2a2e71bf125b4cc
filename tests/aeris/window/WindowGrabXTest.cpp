// The window picture the screen tests judge, taken over their own connection to the X
// server, is the one xwd takes of the window by its title: found beneath an untitled frame,
// with its border, only what lies on the screen. A window not shown gives none, and a server
// that stopped answering ends the grab within its bound instead of the test.

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/Picture.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowGrab.h"

namespace {

using lumora::test::Picture;
using lumora::test::WindowGrab;

constexpr int kScreenWidth = 320, kScreenHeight = 240;

class WindowGrabXTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb_ || !xwd_) GTEST_SKIP() << "Xvfb or xwd is not installed (scripts/setup)";
        screen_.emplace(*xvfb_, std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24");
        ASSERT_FALSE(screen_->display().empty()) << "Xvfb did not start";
        c_ = xcb_connect(screen_->display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    void TearDown() override {
        if (c_) xcb_disconnect(c_);
    }

    // A window of `parent` at x, y, its pixels a pattern of their place, its border grey.
    xcb_window_t window(xcb_window_t parent, int x, int y, int w, int h, int border, const char* title) {
        const xcb_window_t id = xcb_generate_id(c_);
        const std::uint32_t values[] = {0x000000, 0x808080};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, parent, std::int16_t(x), std::int16_t(y), std::uint16_t(w),
                          std::uint16_t(h), std::uint16_t(border), XCB_WINDOW_CLASS_INPUT_OUTPUT, root_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL, values);
        if (title)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                std::uint32_t(std::strlen(title)), title);
        xcb_map_window(c_, id);
        sync();
        return id;
    }
    void paint(xcb_window_t id, int w, int h) {
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, id, 0, nullptr);
        std::vector<std::uint32_t> pixels(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[std::size_t(y) * w + x] = std::uint32_t((x * 7) & 0xFF) << 16 |
                                                 std::uint32_t((y * 5) & 0xFF) << 8 | std::uint32_t((x + y) & 0xFF);
        // In bands of rows: a request has its size bound.
        for (int y = 0; y < h; y += 32) {
            const int rows = std::min(32, h - y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, gc, std::uint16_t(w), std::uint16_t(rows), 0,
                          std::int16_t(y), 0, root_->root_depth, std::uint32_t(w * rows * 4),
                          reinterpret_cast<const std::uint8_t*>(pixels.data() + std::size_t(y) * w));
        }
        xcb_free_gc(c_, gc);
        sync();
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // What xwd takes of the window titled `title`; nothing when it fails.
    std::optional<Picture> xwdOf(const std::string& title) {
        lumora::test::TempDir dumps;
        const std::string file = (dumps.path() / "window.xwd").string();
        if (!lumora::test::runAndWait({*xwd_, "-silent", "-display", screen_->display(), "-name", title, "-out", file}))
            return std::nullopt;
        std::string why;
        auto p = lumora::test::readWindowDump(file, why);
        EXPECT_TRUE(p) << why;
        return p;
    }

    std::optional<std::string> xvfb_ = lumora::test::findProgram("Xvfb"), xwd_ = lumora::test::findProgram("xwd");
    std::optional<lumora::test::VirtualScreen> screen_;
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* root_ = nullptr;
};

TEST_F(WindowGrabXTest, TakesThePictureXwdTakes) {
    struct Row {
        const char* what;
        int x, y, w, h, border;
        bool framed;  // a child of an untitled window, as a window manager's frame holds one
    };
    const Row rows[] = {
        {"at the screen's corner", 0, 0, 200, 150, 0, false},
        {"with a border", 40, 30, 120, 90, 4, false},
        {"past the top and left edges", -25, -12, 200, 150, 3, false},
        {"past the bottom and right edges", 250, 190, 160, 120, 2, false},
        {"as large as the screen", 0, 0, kScreenWidth, kScreenHeight, 0, false},
        {"inside an untitled frame", 15, 20, 180, 100, 1, true},
    };
    WindowGrab grab(screen_->display());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Another window of another title lies beneath: it is not the one taken.
        const xcb_window_t other = window(root_->root, 5, 5, 60, 60, 0, "Other");
        const xcb_window_t frame = row.framed ? window(root_->root, 30, 25, 260, 180, 0, nullptr) : root_->root;
        const xcb_window_t shown = window(frame, row.x, row.y, row.w, row.h, row.border, "Shown");
        paint(shown, row.w, row.h);
        const auto expected = xwdOf("Shown");
        ASSERT_TRUE(expected) << "xwd took no picture";
        Picture taken;
        std::string why;
        ASSERT_TRUE(grab.grab("Shown", taken, why)) << why;
        EXPECT_EQ(taken.width, expected->width);
        EXPECT_EQ(taken.height, expected->height);
        EXPECT_TRUE(taken.rgb == expected->rgb) << "the pixels differ from xwd's";
        xcb_destroy_window(c_, shown);
        if (row.framed) xcb_destroy_window(c_, frame);
        xcb_destroy_window(c_, other);
        sync();
    }
}

TEST_F(WindowGrabXTest, AWindowNotShownGivesNoPicture) {
    WindowGrab grab(screen_->display());
    Picture taken;
    std::string why;
    EXPECT_FALSE(grab.grab("Shown", taken, why)) << "a picture of no window";
    const xcb_window_t shown = window(root_->root, 10, 10, 100, 80, 0, "Shown");
    paint(shown, 100, 80);
    ASSERT_TRUE(grab.grab("Shown", taken, why)) << why;
    xcb_unmap_window(c_, shown);
    sync();
    EXPECT_FALSE(xwdOf("Shown")) << "xwd took an unmapped window";
    EXPECT_FALSE(grab.grab("Shown", taken, why)) << "a picture of an unmapped window";
}

TEST_F(WindowGrabXTest, AServerThatStopsAnsweringEndsTheGrabInItsBound) {
    const xcb_window_t shown = window(root_->root, 0, 0, 100, 80, 0, "Shown");
    paint(shown, 100, 80);
    WindowGrab grab(screen_->display());
    Picture taken;
    std::string why;
    ASSERT_TRUE(grab.grab("Shown", taken, why)) << why;
    ASSERT_EQ(kill(screen_->pid(), SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    const bool got = grab.grab("Shown", taken, why, 1);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(kill(screen_->pid(), SIGCONT), 0);
    EXPECT_FALSE(got) << "a picture from a stopped server";
    EXPECT_NE(why.find("no answer"), std::string::npos) << why;
    EXPECT_LT(took, std::chrono::seconds(10)) << "the grab waited past its bound";
    // The server answering again, the next grab has a connection of its own again.
    EXPECT_TRUE(grab.grab("Shown", taken, why)) << why;
    EXPECT_EQ(taken.width, 100);
}

}  // namespace
