#include "support/WindowGrab.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace lumora::test {

struct WindowGrab::Connection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    std::chrono::steady_clock::time_point deadline;
    bool late = false;
    // Memory shared with the server, of the screen's size, that pictures come through: sent
    // over the socket, each one was copied twice more and landed in fresh pages of its own.
    xcb_shm_seg_t segment = 0;
    void* shared = nullptr;
    bool sharedTried = false;

    ~Connection() {
        if (c) xcb_disconnect(c);
        if (shared) shmdt(shared);
    }

    // The reply to `sequence`, waited for until the deadline: a server that stopped answering
    // ends the grab instead of the test's whole time.
    template <typename Reply>
    std::unique_ptr<Reply, void (*)(void*)> wait(unsigned sequence) {
        std::unique_ptr<Reply, void (*)(void*)> none(nullptr, std::free);
        xcb_flush(c);
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
                std::free(error);
                return {static_cast<Reply*>(reply), std::free};
            }
            if (xcb_connection_has_error(c)) return none;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                late = true;
                return none;
            }
            pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&ready, 1, int(std::min<long long>(left.count(), 1000)));
        }
    }

    std::optional<std::string> nameOf(xcb_window_t window) {
        auto reply = wait<xcb_get_property_reply_t>(
            xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024).sequence);
        if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8) return std::nullopt;
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           std::size_t(xcb_get_property_value_length(reply.get())));
    }

    // The shared memory, made at the first grab; false where the server has none (the
    // pictures then come over the socket).
    bool share() {
        if (sharedTried) return segment != 0;
        sharedTried = true;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
        if (!extension || !extension->present) return false;
        const std::size_t bytes = std::size_t(screen->width_in_pixels) * screen->height_in_pixels * 4;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* memory = shmat(id, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        const xcb_shm_seg_t made = xcb_generate_id(c);
        const xcb_void_cookie_t attached = xcb_shm_attach_checked(c, made, std::uint32_t(id), 0);
        // A reply to a later request, waited for within the deadline, tells that the server
        // has taken the attach; only then may the segment be marked for removal.
        const bool answered = wait<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c).sequence) != nullptr;
        shmctl(id, IPC_RMID, nullptr);
        xcb_generic_error_t* error = answered ? xcb_request_check(c, attached) : nullptr;
        if (!answered || error) {
            std::free(error);
            shmdt(memory);
            return false;
        }
        segment = made;
        shared = memory;
        return true;
    }

    // The first window titled `name` from `top` down, each window before its children and
    // the children from the bottom of their stack up, as xwd looks.
    std::optional<xcb_window_t> find(xcb_window_t top, const std::string& name) {
        if (late) return std::nullopt;
        if (nameOf(top) == name) return top;
        auto tree = wait<xcb_query_tree_reply_t>(xcb_query_tree(c, top).sequence);
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree.get()));
        tree.reset();
        for (xcb_window_t child : list)
            if (auto found = find(child, name)) return found;
        return std::nullopt;
    }
};

WindowGrab::WindowGrab(std::string display) : display_(std::move(display)) {}
WindowGrab::~WindowGrab() = default;

