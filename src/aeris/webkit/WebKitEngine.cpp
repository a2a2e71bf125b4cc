#include "aeris/webkit/WebKitEngine.h"

#include <EGL/egl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define LUMORA_ENGINE_LEAK_CHECK_OFF 1
#endif
#endif

#include "LumoraWebEngineBuild.h"
#include "aeris/window/StageOverlay.h"
#include "aeris/window/StageWebView.h"
#include "aeris/window/WebEngineModule.h"

namespace aeris {

namespace {

class WebKitEngine;

// GTK and the engine's context, once for the process.
struct Engines {
    bool tried = false;
    bool ready = false;
    WebKitWebContext* context = nullptr;
    std::set<WebKitEngine*> live;
    std::uint64_t made = 0;
    std::uint64_t pump = 0;
    std::weak_ptr<void> pumpLoop;
    const WebEngineHost* host = nullptr;
};

Engines& engines() {
    static Engines e;
    return e;
}

const WebEngineHost& engineHost() { return *engines().host; }

// The engine drops the thread's current GL context (its own drawing makes and lets go of
// one), and the window's renderer takes its context to be current: each call into the
// engine leaves the thread's context as it found it.
// What the engine allocates for the process's life (its main thread, its type system,
// the context) is not the program's leak.
struct EngineAllocations {
#ifdef LUMORA_ENGINE_LEAK_CHECK_OFF
    EngineAllocations() { __lsan_disable(); }
    ~EngineAllocations() { __lsan_enable(); }
#else
    // A scope all the same (not an unused variable) where there is no leak checker.
    EngineAllocations() {}
    ~EngineAllocations() {}
#endif
};

class KeepGLContext {
public:
    KeepGLContext()
        : display_(eglGetCurrentDisplay()),
          draw_(eglGetCurrentSurface(EGL_DRAW)),
          read_(eglGetCurrentSurface(EGL_READ)),
          context_(eglGetCurrentContext()) {}
    ~KeepGLContext() {
        if (display_ != EGL_NO_DISPLAY && eglGetCurrentContext() != context_)
            eglMakeCurrent(display_, draw_, read_, context_);
    }
    KeepGLContext(const KeepGLContext&) = delete;
    KeepGLContext& operator=(const KeepGLContext&) = delete;

private:
    EGLDisplay display_;
    EGLSurface draw_, read_;
    EGLContext context_;
};

void refuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer);

bool startGtk() {
    Engines& e = engines();
    if (e.tried) return e.ready;
    e.tried = true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    // The web processes' sandbox refuses to start as root.
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
    gdk_set_allowed_backends("x11");
    KeepGLContext keep;
    EngineAllocations once;
    // The C library's locale stays the program's (the window's title is set by it).
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return false;
    // A page that grows without end (a document of tens of megabytes takes gigabytes) ends
    // its web process, which is then said, rather than the machine's memory. The web
    // processes take the bound from their context as it is made (the data manager's is the
    // network process's alone).
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, StageWebView::MAX_PAGE_MEGABYTES_IN_MEMORY);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    // Looked at each second (the engine's own 30 s let a page fill gigabytes beyond the bound).
    webkit_memory_pressure_settings_set_poll_interval(memory, 1.0);
    webkit_website_data_manager_set_memory_pressure_settings(memory);
    // Nothing a page stores (cookies, its own storage, the cache) is written to disk.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    e.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    e.ready = e.context != nullptr;
    if (e.ready) g_signal_connect(e.context, "download-started", G_CALLBACK(&refuseDownload), nullptr);
    return e.ready;
}

void schedulePump();

bool isMailAddress(const std::string& url) { return g_ascii_strncasecmp(url.c_str(), "mailto:", 7) == 0; }

std::string schemeOf(const std::string& url) {
    const char* scheme = g_uri_peek_scheme(url.c_str());  // interned, lower case
    return std::string(scheme ? scheme : "") + ":";
}

// The kinds of address a view shows; another (a phone number, another program's) goes
// nowhere inside it.
bool isShown(const std::string& url) {
    const std::string scheme = schemeOf(url);
    for (const char* shown : {"http:", "https:", "about:", "data:", "blob:"})
        if (scheme == shown) return true;
    return false;
}

// Raises no error for a window the other side already let go of (the stage's window
// closing under the view).
struct ErrorTrap {
    ErrorTrap() { gdk_x11_display_error_trap_push(gdk_display_get_default()); }
    ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default()); }
};

