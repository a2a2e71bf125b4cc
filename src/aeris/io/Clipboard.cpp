/*
 * Keeps clipboard data as a list of entries, and for the one general clipboard also works with a
 * replaceable backend that holds the text. Before the general clipboard reads or changes an entry,
 * followSystem() compares the backend's text and generation with the last ones noted and drops the
 * entries if either moved. After its own changes it calls noteSystemText(), so that they are not
 * taken for another program's copy. Other clipboards skip all backend steps and keep text as an
 * ordinary entry.
 */
#include "aeris/io/Clipboard.h"

#include <algorithm>

#include "aeris/io/ClipboardFormats.h"
#include "aeris/io/ClipboardTextBackend.h"
#include "aeris/io/File.h"
#include "aeris/io/System.h"

namespace aeris {

namespace {

// Inherits the defaults for carried formats and generation, so with this store a change is noticed
// by the text alone.
class InProcessText : public ClipboardTextBackend {
public:
    std::optional<std::string> text() override { return text_; }
    void setText(const std::string& text) override { text_ = text; }
    void clear() override { text_.reset(); }

private:
    std::optional<std::string> text_;
};

// Never holds null: it starts with the in-process store, and setSystemTextBackend() puts a new one
// in place of null. Callers use it unchecked.
std::shared_ptr<ClipboardTextBackend>& backendSlot() {
    static std::shared_ptr<ClipboardTextBackend> backend = std::make_shared<InProcessText>();
    return backend;
}

std::shared_ptr<Clipboard>& generalSlot() {
    static std::shared_ptr<Clipboard> general;
    return general;
}

bool isTextFormat(const std::string& f) {
    return f == ClipboardFormats::TEXT_FORMAT || f == ClipboardFormats::HTML_FORMAT ||
           f == ClipboardFormats::RICH_TEXT_FORMAT || f == ClipboardFormats::URL_FORMAT;
}

// The gate for setData(). An empty file list passes, since all_of is true for no items; one item
// that is not a File refuses the whole list.
bool fitsFormat(const std::string& format, const Value& data) {
    if (data.isNullOrUndefined()) return false;
    if (isTextFormat(format)) return data.isString();
    if (format == ClipboardFormats::BITMAP_FORMAT) return data.isObject();
    if (format == ClipboardFormats::FILE_LIST_FORMAT) {
        if (!data.isArray()) return false;
        return std::all_of(data.items().begin(), data.items().end(),
                           [](const Value& v) { return v.asObject<File>() != nullptr; });
    }
    return true;
}

// File lists are copied item by item through File::clone(). The unchecked asObject result relies
// on fitsFormat() having accepted the list when it was stored.
Value cloneData(const std::string& format, const Value& data) {
    if (format == ClipboardFormats::FILE_LIST_FORMAT) {
        Value files = Value::array();
        for (const Value& v : data.items()) files.push(v.asObject<File>()->clone());
        return files;
    }
    return data.clone();
}

}  // namespace

std::shared_ptr<Clipboard> Clipboard::generalClipboard() {
    auto& general = generalSlot();
    if (!general) general = std::make_shared<Clipboard>();
    return general;
}

void Clipboard::setSystemTextBackend(std::shared_ptr<ClipboardTextBackend> backend) {
    backendSlot() = backend ? std::move(backend) : std::make_shared<InProcessText>();
}

std::shared_ptr<ClipboardTextBackend> Clipboard::systemTextBackend() { return backendSlot(); }

Clipboard::Clipboard() = default;
Clipboard::~Clipboard() = default;

// Compares with the slot and does not create the general clipboard, so it is false for each object
// until generalClipboard() has been called.
bool Clipboard::isGeneral() const { return generalSlot().get() == this; }

void Clipboard::followSystem() const {
    if (!isGeneral()) return;
    auto now = backendSlot()->text();
    uint64_t generation = backendSlot()->generation();
    // The generation catches another program copying the very text that was there before, which
    // the text comparison alone would miss.
    if (now != lastSystemText_ || generation != lastGeneration_) {
        entries_.clear();
        lastSystemText_ = std::move(now);
        lastGeneration_ = generation;
    }
}

void Clipboard::noteSystemText() const {
    if (!isGeneral()) return;
    lastSystemText_ = backendSlot()->text();
    lastGeneration_ = backendSlot()->generation();
}

// Sends the full set of carried entries each time, because offer() replaces what was offered
// before; sending just the changed one would withdraw the rest.
void Clipboard::offerCarried() const {
    if (!isGeneral()) return;
    std::vector<std::pair<std::string, Value>> carried;
    for (const auto& e : entries_)
        if (backendSlot()->carries(e.format)) carried.emplace_back(e.format, e.data);
    backendSlot()->offer(carried);
}

std::vector<std::string> Clipboard::formats() const {
    followSystem();
    std::vector<std::string> out;
    if (isGeneral() && lastSystemText_) out.push_back(ClipboardFormats::TEXT_FORMAT);
    for (const auto& e : entries_) out.push_back(e.format);
    // Adds formats that another program offers. hasFormat() is asked only for names not yet
    // listed, so none appears twice.
    if (isGeneral())
        for (const char* f : {ClipboardFormats::BITMAP_FORMAT, ClipboardFormats::FILE_LIST_FORMAT,
                              ClipboardFormats::HTML_FORMAT, ClipboardFormats::URL_FORMAT})
            if (std::find(out.begin(), out.end(), f) == out.end() && hasFormat(f)) out.push_back(f);
    return out;
}

bool Clipboard::hasFormat(const std::string& format) const {
    followSystem();
    if (isGeneral() && format == ClipboardFormats::TEXT_FORMAT) return lastSystemText_.has_value();
    if (std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; })) return true;
    return isGeneral() && backendSlot()->carries(format) && backendSlot()->foreignHas(format);
}

