// The "utils" context's open-in sheet: the desktop's applications for the file's type
// (GIO). The chosen one gets a copy of the file in a hand-over folder, emptied at the next
// start, as a phone hands another application its own copy; it is launched without a
// shell.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "aeris/ext/NativeContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/MailMessage.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/ServiceNatives.h"

namespace extension::native {

namespace fs = std::filesystem;
using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using aeris::ext::NativeValue;

namespace {

struct OpenInState {
    std::mutex mutex;
    std::shared_ptr<OpenInSheet> sheet;
    bool emptied = false;
};
OpenInState& openIn() {
    static OpenInState s;
    return s;
}

// Beside the mail folder, in the same private folder of the user's.
std::optional<fs::path> handOverBase() {
    const auto mail = attachmentFolder();
    if (!mail) return std::nullopt;
    const fs::path folder = mail->parent_path() / "open-in";
    std::error_code error;
    std::lock_guard lock(openIn().mutex);
    if (!openIn().emptied) {
        openIn().emptied = true;
        fs::remove_all(folder, error);
    }
    fs::create_directories(folder, error);
    return folder;
}

std::string contentTypeOf(const fs::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    std::string type;
    if (info && g_file_info_get_content_type(info)) type = g_file_info_get_content_type(info);
    if (info) g_object_unref(info);
    g_object_unref(file);
    return type;
}

// A copy of `path` in a folder of its own under the hand-over folder, made when the sheet
// comes up: the caller's file may be gone (its run ended) before an application is chosen.
std::optional<fs::path> handOverCopy(const fs::path& path) {
    const auto base = handOverBase();
    if (!base) return std::nullopt;
    const fs::path folder = *base / std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path copy = folder / path.filename();
    if (error || !fs::copy_file(path, copy, error)) {
        fs::remove_all(folder, error);
        return std::nullopt;
    }
    return copy;
}

// Hands `copy` to the application `id`; false when it cannot be launched.
bool launchOn(const std::string& id, const fs::path& copy) {
    GDesktopAppInfo* app = g_desktop_app_info_new(id.c_str());
    if (!app) return false;
    GFile* file = g_file_new_for_path(copy.c_str());
    GList* files = g_list_append(nullptr, file);
    const bool launched = g_app_info_launch(G_APP_INFO(app), files, nullptr, nullptr);
    g_list_free(files);
    g_object_unref(file);
    g_object_unref(app);
    return launched;
}

NativeValue openPath(NativeContext& context, std::span<const NativeValue> args) {
    std::string url;
    if (argument(args, 0).toUTF8(url) != NativeStatus::Ok) return NativeValue::fromBool(false);
    gchar* local = g_filename_from_uri(url.c_str(), nullptr, nullptr);  // a file URL, not a path
    if (!local) return NativeValue::fromBool(false);
    const fs::path path(local);
    g_free(local);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return NativeValue::fromBool(false);
    const std::string type = contentTypeOf(path);
    std::vector<OpenInApplication> applications;
    GList* all = type.empty() ? nullptr : g_app_info_get_all_for_type(type.c_str());
    for (GList* i = all; i; i = i->next) {
        GAppInfo* app = G_APP_INFO(i->data);
        if (!g_app_info_get_id(app) || !g_app_info_should_show(app)) continue;
        applications.push_back({g_app_info_get_id(app), g_app_info_get_display_name(app)});
    }
    g_list_free_full(all, g_object_unref);
    std::shared_ptr<OpenInSheet> sheet;
    {
        std::lock_guard lock(openIn().mutex);
        sheet = openIn().sheet;
    }
    if (applications.empty() || !sheet) return NativeValue::fromBool(false);
    PrintOrigin origin;  // the same rectangle rules as the print sheet's
    NativeValue v;
    std::int32_t n = 0;
    for (auto [name, field] : {std::pair{"x", &origin.x}, std::pair{"y", &origin.y},
                               std::pair{"width", &origin.width}, std::pair{"height", &origin.height}})
        if (argument(args, 1).getProperty(name, v) == NativeStatus::Ok && readInt32(v, n)) *field = n;
    const auto copy = handOverCopy(path);
    if (!copy) return NativeValue::fromBool(false);
    std::weak_ptr<NativeContext> target = context.shared_from_this();
    auto handed = std::make_shared<bool>(false);
    auto chosen = [target, copy = *copy, handed](const std::string& id) {
        auto c = target.lock();
        if (c) c->dispatchStatusEvent(id, "documentSharedWith");
        *handed = launchOn(id, copy);
        return *handed;
    };
    // Nothing handed over: the copy goes with the sheet.
    const auto drop = [handed, folder = copy->parent_path()] {
        std::error_code error;
        if (!*handed) fs::remove_all(folder, error);
    };
    auto closed = [target, drop] {
        drop();
        if (auto c = target.lock()) c->dispatchStatusEvent("", "documentInteraction");
    };
    if (sheet->present(applications, origin, chosen, closed)) return NativeValue::fromBool(true);
    drop();
    return NativeValue::fromBool(false);
}

}  // namespace

void setOpenInSheet(std::shared_ptr<OpenInSheet> sheet) {
    std::lock_guard lock(openIn().mutex);
    openIn().sheet = std::move(sheet);
}

void resetOpenInForTesting() {
    std::lock_guard lock(openIn().mutex);
    openIn().emptied = false;
}

std::vector<aeris::ext::NativeFunctionEntry> openInFunctions() { return {{"openPath", openPath}}; }

}  // namespace extension::native