std::string hostOf(const std::string& url, int& port) {
    port = -1;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return "";
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    port = g_uri_get_port(uri);
    if (port < 0) port = 443;
    g_uri_unref(uri);
    return host;
}

// Whether the roots NetworkSettings names vouch for the page's certificate at its host.
bool trustedByOwnRoots(GTlsCertificate* certificate, const std::string& host, int port) {
    const std::string roots = engineHost().certificateAuthorityFile();
    if (roots.empty() || host.empty()) return false;
    GTlsDatabase* database = g_tls_file_database_new(roots.c_str(), nullptr);
    if (!database) return false;
    GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port));
    const GTlsCertificateFlags flags =
        g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    g_object_unref(identity);
    g_object_unref(database);
    return flags == 0;
}

// Tries of a load the network ends by itself before it is said as failed.
constexpr int kCancelledRetries = 5;

// The view's own world in each page (the page's script cannot reach it).
constexpr const char* kOwnWorld = "lumora-frames";

class WebKitEngine final : public WebEngine {
public:
    explicit WebKitEngine(Client& client) : client_(client) {
        KeepGLContext keep;
        EngineAllocations engine;
        window_ = gtk_window_new(GTK_WINDOW_POPUP);
        // The stage's window has the screen's own visual; GTK would take one suited to GL,
        // and a window of another visual inside it reads back apart from it.
        GdkScreen* screen = gdk_screen_get_default();
        Display* display = GDK_SCREEN_XDISPLAY(screen);
        const VisualID own = XVisualIDFromVisual(DefaultVisual(display, GDK_SCREEN_XNUMBER(screen)));
        if (GdkVisual* visual = gdk_x11_screen_lookup_visual(screen, own)) gtk_widget_set_visual(window_, visual);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(engines().context));
        WebKitSettings* settings = webkit_web_view_get_settings(view_);
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // A page shows itself and nothing more: no camera, microphone or peer connections,
        // no windows of its own.
        webkit_settings_set_enable_media_stream(settings, FALSE);
        webkit_settings_set_enable_webrtc(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        // Asked by a page for the whole screen, the engine's answer would leave its own state
        // half made: the page is told no before it asks.
        webkit_settings_set_enable_fullscreen(settings, FALSE);
        for (const Answer& answer : answers()) g_signal_connect(view_, answer.signal, answer.handler, this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&WebKitEngine::onLoadChanged), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitEngine::onProcessEnded), this);
        g_signal_connect(view_, "resource-load-started", G_CALLBACK(&WebKitEngine::onResource), this);
        g_signal_connect(view_, "button-press-event", G_CALLBACK(&WebKitEngine::onPress), this);
        g_signal_connect(view_, "notify::has-tooltip", G_CALLBACK(&WebKitEngine::onTooltip), this);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_window_set_default_size(GTK_WINDOW(window_), 1, 1);
        gtk_widget_realize(window_);
        overlay_ = std::make_shared<Overlay>(*this);
        engines().live.insert(this);
        schedulePump();
    }

    ~WebKitEngine() override {
        engines().live.erase(this);
        // What the pages kept in memory goes with the last view.
        if (engines().live.empty())
            webkit_website_data_manager_clear(webkit_web_context_get_website_data_manager(engines().context),
                                              WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
        if (auto stage = stage_.lock()) engineHost().removeOverlay(stage.get(), overlay_.get());
        g_signal_handlers_disconnect_by_data(view_, this);
        KeepGLContext keep;
        ErrorTrap trap;
        webkit_web_view_stop_loading(view_);
        gtk_widget_destroy(window_);
        if (parent_) g_object_unref(parent_);
    }

    void loadURL(const std::string& url) override {
        KeepGLContext keep;
        asked_ = url;
        ++loadsAsked_;
        moving_.clear();
        frameMove_.clear();
        stopped_ = false;
        retries_ = 0;
        webkit_web_view_load_uri(view_, url.c_str());
    }
    void loadString(const std::string& text, const std::string& mimeType) override {
        KeepGLContext keep;
        asked_.clear();
        ++loadsAsked_;
        frameMove_.clear();
        if (mimeType.empty() || mimeType == "text/html") {
            webkit_web_view_load_html(view_, text.c_str(), nullptr);
            return;
        }
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        webkit_web_view_load_bytes(view_, bytes, mimeType.c_str(), "UTF-8", nullptr);
        g_bytes_unref(bytes);
    }
    void stop() override {
        KeepGLContext keep;
        stopped_ = true;
        webkit_web_view_stop_loading(view_);
    }
    void place(const std::shared_ptr<Stage>& stage, const Rectangle& viewPort) override {
        auto before = stage_.lock();
        if (before != stage) {
            if (before) {
                engineHost().removeOverlay(before.get(), overlay_.get());
                engineHost().redrawStage(before.get());
                engineHost().requestRender();
            }
            if (stage) engineHost().addOverlay(stage.get(), overlay_);
        }
        stage_ = stage;
        port_ = viewPort;
        follow();
    }
    std::string location() const override {
        const char* uri = webkit_web_view_get_uri(view_);
        return uri ? uri : "";
    }
    std::string title() const override {
        const char* title = webkit_web_view_get_title(view_);
        return title ? title : "";
    }
    void reload() override {
        ++loadsAsked_;
        frameMove_.clear();
        webkit_web_view_reload(view_);
    }
    void historyBack() override {
        ++loadsAsked_;
        frameMove_.clear();
        webkit_web_view_go_back(view_);
    }
    void historyForward() override {
        ++loadsAsked_;
        frameMove_.clear();
        webkit_web_view_go_forward(view_);
    }
    bool canGoBack() const override { return webkit_web_view_can_go_back(view_); }
    bool canGoForward() const override { return webkit_web_view_can_go_forward(view_); }
    void assignFocus() override { gtk_widget_grab_focus(GTK_WIDGET(view_)); }

    // Lays the page's window inside the stage's window at the view port, or takes it out
    // when there is none; asked again at every turn of the pump (the stage may have
    // changed windows).
    void follow() {
        auto stage = stage_.lock();
        const unsigned long want =
            stage && port_.width >= 1 && port_.height >= 1 ? engineHost().stageWindow(stage.get()) : 0;
        GdkWindow* own = gtk_widget_get_window(window_);
        if (!own) return;
        KeepGLContext keep;
        ErrorTrap trap;
        if (want != parentId_) {
            // What the page's window uncovers is the stage's to draw again.
            if (parentId_) redrawStage();
            if (parent_) g_object_unref(parent_);
            parent_ = nullptr;
            parentId_ = 0;
            gtk_widget_hide(window_);
            gdk_window_reparent(own, gdk_get_default_root_window(), 0, 0);
            if (want) {
                parent_ = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), want);
                if (!parent_) return;
                parentId_ = want;
                gdk_window_reparent(own, parent_, 0, 0);
                // With its colormap too: the window then reads back as a part of the stage's.
                XWindowAttributes attributes;
                Display* display = GDK_WINDOW_XDISPLAY(own);
                if (XGetWindowAttributes(display, want, &attributes))
                    XSetWindowColormap(display, GDK_WINDOW_XID(own), attributes.colormap);
                gtk_widget_show_all(window_);
            }
            shown_ = Rectangle();
        }
        if (!parentId_) return;
        const Rectangle r(std::floor(port_.x), std::floor(port_.y), std::floor(port_.width), std::floor(port_.height));
        if (r.x == shown_.x && r.y == shown_.y && r.width == shown_.width && r.height == shown_.height) return;
        if (shown_.width > 0) redrawStage();
        shown_ = r;
        const int w = std::max(1, static_cast<int>(r.width)), h = std::max(1, static_cast<int>(r.height));
        gtk_window_resize(GTK_WINDOW(window_), w, h);
        gtk_window_move(GTK_WINDOW(window_), static_cast<int>(r.x), static_cast<int>(r.y));
        gdk_window_move_resize(own, static_cast<int>(r.x), static_cast<int>(r.y), w, h);
    }

    void redrawStage() {
        if (auto stage = stage_.lock()) engineHost().redrawStage(stage.get());
        engineHost().requestRender();
    }

    void leaveScreen() {
        stage_.reset();
        follow();
    }

    void refusedDownload(const std::string& url) {
        client_.refused("a download", url);
        stayedUnlessLoading(false);
    }
    bool showsIn(const WebKitWebView* view) const { return view == view_; }

