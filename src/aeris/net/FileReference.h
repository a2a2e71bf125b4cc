#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/core/EventDispatcher.h"

namespace aeris {

class URLLoader;
class URLRequest;

// The reply body of an upload (UPLOAD_COMPLETE_DATA), after the upload's COMPLETE.
class DataEvent : public Event {
public:
    static constexpr const char* UPLOAD_COMPLETE_DATA = "uploadCompleteData";
    DataEvent(std::string type, std::string data) : Event(std::move(type)), data_(std::move(data)) {}
    const std::string& data() const { return data_; }
    std::shared_ptr<Event> clone() const override { return std::make_shared<DataEvent>(*this); }
    std::string className() const override { return "DataEvent"; }

private:
    std::string data_;
};

// One file the user picks: browse() in the open dialog, download() to a place chosen in
// the save dialog, upload() of the picked file as a multipart POST. The dialogs are the
// application's, installed with setDialogHook; without one every dialog is cancelled.
// Events, on later turns of the main loop: SELECT or CANCEL for the dialog; then
// PROGRESS, and COMPLETE (an upload then sends UPLOAD_COMPLETE_DATA with the reply), or
// IO_ERROR / SECURITY_ERROR as the URL loader reports them (a status of 400 or more is
// an IO_ERROR). A download is written to its place only once it is whole. Main thread.
class FileReference : public EventDispatcher {
public:
    // OpenImage: a picture to open, the dialog starting in the folder given as the
    // default name (the photo library's browse).
    enum class Dialog { Open, Save, OpenImage };
    // Answers with the chosen path, or nothing when the user cancelled.
    using Answer = std::function<void(std::optional<std::string> path)>;
    using DialogHook = std::function<void(Dialog dialog, const std::string& defaultName, Answer answer)>;
    static void setDialogHook(DialogHook hook);
    static bool hasDialogHook();
    // Asks the installed hook; without one the answer is nothing (cancelled), at once.
    static void askDialog(Dialog dialog, const std::string& defaultName, Answer answer);

    FileReference();
    ~FileReference() override;

    // The file's name (no folder) once one is picked or chosen.
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }

    void browse();
    void download(const URLRequest& request, const std::string& defaultFileName = "");
    // The request's URLVariables go first, one part each; then the file under
    // `uploadDataFieldName` with its name.
    void upload(const URLRequest& request, const std::string& uploadDataFieldName = "Filedata", bool testUpload = false);
    // Stops a dialog's answer or a transfer; nothing more is sent.
    void cancel();

    std::string className() const override { return "FileReference"; }

private:
    void ask(Dialog dialog, const std::string& defaultName, std::function<void()> selected);
    void transfer(const URLRequest& request, bool binary, std::function<void()> completed);

    std::string name_;
    std::string path_;
    std::shared_ptr<URLLoader> loader_;
    std::uint64_t generation_ = 0;
};

}  // namespace aeris
