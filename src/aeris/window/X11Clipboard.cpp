/*
 * Keeps the CLIPBOARD selection on a connection of its own, serving this process's data and
 * fetching other programs'. Setting or offering data stores it and claims the selection; pump()
 * then passes each request to handle(), which writes the answer into the requestor's property,
 * whole or in increments. Reading goes through convert(), which asks the owner and waits, giving
 * unrelated events to handle() meanwhile so that other programs are still served. The flag owned_
 * decides the direction: while it is set nothing is fetched, and losing the selection clears both
 * it and the stored data.
 */
#include "aeris/window/X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>

#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/image/ImageDecoder.h"
#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/File.h"
#include "aeris/window/NativeScreenX11.h"

namespace aeris {

struct X11Clipboard::Native {
    Display* display = nullptr;
    ::Window window = 0;
    // Atoms are numbers that hold for one X server, so connect() looks them up for its connection.
    // `property` is the place on our own window where answers to convert() arrive.
    Atom clipboard, targets, utf8, text, plain, png, uriList, html, incr, atom, property;
    size_t maxBytes = 0;

    // connect() may give up before there is a display, so both handles are tested. The window goes
    // first because destroying it needs the open connection.
    ~Native() {
        if (window) XDestroyWindow(display, window);
        if (display) XCloseDisplay(display);
    }
};

namespace {

constexpr int kClipboardWaitMs = 1000;
// An answer in increments whose requestor has not asked for the next piece for this long
// is given up.
constexpr int64_t kIncrementIdleMs = 5000;
// The size of each piece of an answer in increments (at most one X request).
constexpr size_t kIncrementPieceBytes = size_t(1) << 20;
// More than any picture a bitmap may hold needs, PNG or not: a larger answer is refused
// instead of being gathered.
constexpr size_t kClipboardMaxBytes = size_t(128) << 20;

// cairo hands the PNG over in chunks; each is added to the string behind `closure`.
cairo_status_t appendPngBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Null leaves the format out of the offer: the value holds no BitmapData, or cairo could not
// encode it. Bytes written before a failure are dropped.
std::shared_ptr<const std::string> pngOf(const Value& v) {
    auto bitmap = v.asObject<BitmapData>();
    if (!bitmap) return nullptr;
    auto out = std::make_shared<std::string>();
    if (cairo_surface_write_to_png_stream(bitmap->surface(), appendPngBytes, out.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return out;
}

// Items that are not File objects are passed over. Each line ends in CRLF, as the text/uri-list
// format requires.
std::shared_ptr<const std::string> uriListOf(const Value& v) {
    if (!v.isArray()) return nullptr;
    auto out = std::make_shared<std::string>();
    for (const Value& item : v.items())
        if (auto f = item.asObject<File>()) {
            *out += f->url();
            *out += "\r\n";
        }
    return out;
}

// The steady clock does not follow changes of the system time, so idle times of increments stay
// right when the clock is set.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Requests about windows that went away meanwhile fail; they must not end the process.
class IgnoredXErrors {
public:
    // The Xlib error handler is process-wide and failed_ is static, so two guards must not
    // overlap: the inner one would reset what the outer one has recorded.
    explicit IgnoredXErrors(Display* display) : display_(display), previous_(XSetErrorHandler(&ignore)) {
        failed_ = false;
    }
    // Does not wait for outstanding answers. An error that arrives later goes to the previous
    // handler, so failed() has to be called before the guard ends.
    ~IgnoredXErrors() { XSetErrorHandler(previous_); }
    // Waits for the requests' answers; true when any failed.
    bool failed() {
        XSync(display_, False);
        return failed_;
    }

private:
    static int ignore(Display*, XErrorEvent*) {
        failed_ = true;
        return 0;
    }
    Display* display_;
    XErrorHandler previous_;
    static inline bool failed_ = false;
};

// The entries of a URI list, without its comments and blank lines.
std::vector<std::string> uriEntriesOf(const std::string& list) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        // The last line may come without a line break. "#x\r\nA\r\n\r\nB" gives the entries "A"
        // and "B".
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') entries.push_back(std::move(line));
    }
    return entries;
}

Value filesOf(const std::string& list) {
    Value files = Value::array();
    for (const std::string& entry : uriEntriesOf(list)) {
        // Anything but local files has no File to stand for it.
        if (entry.rfind("file://", 0) != 0) continue;
        // An entry that File rejects with an Error is left out; the others still count.
        try {
            files.push(std::make_shared<File>(entry));
        } catch (const Error&) {}
    }
    // Null instead of an empty array, so a list without local files looks to the caller like no
    // list at all.
    return files.items().empty() ? Value(nullptr) : files;
}

// The first entry of a URI list, of any scheme.
Value firstUriOf(const std::string& list) {
    auto entries = uriEntriesOf(list);
    return entries.empty() ? Value(nullptr) : Value(entries.front());
}

}  // namespace

std::shared_ptr<X11Clipboard> X11Clipboard::connect(const char* displayName) {
    auto n = std::make_unique<Native>();
    n->display = XOpenDisplay(displayName);
    if (!n->display) return nullptr;
    noteDisplayLoss(n->display);
    n->window = XCreateSimpleWindow(n->display, DefaultRootWindow(n->display), 0, 0, 1, 1, 0, 0, 0);
    // convert() learns of each piece of an incremental answer by a PropertyNotify on this window;
    // without this mask it would wait until its deadline.
    XSelectInput(n->display, n->window, PropertyChangeMask);
    auto intern = [&](const char* name) { return XInternAtom(n->display, name, False); };
    n->clipboard = intern("CLIPBOARD");
    n->targets = intern("TARGETS");
    n->utf8 = intern("UTF8_STRING");
    n->text = XA_STRING;
    n->plain = intern("text/plain;charset=utf-8");
    n->png = intern("image/png");
    n->uriList = intern("text/uri-list");
    n->html = intern("text/html");
    n->incr = intern("INCR");
    n->atom = XA_ATOM;
    n->property = intern("LUMORA_CLIPBOARD");
    long words = XExtendedMaxRequestSize(n->display);
    // Zero means that the server lacks the extension for big requests; the ordinary limit then
    // holds.
    if (words == 0) words = XMaxRequestSize(n->display);
    // The limit counts four-byte units, and 100 bytes are kept back for the request's own fields.
    // A limit of 65535 units gives 65535 * 4 - 100 = 262040 bytes of data.
    n->maxBytes = static_cast<size_t>(words) * 4 - 100;
    return std::make_shared<X11Clipboard>(std::move(n));
}

X11Clipboard::X11Clipboard(std::unique_ptr<Native> native) : native_(std::move(native)) {}

X11Clipboard::~X11Clipboard() = default;

// Plain text is not among these: it goes through text() and setText().
bool X11Clipboard::carries(const std::string& format) const {
    return format == ClipboardFormats::BITMAP_FORMAT || format == ClipboardFormats::FILE_LIST_FORMAT ||
           format == ClipboardFormats::HTML_FORMAT || format == ClipboardFormats::URL_FORMAT;
}

void X11Clipboard::takeOwnership() {
    XSetSelectionOwner(native_->display, native_->clipboard, native_->window, CurrentTime);
    // Claiming the selection returns no result, so the server is asked who owns it now. That round
    // trip also makes sure the claim has been processed.
    owned_ = XGetSelectionOwner(native_->display, native_->clipboard) == native_->window;
    XFlush(native_->display);
}

std::optional<std::string> X11Clipboard::text() {
    pump();
    if (owned_) return text_;
    // Some owners hand any data out as text when asked; their list of targets tells.
    auto targets = foreignTargets();
    // An owner that lists no targets is still asked for text, while a list without text targets
    // rules it out.
    auto offers = [&](Atom a) { return !targets || std::find(targets->begin(), targets->end(), a) != targets->end(); };
    if (offers(native_->utf8))
        if (auto t = convert("UTF8_STRING")) return t;
    if (offers(native_->text)) return convert("STRING");
    return std::nullopt;
}

// Replaces the text only: a picture, URI list or HTML offered before stays on offer beside it.
void X11Clipboard::setText(const std::string& text) {
    pump();
    text_ = text;
    takeOwnership();
}

void X11Clipboard::clear() {
    pump();
    text_.reset();
    png_.reset();
    uriList_.reset();
    html_.reset();
    // Another program's selection is left as it is; only our own is given up.
    if (owned_) {
        XSetSelectionOwner(native_->display, native_->clipboard, None, CurrentTime);
        XFlush(native_->display);
        owned_ = false;
    }
}

// The counterpart of setText(): replaces the picture, URI list and HTML and leaves the text.
// Values of the wrong type leave their format unoffered, and of two entries with one format the
// later wins.
void X11Clipboard::offer(const std::vector<std::pair<std::string, Value>>& data) {
    pump();
    png_.reset();
    uriList_.reset();
    html_.reset();
    std::optional<std::string> url;
    for (const auto& [format, value] : data) {
        if (format == ClipboardFormats::BITMAP_FORMAT) png_ = pngOf(value);
        if (format == ClipboardFormats::FILE_LIST_FORMAT) uriList_ = uriListOf(value);
        if (format == ClipboardFormats::HTML_FORMAT && value.isString())
            html_ = std::make_shared<const std::string>(value.asString());
        if (format == ClipboardFormats::URL_FORMAT && value.isString()) url = value.asString();
    }
    // A URL travels as a one-line URI list; files copied with it take the list. Line breaks
    // would make it several entries.
    if (url && !uriList_ && url->find_first_of("\r\n") == std::string::npos)
        uriList_ = std::make_shared<const std::string>(*url + "\r\n");
    takeOwnership();
}

Value X11Clipboard::foreign(const std::string& format) {
    pump();
    if (owned_) return Value(nullptr);
    if (format == ClipboardFormats::BITMAP_FORMAT) {
        // The targets are not asked for first: bytes that are no picture make the decoder throw an
        // Error, which becomes null below.
        auto bytes = convert("image/png");
        if (!bytes) return Value(nullptr);
        try {
            auto span =
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
            return Value(std::static_pointer_cast<Object>(ImageDecoder::decode(span)));
        } catch (const Error&) {
            return Value(nullptr);
        }
    }
    if (format == ClipboardFormats::FILE_LIST_FORMAT) {
        auto list = convert("text/uri-list");
        return list ? filesOf(*list) : Value(nullptr);
    }
    // Some owners hand their one piece of data out under any name: only a listed target
    // is taken for what it says.
    if (!foreignHas(format)) return Value(nullptr);
    if (format == ClipboardFormats::URL_FORMAT) {
        auto list = convert("text/uri-list");
        return list ? firstUriOf(*list) : Value(nullptr);
    }
    if (format == ClipboardFormats::HTML_FORMAT) {
        auto html = convert("text/html");
        return html ? Value(*html) : Value(nullptr);
    }
    return Value(nullptr);
}

int X11Clipboard::connectionFd() const { return ConnectionNumber(native_->display); }

std::optional<std::vector<unsigned long>> X11Clipboard::foreignTargets() {
    auto list = convert("TARGETS");
    if (!list) return std::nullopt;
    // 32-bit properties arrive as longs.
    std::vector<unsigned long> atoms(list->size() / sizeof(long));
    // The answer is a byte string, so the atoms are copied out instead of being read in place; a
    // remainder shorter than one long was already cut off by the division.
    std::memcpy(atoms.data(), list->data(), atoms.size() * sizeof(long));
    return atoms;
}

bool X11Clipboard::foreignHas(const std::string& format) {
    pump();
    if (owned_ || !carries(format)) return false;
    auto targets = foreignTargets();
    // FILE_LIST and URL share one target, so an owner of a URI list is reported as having both,
    // whatever its entries are. Unlike in text(), an owner that lists no targets has nothing here.
    const Atom wanted = format == ClipboardFormats::BITMAP_FORMAT ? native_->png
                        : format == ClipboardFormats::HTML_FORMAT ? native_->html
                                                                  : native_->uriList;
    return targets && std::find(targets->begin(), targets->end(), wanted) != targets->end();
}

void X11Clipboard::pump() {
    while (XPending(native_->display) > 0) {
        XEvent e;
        XNextEvent(native_->display, &e);
        handle(&e);
    }
    // Comes after the events, so that a request for the next piece already waiting in the queue
    // renews its transfer before the idle time is judged.
    dropStaleIncrements();
}

bool X11Clipboard::startIncrement(unsigned long requestor, unsigned long property, unsigned long type,
                                  std::shared_ptr<const std::string> bytes) {
    Native& n = *native_;
    // A requestor that asks again with the same property starts over. With two entries for one
    // pair, continueIncrement() could go on with the old data.
    std::erase_if(increments_, [&](const Increment& i) { return i.requestor == requestor && i.property == property; });
    IgnoredXErrors errors(n.display);
    // The requestor's deletions of the property ask for the pieces.
    XSelectInput(n.display, requestor, PropertyChangeMask);
    // The announcement carries a lower bound of the size.
    const long size = static_cast<long>(std::min<size_t>(bytes->size(), 0x7FFFFFFF));
    // Only the announcement is written here, with type INCR in place of the data's own. The first
    // piece follows when the requestor deletes it, and the mask was selected before so that this
    // deletion cannot be missed.
    XChangeProperty(n.display, requestor, property, n.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    if (errors.failed()) return false;
    // The entry shares the bytes, so a transfer under way finishes with the data it began with
    // even after the clipboard has changed.
    increments_.push_back({requestor, property, type, std::move(bytes), 0, false, steadyMs()});
    return true;
}

void X11Clipboard::continueIncrement(unsigned long requestor, unsigned long property) {
    Native& n = *native_;
    auto it = std::find_if(increments_.begin(), increments_.end(),
                           [&](const Increment& i) { return i.requestor == requestor && i.property == property; });
    // Deletions that belong to no transfer end here, such as a requestor clearing up after an
    // answer that was sent whole.
    if (it == increments_.end()) return;
    // With 2500000 bytes and a request limit above 1 MiB, four deletions bring 1048576, 1048576,
    // 402848 and 0 bytes. The last piece has to be empty even when the data divides evenly, as
    // only that tells the requestor to stop.
    const size_t piece = std::min({kIncrementPieceBytes, n.maxBytes, it->bytes->size() - it->sent});
    bool gone = false;
    {
        IgnoredXErrors errors(n.display);
        XChangeProperty(n.display, requestor, property, it->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->bytes->data() + it->sent), static_cast<int>(piece));
        gone = errors.failed();
    }
    it->sent += piece;
    it->lastMs = steadyMs();
    // The empty piece ends the transfer.
    if (piece == 0 || gone) {
        increments_.erase(it);
        // One window may have several transfers running through different properties; its
        // deletions are still needed until the last of them ends.
        const bool more = std::any_of(increments_.begin(), increments_.end(),
                                      [&](const Increment& i) { return i.requestor == requestor; });
        if (!more && !gone) {
            IgnoredXErrors errors(n.display);
            XSelectInput(n.display, requestor, NoEventMask);
            // Called for its wait, not its result: the requestor may already have closed its
            // window, and that error has to arrive while the guard still catches it.
            errors.failed();
        }
    }
    XFlush(n.display);
}

void X11Clipboard::dropStaleIncrements() {
    const int64_t now = steadyMs();
    // An entry idle for exactly 5000 ms stays, one idle for 5001 ms goes. A later deletion by that
    // requestor then finds no entry and is ignored.
    std::erase_if(increments_, [&](const Increment& i) { return now - i.lastMs > kIncrementIdleMs; });
}

void X11Clipboard::handle(const void* raw) {
    const XEvent& e = *static_cast<const XEvent*>(raw);
    Native& n = *native_;
    if (e.type == PropertyNotify) {
        // Deletions on our own window are convert()'s clearing up; those on other windows ask for
        // a next piece.
        if (e.xproperty.state == PropertyDelete && e.xproperty.window != n.window)
            continueIncrement(e.xproperty.window, e.xproperty.atom);
        return;
    }
    if (e.type == SelectionClear && e.xselectionclear.selection == n.clipboard) {
        // Another claim has replaced ours, so the stored data no longer stands for the clipboard.
        // Increments under way hold their own share of the bytes and go on.
        owned_ = false;
        text_.reset();
        png_.reset();
        uriList_.reset();
        html_.reset();
        // Lets callers of generation() notice the loss by comparing numbers.
        ++generation_;
        return;
    }
    if (e.type != SelectionRequest) return;
    const XSelectionRequestEvent& r = e.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = r.display;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    // Old clients name no property: the target then stands for it.
    Atom property = r.property == None ? r.target : r.property;
    // None tells the requestor that it was refused. It stays so for an unknown target, for a
    // format not held, or when an increment cannot start; only a written property replaces it.
    reply.property = None;
    if (owned_ && r.selection == n.clipboard) {
        auto put = [&](Atom type, const std::shared_ptr<const std::string>& bytes) {
            // Compared with the smaller of the two limits: at 262040 bytes for each request, an
            // answer of 300000 bytes already goes in increments although it is below 1 MiB.
            if (bytes->size() > std::min(kIncrementPieceBytes, n.maxBytes)) {
                if (startIncrement(r.requestor, property, type, bytes)) reply.property = property;
                return;
            }
            XChangeProperty(n.display, r.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<int>(bytes->size()));
            reply.property = property;
        };
        // The list follows what is held at this moment. Text together with a picture gives five
        // atoms: TARGETS, three names for the text, and image/png.
        if (r.target == n.targets) {
            std::vector<Atom> offered = {n.targets};
            if (text_) offered.insert(offered.end(), {n.utf8, n.text, n.plain});
            if (png_) offered.push_back(n.png);
            if (uriList_) offered.push_back(n.uriList);
            if (html_) offered.push_back(n.html);
            XChangeProperty(n.display, r.requestor, property, n.atom, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
            reply.property = property;
        } else if (text_ && (r.target == n.utf8 || r.target == n.plain)) {
            // A copy, because text_ may be replaced while a long text is still being sent in
            // increments.
            put(r.target, std::make_shared<const std::string>(*text_));
        } else if (text_ && r.target == n.text) {
            put(n.text, std::make_shared<const std::string>(*text_));
        } else if (png_ && r.target == n.png) {
            put(n.png, png_);
        } else if (uriList_ && r.target == n.uriList) {
            put(n.uriList, uriList_);
        } else if (html_ && r.target == n.html) {
            put(n.html, html_);
        }
    }
    // Sent for refusals too, or the requestor would wait for nothing. It has to follow the writing
    // of the property, which the requestor reads as soon as this arrives.
    XSendEvent(n.display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(n.display);
}

std::optional<std::string> X11Clipboard::convert(const char* targetName) {
    Native& n = *native_;
    // Without an owner there is nothing to wait for.
    if (XGetSelectionOwner(n.display, n.clipboard) == None) return std::nullopt;
    Atom target = XInternAtom(n.display, targetName, False);
    // Clears what an earlier, abandoned request may have left, so that it is not read as this
    // answer.
    XDeleteProperty(n.display, n.window, n.property);
    XConvertSelection(n.display, n.clipboard, target, n.property, n.window, CurrentTime);
    XFlush(n.display);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardWaitMs);
    // The next event for our window, handling everything else meanwhile; false at the deadline.
    auto next = [&](XEvent& out, auto wanted) {
        for (;;) {
            // Xlib may already hold events it has read from the socket, so its queue is emptied
            // before poll() is allowed to sleep.
            while (XPending(n.display) > 0) {
                XNextEvent(n.display, &out);
                if (wanted(out)) return true;
                handle(&out);
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Looked at on every round: unrelated events wake poll() early but do not lengthen the
            // wait. `deadline` is captured by reference, so moving it for each piece takes effect
            // here.
            if (left.count() <= 0) return false;
            pollfd p{ConnectionNumber(n.display), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
        }
    };
    auto readProperty = [&](Atom& type) -> std::optional<std::string> {
        std::string out;
        long offset = 0;
        for (;;) {
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // Reads at most 1 << 20 units of four bytes, 4 MiB, at a time. A full round of 8-bit
            // data has a count of 4194304 and moves the offset by 4194304 * 8 / 32 = 1048576
            // units.
            if (XGetWindowProperty(n.display, n.window, n.property, offset, 1 << 20, False, AnyPropertyType, &type,
                                   &format, &count, &after, &data) != Success)
                return std::nullopt;
            if (data) {
                // Xlib stores each 32-bit item in a long, which has eight bytes on 64-bit Linux,
                // so the bytes in memory differ from those on the wire.
                size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
                out.append(reinterpret_cast<const char*>(data), count * unit);
                XFree(data);
            }
            if (out.size() > kClipboardMaxBytes) return std::nullopt;
            if (after == 0 || count == 0) break;
            // Offsets count 32-bit units.
            offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
        }
        return out;
    };

    XEvent e;
    bool got = next(e, [&](const XEvent& ev) {
        return ev.type == SelectionNotify && ev.xselection.requestor == n.window &&
               ev.xselection.selection == n.clipboard;
    });
    // No answer in time, or a refusal by the owner.
    if (!got || e.xselection.property == None) return std::nullopt;
    Atom type = None;
    auto first = readProperty(type);
    // Deleting also has a meaning for the owner: after an INCR announcement it asks for the first
    // piece, so it has to come after the reading.
    XDeleteProperty(n.display, n.window, n.property);
    XFlush(n.display);
    if (!first) return std::nullopt;
    if (type != n.incr) return first;

    // In increments: each new value of the property is the next piece; an empty one ends.
    std::string all;
    for (;;) {
        bool piece = next(e, [&](const XEvent& ev) {
            return ev.type == PropertyNotify && ev.xproperty.window == n.window && ev.xproperty.atom == n.property &&
                   ev.xproperty.state == PropertyNewValue;
        });
        if (!piece) return std::nullopt;
        // Each piece has its own second: a large answer may take longer as a whole.
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardWaitMs);
        // Read before the deletion below, which lets the owner write the next piece over this one.
        auto part = readProperty(type);
        XDeleteProperty(n.display, n.window, n.property);
        XFlush(n.display);
        if (!part) return std::nullopt;
        if (part->empty()) return all;
        all += *part;
        // readProperty() bounds a single piece; this bounds their sum, so many small pieces cannot
        // grow past the limit either.
        if (all.size() > kClipboardMaxBytes) return std::nullopt;
    }
}

}  // namespace aeris