private:
    struct Overlay : StageOverlay {
        explicit Overlay(WebKitEngine& engine) : engine(engine) {}
        void leaveScreen() override { engine.leaveScreen(); }
        bool covers(double x, double y) const override { return engine.covers(x, y); }
        WebKitEngine& engine;
    };

    bool covers(double x, double y) const {
        return parentId_ && shown_.width > 0 && x >= shown_.x && y >= shown_.y && x < shown_.x + shown_.width &&
               y < shown_.y + shown_.height;
    }

    // A press in the page gives its window the keyboard: the stage's window keeps the
    // focus the window system gave it, and the page took keys only while the pointer stayed
    // over it, losing the first ones while it learnt it had the focus. Unmapped, the page's
    // window hands the focus back to the stage's.
    static gboolean onPress(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        ++self->presses_;
        GdkWindow* own = gtk_widget_get_window(self->window_);
        if (!own || !self->parentId_) return FALSE;
        ErrorTrap trap;
        XSetInputFocus(GDK_WINDOW_XDISPLAY(own), GDK_WINDOW_XID(own), RevertToParent, event->time);
        return FALSE;
    }

    // Whether the move comes of a press of the user's not yet used for a hand-over: a
    // script hands nothing on by itself, and a press hands on once.
    bool pressedFor(WebKitNavigationAction* action) {
        if (!webkit_navigation_action_is_user_gesture(action) || pressUsed_ == presses_) return false;
        pressUsed_ = presses_;
        return true;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            self->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            return TRUE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string url = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !webkit_navigation_action_is_redirect(action) &&
            url == self->asked_) {
            self->asked_.clear();
            return FALSE;
        }
        // The view's own load is sent on only before it shows anything: one sent on after that
        // is a frame's.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && webkit_navigation_action_is_redirect(action) &&
            !self->provisional_ && isShown(url))
            return FALSE;
        const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // A link or a form that names a window of its own is followed in this one; a
            // window a script opens is none of the view's. A form sent that way would go
            // without its fields (only its address can be asked for again).
            const char* method = webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
            const bool posted = method && g_ascii_strcasecmp(method, "GET") != 0;
            if ((kind != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && kind != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED) ||
                posted) {
                webkit_policy_decision_ignore(decision);
                self->client_.refused(posted ? "a form sent to a window of its own" : "a window of its own", url);
                return TRUE;
            }
        }
        if (!isMailAddress(url) && !isShown(url)) {
            webkit_policy_decision_ignore(decision);
            self->client_.failed(std::string(StageWebView::CANNOT_FOLLOW) + " (" + schemeOf(url) + "): " + url);
            return TRUE;
        }
        if (isMailAddress(url) && !self->pressedFor(action)) {
            webkit_policy_decision_ignore(decision);
            self->client_.refused("a mail address it gave without a press", url);
            return TRUE;
        }
        // The engine does not say which frame a move is for: a frame's own load (its src), or
        // a link pressed inside a frame, is no move of the view's, and its failure none of the
        // view's either (the engine reports neither its load nor its failure to another site).
        const bool pressed = webkit_navigation_action_is_user_gesture(action);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !webkit_navigation_action_is_redirect(action) &&
            ((kind == WEBKIT_NAVIGATION_TYPE_OTHER && !pressed) ||
             (pressed && (kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                          kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || kind == WEBKIT_NAVIGATION_TYPE_OTHER)))) {
            self->askWhetherFrameLoad(decision, url, pressed);
            return TRUE;
        }
        return self->reportMove(decision, type, url) ? TRUE : FALSE;
    }

    // Reports a move of the view's; false when it is to go on as the engine would.
    bool reportMove(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& url) {
        ++loadsAsked_;
        stopped_ = false;
        frameMove_.clear();
        const bool go = client_.locationChanging(url) && !stopped_;
        if (!go || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            // Its move has been reported: the load it becomes is not reported again.
            if (go) {
                asked_ = url;
                webkit_web_view_load_uri(view_, url.c_str());
            }
            return true;
        }
        moving_ = url;
        // A move to a part of the page shown is no load: nothing ends it.
        const char* shown = webkit_web_view_get_uri(view_);
        const std::size_t part = url.find('#');
        if (part != std::string::npos && shown &&
            std::string(shown).substr(0, std::string(shown).find('#')) == url.substr(0, part))
            client_.stayed();
        return false;
    }

    // The top document is asked, in a world of the view's own (the page's script cannot
    // change what it sees), whether the move to `url` is a frame's: its src, or a press in
    // it (the frame then holds the top document's focus); the move waits.
    void askWhetherFrameLoad(WebKitPolicyDecision* decision, const std::string& url, bool pressed) {
        struct Asked {
            WebKitEngine* engine;
            std::uint64_t serial;
            WebKitPolicyDecision* decision;
            std::string url;
        };
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "url", g_variant_new_string(url.c_str()));
        // Answered by what it throws: a value returned would be made in the engine's script
        // library here, whose release the sanitizers take for a fault of ours.
        // The frames of frames are looked at too, where their documents can be reached (of
        // the page's own site).
        static const char* const ask =
            "var docs = [document];"
            "for (var d = 0; d < docs.length; ++d) {"
            "  var frames = docs[d].querySelectorAll('iframe, frame');"
            "  for (var i = 0; i < frames.length; ++i) {"
            "    var f = frames[i];"
            "    if ((f.hasAttribute('srcdoc') ? 'about:srcdoc' : f.src || 'about:blank') === url) throw 'frame';"
            "    try { if (f.contentDocument) docs.push(f.contentDocument); } catch (e) {}"
            "  }"
            "}";
        static const char* const askOwn = "throw 'view';";
        static const char* const askFocus =
            "var a = document.activeElement;"
            "throw a && (a.localName === 'iframe' || a.localName === 'frame') ? 'frame' : 'view';";
        static const std::string askSrc = std::string(ask) + askOwn;
        static const std::string askPressed = std::string(ask) + askFocus;
        webkit_web_view_call_async_javascript_function(
            view_, (pressed ? askPressed : askSrc).c_str(), -1, g_variant_builder_end(&arguments), kOwnWorld, nullptr,
            nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
                GError* error = nullptr;
                if (JSCValue* answer =
                        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
                    g_object_unref(answer);
                const bool frame = error && g_strcmp0(error->message, "frame") == 0;
                if (error) g_error_free(error);
                WebKitEngine* self = asked->engine;
                const bool live = engines().live.count(self) && self->serial_ == asked->serial;
                if (live && frame) self->frameMove_ = asked->url;
                if (!live)
                    webkit_policy_decision_ignore(asked->decision);
                else if (frame ||
                         !self->reportMove(asked->decision, WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION, asked->url))
                    webkit_policy_decision_use(asked->decision);
                g_object_unref(asked->decision);
            },
            new Asked{this, serial_, WEBKIT_POLICY_DECISION(g_object_ref(decision)), url});
    }

    // What the view can show is shown; anything else (a file to keep, a type it has no
    // way to show) is refused, and the page stays: an embedded view writes no file.
    void decideResponse(WebKitResponsePolicyDecision* decision) {
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
        SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
        const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
        while (disposition && g_ascii_isspace(*disposition)) ++disposition;
        const bool attachment = disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
        const guint64 length = webkit_uri_response_get_content_length(response);
        if (webkit_response_policy_decision_is_main_frame_main_resource(decision) &&
            length > StageWebView::MAX_PAGE_BYTES) {
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            const char* uri = webkit_uri_response_get_uri(response);
            failed_ = true;
            client_.failed(std::string(StageWebView::TOO_LARGE) + " (" + std::to_string(length >> 20) +
                           " MB): " + (uri ? uri : ""));
            return;
        }
        if (!attachment && webkit_response_policy_decision_is_mime_type_supported(decision)) {
            webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
            return;
        }
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        const char* type = webkit_uri_response_get_mime_type(response);
        const char* uri = webkit_uri_response_get_uri(response);
        client_.refused(
            std::string(attachment ? "a file to keep" : "what it cannot show") + " (" + (type ? type : "no type") + ")",
            uri ? uri : "");
        stayedUnlessLoading(webkit_response_policy_decision_is_main_frame_main_resource(decision));
    }

    // A refused answer ends the move it came of; a frame's, while the view loads a page of
    // its own, ends nothing of the view's.
    void stayedUnlessLoading(bool viewsOwn) {
        if (viewsOwn || !webkit_web_view_is_loading(view_)) client_.stayed();
    }

    // A window a script opens: none is made.
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        self->client_.refused("a window of its own", uri ? uri : "");
        return nullptr;
    }

