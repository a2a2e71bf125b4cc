/*
 * Lets a user pick a file through the application's dialog hook and moves file contents over a
 * URLLoader in either direction. Both dialogs and transfers take a new number from generation_,
 * and a late answer or loader event whose number is no longer current is dropped. A download
 * chains the two steps, first the save dialog and then the transfer, and writes the file before it
 * reports completion. An upload needs a path picked earlier and builds its multipart body in
 * memory. Callbacks hold weak pointers, so neither an open dialog nor the loader keeps the object
 * alive.
 */
#include "aeris/net/FileReference.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/FileErrors.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/URLVariables.h"

namespace aeris {

namespace {

// One hook for the whole process, shared by all FileReference objects and by callers of askDialog.
FileReference::DialogHook& hook() {
    static FileReference::DialogHook value;
    return value;
}

// Quote, CR and LF of a part header's names as %22, %0D, %0A.
std::string headerText(const std::string& text) {
    // Names stand between quotes in the header, so a raw quote would end the name early and a line
    // break would end the header line: a"b becomes a%22b.
    std::string out;
    for (char c : text) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

// URLRequest is an object, not a value: what a transfer needs of it, taken now.
std::shared_ptr<URLRequest> copyOf(const URLRequest& r) {
    // Later changes to the caller's request do not reach the copy. URLVariables or a ByteArray in
    // the data are held by shared pointer, though, so their contents are still shared.
    auto c = std::make_shared<URLRequest>(r.url());
    c->setMethod(r.method());
    c->setRequestHeaders(r.requestHeaders());
    c->setContentType(r.contentType());
    c->setData(r.data());
    c->setIdleTimeout(r.idleTimeout());
    c->setFollowRedirects(r.followRedirects());
    c->setManageCookies(r.manageCookies());
    c->setUserAgent(r.userAgent());
    return c;
}

}  // namespace

void FileReference::setDialogHook(DialogHook h) { hook() = std::move(h); }

bool FileReference::hasDialogHook() { return static_cast<bool>(hook()); }

// Without a hook the answer runs inside this call, so a caller that wants its events on a later
// turn must put them off itself, as CameraRoll does.
void FileReference::askDialog(Dialog dialog, const std::string& defaultName, Answer answer) {
    if (hook()) hook()(dialog, defaultName, std::move(answer));
    else answer(std::nullopt);
}

FileReference::FileReference() = default;

FileReference::~FileReference() {
    // Ends a transfer still running, since nobody is left to receive its events.
    if (loader_) loader_->close();
}

// Asks the dialog and, on a chosen path, sends SELECT and then runs `selected`. The object must be
// owned by a shared_ptr, as shared_from_this is used.
void FileReference::ask(Dialog dialog, const std::string& defaultName, std::function<void()> selected) {
    // Two browse() calls in a row take, say, 1 and 2; the answer to the first then finds 2 in
    // generation_ and is ignored.
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<FileReference> weak = std::static_pointer_cast<FileReference>(shared_from_this());
    auto answer = [weak, generation, selected](std::optional<std::string> path) {
        MainLoop::instance()->callLater([weak, generation, selected, path] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation) return;
            if (!path) {
                self->dispatchEvent(std::make_shared<Event>(Event::CANCEL));
                return;
            }
            // Path and name are set before SELECT goes out, so its handlers can already read them.
            self->path_ = *path;
            self->name_ = std::filesystem::path(*path).filename().string();
            self->dispatchEvent(std::make_shared<Event>(Event::SELECT));
            if (selected) selected();
        });
    };
    if (hook()) hook()(dialog, defaultName, answer);
    else answer(std::nullopt);
}

void FileReference::browse() { ask(Dialog::Open, "", nullptr); }

// Starts a load whose progress and errors are passed on as this object's own events, while success
// goes to `completed`. Taking a new number also retires a dialog still open and the events of an
// earlier loader.
void FileReference::transfer(const URLRequest& request, bool binary, std::function<void()> completed) {
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<FileReference> weak = std::static_pointer_cast<FileReference>(shared_from_this());
    loader_ = std::make_shared<URLLoader>();
    // Decides how the reply is read afterwards: download takes bytes(), upload takes text().
    loader_->setDataFormat(binary ? "binary" : "text");
    // Gives the object only while it lives and this transfer is the latest; each listener goes
    // through it.
    auto current = [weak, generation]() -> std::shared_ptr<FileReference> {
        auto self = weak.lock();
        return self && self->generation_ == generation ? self : nullptr;
    };
    loader_->addEventListener(ProgressEvent::PROGRESS, [current](const EventPtr& e) {
        if (auto self = current()) self->dispatchEvent(e->clone());
    });
    auto failed = [current](const EventPtr& e) {
        if (auto self = current()) self->dispatchEvent(e->clone());
    };
    loader_->addEventListener(IOErrorEvent::IO_ERROR, failed);
    loader_->addEventListener(SecurityErrorEvent::SECURITY_ERROR, failed);
    // COMPLETE is not passed on here, because a download has yet to write its file; `completed`
    // sends it. The pointer tested in the condition is gone by the call, so `completed` locks its
    // own.
    loader_->addEventListener(Event::COMPLETE, [current, completed](const EventPtr&) {
        if (current()) completed();
    });
    loader_->load(request);
}

