#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/io/ClipboardTextBackend.h"

namespace aeris {

// The desktop's CLIPBOARD selection on X11, through a connection and an unseen window of
// its own: text (UTF8_STRING, STRING, text/plain), BITMAP as "image/png", HTML as
// "text/html", FILE_LIST as "text/uri-list" and URL as a one-entry "text/uri-list" (when
// no files go with it) both ways. Setting anything makes this process the owner; the data
// is then handed out on request while pump() runs (the window's event poll calls it).
// Reading what another program owns waits for its answer at most a second (a bound, so
// a hung owner cannot freeze the application); an answer sent in increments, a second
// for each piece.
// An answer larger than one X request goes in increments (INCR): the requestor deletes
// each piece to ask for the next; a transfer whose requestor goes silent for 5 seconds
// is dropped. Text is
// read only when the owner lists a text target (or lists no targets at all). Answers
// over 128 MiB are refused; pictures go through the image decoder's size limits.
//
// Main thread only.
class X11Clipboard : public ClipboardTextBackend {
public:
    // Null when there is no X display to connect to.
    static std::shared_ptr<X11Clipboard> connect(const char* display = nullptr);
    ~X11Clipboard() override;
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    std::optional<std::string> text() override;
    void setText(const std::string& text) override;
    void clear() override;
    bool carries(const std::string& format) const override;
    void offer(const std::vector<std::pair<std::string, Value>>& data) override;
    Value foreign(const std::string& format) override;
    // Asks the owner for its list of targets only.
    bool foreignHas(const std::string& format) override;
    uint64_t generation() const override { return generation_; }

    // Answers other programs' requests and notices a lost ownership.
    void pump();
    bool ownsClipboard() const { return owned_; }
    // The connection's socket, readable when events wait.
    int connectionFd() const;

    struct Native;
    explicit X11Clipboard(std::unique_ptr<Native> native);

private:
    void takeOwnership();
    std::optional<std::string> convert(const char* target);
    // The targets the owner lists; nullopt when it lists none.
    std::optional<std::vector<unsigned long>> foreignTargets();
    void handle(const void* event);
    // Starts an answer in increments; false when the requestor's window is gone.
    bool startIncrement(unsigned long requestor, unsigned long property, unsigned long type,
                        std::shared_ptr<const std::string> bytes);
    // The next piece of the transfer to `requestor`'s `property`, the empty one at its end.
    void continueIncrement(unsigned long requestor, unsigned long property);
    void dropStaleIncrements();

    struct Increment {
        unsigned long requestor = 0;
        unsigned long property = 0;
        unsigned long type = 0;
        std::shared_ptr<const std::string> bytes;
        size_t sent = 0;
        bool finished = false;  // the empty piece went out
        int64_t lastMs = 0;     // steady clock of the last step
    };
    std::vector<Increment> increments_;

    std::unique_ptr<Native> native_;
    bool owned_ = false;
    uint64_t generation_ = 0;
    std::optional<std::string> text_;
    // Shared with increments still under way when the data changes.
    std::shared_ptr<const std::string> png_;
    std::shared_ptr<const std::string> uriList_;
    std::shared_ptr<const std::string> html_;
};

}  // namespace aeris