public:
    // A request of the view that the view answers itself, none reaching the engine's default
    // (a window of the engine's own, a question to the user, a file written).
    struct Answer {
        const char* signal;
        GCallback handler;
    };
    static const std::vector<Answer>& answers() {
        static const std::vector<Answer> all{
            {"decide-policy", G_CALLBACK(&WebKitEngine::onDecidePolicy)},
            {"create", G_CALLBACK(&WebKitEngine::onCreate)},
            {"permission-request", G_CALLBACK(&WebKitEngine::onPermissionRequest)},
            {"query-permission-state", G_CALLBACK(&WebKitEngine::onPermissionState)},
            {"load-failed", G_CALLBACK(&WebKitEngine::onLoadFailed)},
            {"load-failed-with-tls-errors", G_CALLBACK(&WebKitEngine::onTlsErrors)},
            {"print", G_CALLBACK(&WebKitEngine::onPrint)},
            {"run-file-chooser", G_CALLBACK(&WebKitEngine::onFileChooser)},
            {"run-color-chooser", G_CALLBACK(&WebKitEngine::onColourChooser)},
            {"script-dialog", G_CALLBACK(&WebKitEngine::onScriptDialog)},
            {"context-menu", G_CALLBACK(&WebKitEngine::onContextMenu)},
            {"authenticate", G_CALLBACK(&WebKitEngine::onAuthenticate)},
            {"enter-fullscreen", G_CALLBACK(&WebKitEngine::onFullScreen)},
            {"show-notification", G_CALLBACK(&WebKitEngine::onNotification)},
        };
        return all;
    }