bool WindowGrab::grab(const std::string& name, Picture& into, std::string& why, int seconds) {
    if (connection_ && xcb_connection_has_error(connection_->c)) connection_.reset();
    if (!connection_) {
        auto made = std::make_unique<Connection>();
        int number = 0;
        made->c = xcb_connect(display_.c_str(), &number);
        if (xcb_connection_has_error(made->c)) return why = "cannot open the display " + display_, false;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(made->c));
        for (int i = 0; i < number && screens.rem; ++i) xcb_screen_next(&screens);
        if (!screens.rem) return why = "the display has no screen " + std::to_string(number), false;
        made->screen = screens.data;
        connection_ = std::move(made);
    }
    Connection& x = *connection_;
    x.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    x.late = false;
    auto fail = [&](const std::string& what) {
        if (x.late) {
            why = "the X server gave no answer in " + std::to_string(seconds) + " s";
            connection_.reset();
        } else {
            why = what;
        }
        return false;
    };
    const xcb_window_t root = x.screen->root;
    const auto window = x.find(root, name);
    if (!window) return fail("no window named " + name);
    auto geometry = x.wait<xcb_get_geometry_reply_t>(xcb_get_geometry(x.c, *window).sequence);
    auto place =
        x.wait<xcb_translate_coordinates_reply_t>(xcb_translate_coordinates(x.c, *window, root, 0, 0).sequence);
    if (!geometry || !place) return fail("the window went");
    // Its border too, and only what lies on the screen.
    const int border = geometry->border_width;
    int left = place->dst_x - border, top = place->dst_y - border;
    int width = geometry->width + 2 * border, height = geometry->height + 2 * border;
    if (left < 0) width += left, left = 0;
    if (top < 0) height += top, top = 0;
    width = std::min(width, int(x.screen->width_in_pixels) - left);
    height = std::min(height, int(x.screen->height_in_pixels) - top);
    if (width <= 0 || height <= 0) return fail("the window lies off the screen");
    const std::int16_t fromX = std::int16_t(left - place->dst_x), fromY = std::int16_t(top - place->dst_y);
    std::uint8_t depth = 0;
    xcb_visualid_t visualId = 0;
    const void* pixels = nullptr;
    std::size_t length = 0;
    std::unique_ptr<xcb_get_image_reply_t, void (*)(void*)> image(nullptr, std::free);
    // An unmapped window answers with an error, as xwd's fails.
    if (x.share()) {
        auto shared = x.wait<xcb_shm_get_image_reply_t>(xcb_shm_get_image(x.c, *window, fromX, fromY,
                                                                          std::uint16_t(width), std::uint16_t(height),
                                                                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, x.segment, 0)
                                                            .sequence);
        if (!shared) return fail("the window is not shown");
        depth = shared->depth;
        visualId = shared->visual;
        pixels = x.shared;
        length = shared->size;
    } else {
        image = x.wait<xcb_get_image_reply_t>(xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, *window, fromX, fromY,
                                                            std::uint16_t(width), std::uint16_t(height), ~0u)
                                                  .sequence);
        if (!image) return fail("the window is not shown");
        depth = image->depth;
        visualId = image->visual;
        pixels = xcb_get_image_data(image.get());
        length = std::size_t(xcb_get_image_data_length(image.get()));
    }
    const xcb_setup_t* setup = xcb_get_setup(x.c);
    int bitsPerPixel = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) bitsPerPixel = f.data->bits_per_pixel;
    const xcb_visualtype_t* visual = nullptr;
    for (auto d = xcb_screen_allowed_depths_iterator(x.screen); d.rem && !visual; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == visualId) visual = v.data;
    const std::uint32_t one = 1;
    const bool littleEndian = reinterpret_cast<const unsigned char&>(one) == 1;
    // The layout of the servers the tests start: 32 bits a pixel, red, green and blue from
    // the top byte down, least significant byte first.
    if (bitsPerPixel != 32 || !visual || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || !littleEndian)
        return fail("the screen's pixels are not 32-bit RGB");
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (length < count * 4) return fail("short image");
    into.width = width;
    into.height = height;
    // A picture of another size copied in without being cleared first: a wait's first
    // capture is one, and clearing it was a twenty-fifth of a screen test's CPU.
    const auto* from = static_cast<const std::uint32_t*>(pixels);
    if (into.rgb.size() == count)
        std::memcpy(into.rgb.data(), from, count * 4);
    else
        into.rgb.assign(from, from + count);
    // Through a plain pointer: the vector's iterators stayed calls to the tests' unoptimised
    // copies of them, an eighth of a screen test's own CPU.
    for (std::uint32_t *q = into.rgb.data(), *end = q + count; q != end; ++q) *q &= 0xFFFFFF;
    return true;
}

}  // namespace lumora::test