void FileReference::download(const URLRequest& request, const std::string& defaultFileName) {
    // Copied because the request is used only after the user has answered the dialog, when the
    // caller may have changed or released it.
    auto copy = copyOf(request);
    std::weak_ptr<FileReference> weak = std::static_pointer_cast<FileReference>(shared_from_this());
    ask(Dialog::Save, defaultFileName, [weak, copy] {
        auto self = weak.lock();
        if (!self) return;
        // A strong pointer here would make a cycle: this object owns the loader, and the loader's
        // listeners own this callback.
        self->transfer(*copy, true, [weak] {
            auto self = weak.lock();
            if (!self) return;
            auto bytes = self->loader_->bytes();
            // Whole or not at all: an unnamed (else hidden) temporary beside the place,
            // synced and put over it once written.
            const std::filesystem::path target = self->path_;
            try {
                // A loader without bytes gives an empty view, so an empty file is written.
                atomicFile::write(target,
                                  bytes
                                      ? std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->length())
                                      : std::string_view(),
                                  0644);
            } catch (const Error& error) {
                const int id = error.errorID() != 0 ? error.errorID() : errorIds::FILE_IO;
                self->dispatchEvent(std::make_shared<IOErrorEvent>(
                    IOErrorEvent::IO_ERROR, false, false,
                    "The download could not be written: " + target.string() + ": " + fileErrors::textForId(id), id));
                return;
            }
            // Sent after the write, so a handler can open the finished file at once; a failed
            // write has already returned with IO_ERROR.
            self->dispatchEvent(std::make_shared<Event>(Event::COMPLETE));
        });
    });
}

// Throws at once, rather than sending an event, when no file is picked or the picked one cannot be
// opened.
void FileReference::upload(const URLRequest& request, const std::string& uploadDataFieldName, bool) {
    std::ifstream in(path_, std::ios::binary);
    if (path_.empty() || !in) throw IllegalOperationError("No file is picked to upload", errorIds::FILE_IO);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::string boundary;
    static std::random_device device;
    // Ten dashes and thirty random letters, drawn again while the file's content holds them, as a
    // match would end the file's part early.
    do {
        boundary = "----------";
        for (int i = 0; i < 30; ++i) boundary += static_cast<char>('a' + device() % 26);
    } while (content.find(boundary) != std::string::npos);
    std::string body;
    auto part = [&](const std::string& head, const std::string& value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; " + head + "\r\n\r\n" + value + "\r\n";
    };
    if (auto* vars = std::get_if<std::shared_ptr<URLVariables>>(&request.data()); vars && *vars)
        for (const auto& n : (*vars)->names()) part("name=\"" + headerText(n) + "\"", (*vars)->get(n));
    part("name=\"" + headerText(uploadDataFieldName) + "\"; filename=\"" + headerText(name_) +
             "\"\r\nContent-Type: application/octet-stream",
         content);
    // The two dashes after the boundary mark the end of the last part.
    body += "--" + boundary + "--\r\n";

    // The caller's request stays as it was. On the copy, the method, content type and data are
    // replaced by those of the multipart body.
    auto post = copyOf(request);
    post->setMethod("POST");
    post->setContentType("multipart/form-data; boundary=" + boundary);
    post->setData(std::make_shared<ByteArray>(body));
    std::weak_ptr<FileReference> weak = std::static_pointer_cast<FileReference>(shared_from_this());
    transfer(*post, false, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Read before COMPLETE, since a handler of that event may start another transfer and so
        // replace loader_.
        const std::string reply = self->loader_->text();
        self->dispatchEvent(std::make_shared<Event>(Event::COMPLETE));
        self->dispatchEvent(std::make_shared<DataEvent>(DataEvent::UPLOAD_COMPLETE_DATA, reply));
    });
}

void FileReference::cancel() {
    // Raised before the close, so events already queued, or caused by the close, no longer match
    // and are dropped.
    ++generation_;
    if (loader_) loader_->close();
}

}  // namespace aeris