private:
    // A chooser ended inside its own request finds nothing to end (the engine keeps it only
    // once the request is answered): it is ended on the next turn.
    static void cancelLater(gpointer request, void (*cancel)(gpointer)) {
        struct Later {
            gpointer request;
            void (*cancel)(gpointer);
        };
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* later = static_cast<Later*>(data);
                later->cancel(later->request);
                return G_SOURCE_REMOVE;
            },
            std::make_unique<Later>(Later{g_object_ref(request), cancel}).release(),
            [](gpointer data) {
                std::unique_ptr<Later> later(static_cast<Later*>(data));
                g_object_unref(later->request);
            });
    }
    // A page's tooltip is a window of its own over the screen: the engine asks for one
    // whenever the page names a title under the pointer.
    static void onTooltip(GtkWidget* widget, GParamSpec*, gpointer) {
        if (gtk_widget_get_has_tooltip(widget)) gtk_widget_set_has_tooltip(widget, FALSE);
    }

    // The print window: none. Also from a page's onload, with no press at all.
    static gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        self->client_.refused("printing", self->location());
        return TRUE;
    }
    // The engine's file window would read the user's files and write its own settings.
    static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        cancelLater(request, [](gpointer r) { webkit_file_chooser_request_cancel(WEBKIT_FILE_CHOOSER_REQUEST(r)); });
        self->client_.refused("a file of the user's", self->location());
        return TRUE;
    }
    static gboolean onColourChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        cancelLater(request, [](gpointer r) { webkit_color_chooser_request_cancel(WEBKIT_COLOR_CHOOSER_REQUEST(r)); });
        self->client_.refused("a colour window", self->location());
        return TRUE;
    }
    // Answered as a user who says no at once: an alert seen, a confirm declined, a prompt
    // cancelled; leaving the page is never held up by one.
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        const char* kind = "an alert";
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_ALERT: break;
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                kind = "a question (confirm)";
                webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT: kind = "a question (prompt)"; break;
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                kind = "a question before it is left";
                webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
                break;
        }
        self->client_.refused(kind, self->location());
        return TRUE;
    }
    // The engine's menu is a window of its own, and offers to keep the page's files.
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        self->client_.refused("a menu of the engine's", self->location());
        return TRUE;
    }
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        webkit_authentication_request_cancel(request);
        self->client_.refused("a sign-in of the engine's", self->location());
        return TRUE;
    }
    // The page's window would cover the whole screen (not asked while the setting is off).
    static gboolean onFullScreen(WebKitWebView*, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        self->client_.refused("the whole screen", self->location());
        return TRUE;
    }
    static gboolean onNotification(WebKitWebView*, WebKitNotification*, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        self->client_.refused("notifications", self->location());
        return TRUE;
    }
    // A page asking what it may ask is told no, as its asking would be.
    static gboolean onPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
        webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
        return TRUE;
    }

    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        webkit_permission_request_deny(request);
        self->client_.refused(permissionAsked(request), self->location());
        return TRUE;
    }

    static std::string permissionAsked(WebKitPermissionRequest* request) {
        if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "the device's position";
        if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return "notifications";
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return "the camera or the microphone";
        if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return "the pointer to itself";
        return std::string("a permission (") + G_OBJECT_TYPE_NAME(request) + ")";
    }

    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        self->provisional_ = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
        if (event == WEBKIT_LOAD_STARTED) {
            self->failed_ = false;
            self->moving_.clear();
            const char* uri = webkit_web_view_get_uri(view);
            self->loading_ = uri ? uri : "";
            self->loadStarted_ = self->loadsAsked_;
            // A move taken for a frame's that loads the view after all (a link in a frame that
            // names the top): said as its load starts, before anything of it is shown (the
            // view's address is still the page's), and a stop keeps the page.
            const std::string move = std::move(self->frameMove_);
            self->frameMove_.clear();
            if (!move.empty()) {
                self->stopped_ = false;
                if (!self->client_.locationChanging(move) || self->stopped_) {
                    webkit_web_view_stop_loading(view);
                    return;
                }
            }
            self->client_.asked();
        }
        if (event == WEBKIT_LOAD_COMMITTED) self->retries_ = 0;
        if (event == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(view);
            self->client_.locationChanged(uri ? uri : "");
        }
        if (event == WEBKIT_LOAD_FINISHED && !self->failed_) self->client_.loaded();
    }

    // The page's own answer (its headers) tells a host that stalls from one that never answered.
    static void onResource(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        // The move reported was a frame's (a link in it): its load, answered, failed or
        // silent, is none of the view's.
        const char* asked = webkit_uri_request_get_uri(request);
        if (!self->moving_.empty() && asked && self->moving_ == asked) {
            // The view's own move has its address by now (the engine's main resource can
            // be a frame's from another site).
            const char* shown = webkit_web_view_get_uri(self->view_);
            const bool frames = !shown || self->moving_ != shown;
            self->moving_.clear();
            if (frames) self->client_.stayed();
        }
        g_signal_connect(resource, "notify::response", G_CALLBACK(&WebKitEngine::onResponse), data);
    }
    static void onResponse(WebKitWebResource* resource, GParamSpec*, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        g_signal_handlers_disconnect_by_data(resource, data);
        if (engines().live.count(self) && resource == webkit_web_view_get_main_resource(self->view_))
            self->client_.answered();
    }

    static void onProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        self->failed_ = true;
        self->client_.failed(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                 ? std::string(StageWebView::TOO_LARGE) +
                                       " (it took more memory than a page may): " + self->location()
                                 : std::string(StageWebView::PROCESS_ENDED) + ": " + self->location());
    }

    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        self->failed_ = true;
        self->provisional_ = false;
        // The network's own end of the view's load before any answer (a stop or a later load
        // ends it as the engine's cancel, not this): seen at a host whose certificate fails,
        // at a few in a hundred loads on a busy machine and at a third of them on a loaded one,
        // whatever the host's address, and as often again on a try made at once (three in a
        // row seen). Tried again a few times, then said. A later move
        // asked since it started is not undone by a try.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && event == WEBKIT_LOAD_STARTED &&
            !self->stopped_ && uri && self->loading_ == uri && self->loadStarted_ == self->loadsAsked_) {
            if (self->retries_ < kCancelledRetries) {
                ++self->retries_;
                self->asked_ = uri;
                webkit_web_view_load_uri(view, uri);
            } else {
                self->client_.failed(std::string("the page could not be loaded (") + error->message + "): " + uri);
            }
            return TRUE;
        }
        // A stop, or a move refused, is no failure.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return TRUE;
        const bool unreachable =
            error && (error->domain == G_RESOLVER_ERROR ||
                      (error->domain == G_IO_ERROR &&
                       (error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_HOST_UNREACHABLE ||
                        error->code == G_IO_ERROR_NETWORK_UNREACHABLE || error->code == G_IO_ERROR_HOST_NOT_FOUND)));
        self->client_.failed(std::string(unreachable ? StageWebView::UNREACHABLE : "the page could not be loaded") +
                             " (" + (error ? error->message : "no reason") + "): " + (uri ? uri : ""));
        return TRUE;
    }

    static gboolean onTlsErrors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                                gpointer data) {
        auto* self = static_cast<WebKitEngine*>(data);
        int port = -1;
        const std::string url = uri ? uri : "";
        const std::string host = hostOf(url, port);
        if (trustedByOwnRoots(certificate, host, port)) {
            webkit_web_context_allow_tls_certificate_for_host(engines().context, certificate, host.c_str());
            self->failed_ = true;  // the refused load ends first
            self->asked_ = url;
            webkit_web_view_load_uri(view, url.c_str());
            return TRUE;
        }
        self->failed_ = true;
        self->client_.failed(std::string(StageWebView::UNTRUSTED) + " for " + host + ": " + url);
        return TRUE;
    }

    Client& client_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<Overlay> overlay_;
    std::weak_ptr<Stage> stage_;
    Rectangle port_;
    Rectangle shown_;
    GdkWindow* parent_ = nullptr;
    unsigned long parentId_ = 0;
    std::string asked_;
    // The last move reported that went, until its load starts.
    std::string moving_;
    // The last move taken for a frame's by the press that made it.
    std::string frameMove_;
    // The view's load under way, from its start.
    std::string loading_;
    // Tries of the view's load after the network ended it by itself.
    int retries_ = 0;
    // Moves asked of the view (its own or a page's), and their count when its load started.
    std::uint64_t loadsAsked_ = 0, loadStarted_ = 0;
    bool failed_ = false;
    // The view's load has begun and shows nothing yet.
    bool provisional_ = false;
    bool stopped_ = false;
    std::uint64_t presses_ = 0, pressUsed_ = 0;
    // Tells this engine from a later one made at the same address.
    const std::uint64_t serial_ = ++engines().made;
};