bool Clipboard::setData(const std::string& format, const Value& data, bool serializable) {
    if (!fitsFormat(format, data)) return false;
    // Drops stale entries before the new one goes in. Otherwise noteSystemText() below would
    // record the new system state and the old entries would pass as current.
    followSystem();
    if (isGeneral() && format == ClipboardFormats::TEXT_FORMAT) {
        backendSlot()->setText(data.asString());
        // Without this the next call would see its own text as a foreign change and drop the other
        // formats.
        noteSystemText();
        return true;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
    if (it != entries_.end()) {
        it->data = data;
        it->serializable = serializable;
    } else {
        entries_.push_back({format, data, serializable});
    }
    if (isGeneral() && backendSlot()->carries(format)) offerCarried();
    // Offering data may change the backend's state, so it is noted again after the offer.
    noteSystemText();
    return true;
}

Value Clipboard::getData(const std::string& format, const std::string& transferMode) const {
    followSystem();
    if (isGeneral() && format == ClipboardFormats::TEXT_FORMAT)
        return lastSystemText_ ? Value(*lastSystemText_) : Value(nullptr);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; });
    if (it == entries_.end()) {
        // Data from another program comes as the backend gives it; the transfer mode applies only
        // to entries kept here.
        if (isGeneral() && backendSlot()->carries(format)) return backendSlot()->foreign(format);
        return nullptr;
    }
    bool cloneOnly = transferMode == ClipboardTransferMode::CLONE_ONLY;
    bool clonePreferred = transferMode == ClipboardTransferMode::CLONE_PREFERRED;
    if (cloneOnly && !it->serializable) return nullptr;
    // CLONE_PREFERRED on data that is not serializable falls through to the original, where
    // CLONE_ONLY has already answered null. Both ORIGINAL modes also end there.
    if ((cloneOnly || clonePreferred) && it->serializable) return cloneData(format, it->data);
    return it->data;
}

void Clipboard::clear() {
    entries_.clear();
    if (isGeneral()) {
        backendSlot()->clear();
        noteSystemText();
    }
}

void Clipboard::clearData(const std::string& format) {
    followSystem();
    if (isGeneral() && format == ClipboardFormats::TEXT_FORMAT) {
        backendSlot()->clear();
        noteSystemText();
        return;
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.format == format; }),
                   entries_.end());
    // Offers the remaining carried entries again, so the removed format is withdrawn from other
    // programs too.
    if (isGeneral() && backendSlot()->carries(format)) {
        offerCarried();
        noteSystemText();
    }
}

void System::setClipboard(const std::string& text) {
    auto general = Clipboard::generalClipboard();
    // Clearing first removes formats of the previous copy, which setData() for text alone would
    // leave beside the new text.
    general->clear();
    general->setData(ClipboardFormats::TEXT_FORMAT, text);
}

}  // namespace aeris