// The engine's work (its processes' answers, drawing) runs between the loop's items.
void schedulePump() {
    Engines& e = engines();
    auto loop = engineHost().loop();
    // A pump of a loop that has gone (a test's) counts for nothing.
    if (e.live.empty() || (e.pump && e.pumpLoop.lock() == loop && engineHost().isScheduled(e.pump))) return;
    e.pumpLoop = loop;
    e.pump = engineHost().schedule(10, [] {
        Engines& e = engines();
        e.pump = 0;
        KeepGLContext keep;
        EngineAllocations engine;
        for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {}
        for (WebKitEngine* engine : std::set<WebKitEngine*>(e.live))
            if (e.live.count(engine)) engine->follow();
        schedulePump();
    });
}

// Downloads that begin without a response the view decides on (a link's download
// attribute, a script's) are stopped before they write.
void refuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    webkit_download_cancel(download);
    WebKitWebView* view = webkit_download_get_web_view(download);
    for (WebKitEngine* engine : engines().live)
        if (engine->showsIn(view)) engine->refusedDownload(uri ? uri : "");
}

}  // namespace

std::vector<std::string> webKitAnsweredRequests() {
    std::vector<std::string> names;
    for (const auto& answer : WebKitEngine::answers()) names.emplace_back(answer.signal);
    names.emplace_back("download-started");  // the context's, for every view
    return names;
}

const std::vector<std::pair<std::string, std::string>>& webKitRequestsLeftToTheEngine() {
    static const std::vector<std::pair<std::string, std::string>> left{
        {"leave-fullscreen", "the whole screen is never given"},
        {"show-option-menu", "a list's choices, opened by the user's press in the page and gone once one is picked"},
        {"user-message-received", "only the engine's extensions send them, and none is loaded"},
        {"web-process-crashed", "the older name of web-process-terminated, which is answered"},
    };
    return left;
}

bool makeWebKitEngine(const WebEngineHost& host, StageWebView::EngineMaker& maker) {
    if (host.size != sizeof(WebEngineHost) || !host.build || std::strcmp(host.build, LUMORA_WEB_ENGINE_BUILD) != 0)
        return false;
    engines().host = &host;
    maker.available = [] { return startGtk(); };
    maker.make = [](WebEngine::Client& client) -> std::unique_ptr<WebEngine> {
        if (!startGtk()) return nullptr;
        return std::make_unique<WebKitEngine>(client);
    };
    return true;
}

}  // namespace aeris

extern "C" __attribute__((visibility("default"))) const char lumora_web_engine_build[] = LUMORA_WEB_ENGINE_BUILD;

extern "C" __attribute__((visibility("default"))) bool LUMORA_WEB_ENGINE_ENTRY(
    const aeris::WebEngineHost* host, aeris::StageWebView::EngineMaker* maker) {
    return host && maker && aeris::makeWebKitEngine(*host, *maker);
}
