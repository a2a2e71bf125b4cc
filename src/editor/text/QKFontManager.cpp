/*
 * Keeps the list of fonts known to the editor and loads their data on demand. postCreate reads the
 * list into iFontInfos, iFontLookup leads from a font name to its index there, and the other
 * methods share those entries. checkFont parses a built-in font at once or starts a download,
 * which downloaded or failed finishes with a message to the delegate. Preview images of external
 * fonts are also fetched, and previewEnded answers the latest request, kept in iPreviewLoadInfo.
 * Request callbacks hold the manager weakly, so an answer that arrives after it is gone is
 * dropped.
 */
#include "editor/text/QKFontManager.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "aeris/net/URLLoader.h"
#include "editor/text/QKBinaryResource.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "aeris/display/Sprite.h"
#include "neb/resource/DisplayLoader.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLoadManager.h"
#include "neb/resource/NEBXMLResource.h"

namespace editor::text {

namespace {

// Does not keep the manager alive; instance() gives null before one is constructed and after it is
// destroyed.
std::weak_ptr<QKFontManager> cInstance;

// Leading hexadecimal digits; NaN without any.
double hexNumber(const aeris::XML& e, const char* name, double absent) {
    auto text = e.attributeIfPresent(name);
    // The default stands in only for an absent attribute. One that is present but has no digits
    // gives NaN even where the default is -1, so a damaged optional offset is refused later
    // instead of passing as absent. "1A3" gives 419.
    if (!text) return absent;
    char* end = nullptr;
    const long long v = std::strtoll(text->c_str(), &end, 16);
    return end == text->c_str() ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v);
}

// NaN becomes 0, meaning no flags, and the mask keeps the result a non-negative int.
int flagsOf(double v) { return std::isfinite(v) ? static_cast<int>(static_cast<long long>(v) & 0x7FFFFFFF) : 0; }

// Both tables are indexed by the flag value minus one: weight 7 is "Bold" and width 3 is
// "Condensed".
const char* const kWeights[] = {"Thin", "Ultralight", "Light", "", "", "Semibold", "Bold", "Extrabold", "Black"};
const char* const kWidths[] = {"Ultracondensed", "Extracondensed", "Condensed", "Semicondensed", "",
                               "Semiexpanded",   "Expanded",       "Extraexpanded", "Ultraexpanded"};

// A host name with an optional port, nothing that could change the URL's path.
bool plainHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':') return false;
    return true;
}

// A file name of the font list used in a URL: no path, no scheme, no query.
bool plainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

// Sends nothing when the target no longer exists, so a delegate may go away while a request is
// running.
void tell(const std::weak_ptr<neb::NEBObject>& target, const std::string& selector, const neb::NEBObjectPtr& sender) {
    if (auto object = target.lock()) neb::NEBControlMessage::send(object, selector, sender);
}

}  // namespace

std::shared_ptr<QKFontManager> QKFontManager::instance() { return cInstance.lock(); }

// An empty result means that no usable server is configured, and callers must test for it before
// they append a file name.
std::string QKFontManager::fontServerURL() {
    auto config = neb::NEBConfiguration::getConfig(FONT_SERVER_HOST_SETTING);
    const std::string host = config ? config->get_value() : std::string();
    return plainHost(host) ? "https://" + host + FONT_SERVER_PATH : std::string();
}

void QKFontManager::construct(const aeris::XML& xml) {
    // Set before the base class runs, so code reached from there already finds the manager. A
    // manager constructed later takes the place of an earlier one.
    cInstance = std::static_pointer_cast<QKFontManager>(shared_from_this());
    neb::NEBMessageHandler::construct(xml);
}

void QKFontManager::postCreate() {
    neb::NEBMessageHandler::postCreate();
    // Without a "fontlist" resource the manager stays empty and each look-up by name fails.
    const aeris::XML list = neb::NEBXMLResource::getXML("fontlist");
    if (!list.isNull()) readFontList(list);
}

void QKFontManager::readFontList(const aeris::XML& list) {
    const aeris::XMLList elements = list.elements();
    for (std::size_t i = 0; i < elements.length(); ++i) {
        const aeris::XML e = elements[i];
        if (e.localName() != "font") continue;
        auto entry = std::make_shared<QKFontListEntry>();
        entry->external = e.attribute("external") == "true";
        if (e.hasAttribute("otf")) {
            entry->isOTF = true;
            entry->clsName = e.attribute("cls");
            auto& o = entry->offsets;
            o.otfOffset = hexNumber(e, "otf", 0);
            // Offsets a font cannot do without default to NaN, which makes parseOTFFont refuse the
            // entry; the two subroutine offsets default to -1, which it accepts as absent.
            o.cffOffset = hexNumber(e, "cff", NAN);
            o.cffLength = hexNumber(e, "cfflen", NAN);
            o.charStringOffset = hexNumber(e, "charStr", NAN);
            o.subrOffset = hexNumber(e, "subr", -1);
            o.gSubrOffset = hexNumber(e, "gSubr", -1);
            o.hheaOffset = hexNumber(e, "hhea", NAN);
            o.hmtxOffset = hexNumber(e, "hmtx", NAN);
            o.cmapOffset = hexNumber(e, "cmap", NAN);
            entry->firstChar = hexNumber(e, "first", NAN);
            entry->lastChar = hexNumber(e, "last", NAN);
            entry->xHeight = hexNumber(e, "xh", NAN);
            entry->capHeight = hexNumber(e, "caph", NAN);
            entry->fontFlags = flagsOf(hexNumber(e, "subflgs", 0));
            // The low four bits are the weight and the next four the width: flags of 0x37 give
            // weight 7, "Bold", and width 3, "Condensed". A value outside 1 to 9 leaves the name
            // unset.
            const int weight = entry->fontFlags & 0xF, width = entry->fontFlags >> 4 & 0xF;
            if (width >= 1 && width <= 9) entry->fontWidth = kWidths[width - 1];
            if (weight >= 1 && weight <= 9) entry->fontWeight = kWeights[weight - 1];
            entry->bold = weight >= 6 && weight <= 9;
            if (e.attribute("oblique") == "true") {
                // Italic comes from its own attribute but is also put into the flags, where
                // getFontExtension looks for it.
                entry->fontFlags |= 0x100;
                entry->italic = true;
            }
        }
        entry->fontResourceName = e.attribute("resourceName");
        entry->fontName = e.attribute("fontName");
        entry->familyName = e.attributeIfPresent("familyName").value_or(entry->fontName);
        // The index is taken before the entry is appended. If a name occurs twice, the later entry
        // is the one found by name. Favourites store these indices too, so entries must not be
        // removed or reordered.
        iFontLookup[entry->fontName] = static_cast<int>(iFontInfos.size());
        iFontInfos.push_back(entry);
    }
}

int QKFontManager::indexOf(const std::string& name) const {
    auto found = iFontLookup.find(name);
    return found == iFontLookup.end() ? -1 : found->second;
}

QKFontListEntryPtr QKFontManager::getFontInfo(const std::string& name) const {
    const int i = indexOf(name);
    return i < 0 ? nullptr : iFontInfos[i];
}

bool QKFontManager::fontIsExternal(const std::string& name) const {
    auto entry = getFontInfo(name);
    return entry && entry->external;
}

// There is one delegate for all checks: the callbacks read iCheckDelegate when the answer arrives,
// so a second call made meanwhile redirects the answer to the first as well.
void QKFontManager::checkFontsAvailable(const neb::NEBObjectPtr& delegate) {
    iCheckDelegate = delegate;
    const std::string server = fontServerURL();
    auto self = std::static_pointer_cast<QKFontManager>(shared_from_this());
    if (server.empty()) {
        // No server configured: nothing to ask, the answer comes at once.
        tell(iCheckDelegate, FONTS_UNAVAILABLE_SELECTOR, self);
        return;
    }
    std::weak_ptr<QKFontManager> weak = self;
    neb::NEBLoadManager::get_instance()->addCMFRequest(
        server + FONT_SERVER_CHECK_FILE,
        [weak](const aeris::EventPtr&) {
            if (auto m = weak.lock()) tell(m->iCheckDelegate, FONTS_AVAILABLE_SELECTOR, m);
        },
        [weak](const aeris::EventPtr&) {
            if (auto m = weak.lock()) tell(m->iCheckDelegate, FONTS_UNAVAILABLE_SELECTOR, m);
        });
}

// Returns 0 when the font cannot be had, 1 when fontInfo is ready, and 2 when a download was
// started and the delegate will get a message. Only the last case sends one, so callers have to
// handle 1 themselves.
int QKFontManager::checkFont(const std::string& name, const neb::NEBObjectPtr& delegate,
                             const std::function<void()>& progressCallback) {
    const int index = indexOf(name);
    if (index < 0) return 0;
    QKFontListEntry& entry = *iFontInfos[index];
    if (entry.fontInfo) return 1;
    try {
        // Kept bytes are tried before the external branch, so a downloaded OpenType font dropped
        // by uncheckFont is parsed again without another download.
        if (entry.isOTF && entry.byteArray) {
            entry.fontInfo = QKFontUtils::parseOTFFont(entry.offsets, *entry.byteArray, progressCallback);
            return 1;
        }
        if (entry.external) {
            loadExternalFont(name, delegate, FONT_LOADED_SELECTOR, progressCallback);
            return 2;
        }
        if (entry.isOTF) {
            auto bytes = QKBinaryResource::getBinaryData(entry.fontResourceName);
            if (!bytes) return 0;
            entry.fontInfo = QKFontUtils::parseOTFFont(entry.offsets, *bytes, progressCallback);
            // The bytes are kept only after they have parsed; a file that throws is not stored.
            entry.byteArray = bytes;
            return 1;
        }
        const aeris::XML svg = neb::NEBXMLResource::getXML(entry.fontResourceName);
        if (svg.isNull()) return 0;
        entry.fontInfo = QKFontUtils::parseSVGFont(svg);
        return 1;
    } catch (const aeris::Error&) {
        // A built-in file that does not read is as good as missing.
        entry.fontInfo = nullptr;
        return 0;
    }
}

// Returns 0 for an unknown name, 1 when there is nothing to download, and 2 when an answer will
// follow. With 0 or 1 the delegate gets no message.
int QKFontManager::loadExternalFont(const std::string& name, const neb::NEBObjectPtr& delegate,
                                    const std::string& selector, const std::function<void()>& progressCallback) {
    const int index = indexOf(name);
    if (index < 0) return 0;
    const QKFontListEntryPtr& entry = iFontInfos[index];
    if (!entry->external || entry->fontInfo) return 1;
    auto download = std::make_shared<Download>(Download{entry, delegate, selector, progressCallback});
    const std::string server = fontServerURL();
    if (server.empty() || !plainName(entry->fontResourceName)) {
        // No server, or a file name that would leave the font folder: a failed download,
        // answered after this call like any other.
        std::weak_ptr<QKFontManager> weak = std::static_pointer_cast<QKFontManager>(shared_from_this());
        // Deferred so that the caller has its return value of 2 before the error message reaches
        // the delegate.
        aeris::MainLoop::instance()->callLater([weak, download] {
            if (auto m = weak.lock()) m->failed(download);
        });
        return 2;
    }
    std::weak_ptr<QKFontManager> weak = std::static_pointer_cast<QKFontManager>(shared_from_this());
    neb::NEBLoadManager::Handler progress;
    if (progressCallback) progress = [progressCallback](const aeris::EventPtr&) { progressCallback(); };
    neb::NEBLoadManager::get_instance()->addDataRequest(
        server + entry->fontResourceName,
        [weak, download](const aeris::EventPtr& event) {
            if (auto m = weak.lock()) m->downloaded(download, event);
        },
        [weak, download](const aeris::EventPtr&) {
            if (auto m = weak.lock()) m->failed(download);
        },
        entry->isOTF ? "binary" : "text", progress);
    return 2;
}

// Parses the file that arrived and stores the result in the shared entry, so later calls of
// checkFont return 1. Any aeris::Error on the way, a missing loader or missing bytes included, is
// reported as a failed download.
void QKFontManager::downloaded(const std::shared_ptr<Download>& download, const aeris::EventPtr& event) {
    QKFontListEntry& entry = *download->entry;
    auto loader = event ? event->targetAs<aeris::URLLoader>() : nullptr;
    try {
        if (!loader) throw aeris::Error("no loader");
        if (entry.isOTF) {
            auto bytes = loader->bytes();
            if (!bytes) throw aeris::Error("no bytes");
            entry.fontInfo = QKFontUtils::parseOTFFont(entry.offsets, *bytes, download->progressCallback);
            entry.byteArray = bytes;
        } else {
            entry.fontInfo = QKFontUtils::parseSVGFont(aeris::XML::parse(loader->text()));
        }
    } catch (const aeris::Error&) {
        entry.fontInfo = nullptr;
        failed(download);
        return;
    }
    // Sent outside the try block, so an error thrown by the receiver is not mistaken for a damaged
    // font.
    tell(download->delegate, download->selector, std::static_pointer_cast<QKFontManager>(shared_from_this()));
}

// The error selector is the same for each download; the selector given by the caller is used for
// success only.
void QKFontManager::failed(const std::shared_ptr<Download>& download) {
    tell(download->delegate, FONT_LOADERROR_SELECTOR, std::static_pointer_cast<QKFontManager>(shared_from_this()));
}

// Drops the parsed font but keeps byteArray, so an OpenType font can be parsed again from memory,
// while an external SVG font has to be downloaded anew.
void QKFontManager::uncheckFont(const std::string& name) {
    if (auto entry = getFontInfo(name)) entry->fontInfo = nullptr;
}

// For an external font this returns an empty sprite at once, and the image shows up in it when the
// download ends. For a built-in font the image comes from a resource, and the target gets its
// message before this method returns.
std::shared_ptr<aeris::DisplayObject> QKFontManager::getPreviewForFont(const QKFontListEntryPtr& entry,
                                                                      const neb::NEBObjectPtr& target) {
    if (!entry) return nullptr;
    auto self = std::static_pointer_cast<QKFontManager>(shared_from_this());
    if (!entry->preview && entry->external) {
        auto holder = std::make_shared<aeris::Sprite>();
        entry->preview = holder;
        const std::string server = fontServerURL();
        if (server.empty() || !plainName(entry->clsName + ".png")) {
            // Nothing that could be fetched: as if the fetch had failed.
            if (target) {
                iPreviewLoadInfo = nullptr;
                neb::NEBControlMessage::send(target, FONT_PREVIEW_NOT_AVAILABLE, self);
            }
            return holder;
        }
        std::weak_ptr<QKFontManager> weak = self;
        // The callbacks must know which load they belong to, but it exists only once addCMFRequest
        // returns, so they share this slot, which is filled afterwards. It is weak so that the
        // callbacks do not keep the display object alive.
        auto pending = std::make_shared<std::weak_ptr<aeris::DisplayObject>>();
        auto load = neb::NEBLoadManager::get_instance()->addCMFRequest(
            server + entry->clsName + ".png",
            [weak, pending](const aeris::EventPtr&) {
                if (auto m = weak.lock()) m->previewEnded(pending->lock(), true);
            },
            [weak, pending](const aeris::EventPtr&) {
                if (auto m = weak.lock()) m->previewEnded(pending->lock(), false);
            });
        if (load) {
            *pending = load;
            holder->addChild(load);
        }
        // Only the latest request with a target is remembered; an earlier one still loads its
        // image into its holder but is no longer answered.
        if (target) iPreviewLoadInfo = std::make_shared<PreviewLoadInfo>(PreviewLoadInfo{target, holder, load});
        return holder;
    }
    if (!entry->preview) {
        // The image resource is named after the font's resource with "-img" added. When there is
        // none, preview stays null and the next call looks again.
        auto image = neb::NEBImageResource::loadImage(entry->fontResourceName + "-img");
        entry->preview = image ? image->get_displayObject() : nullptr;
    }
    if (target) {
        // The load info is set only around the message, so the receiver can read it while handling
        // the call.
        iPreviewLoadInfo = std::make_shared<PreviewLoadInfo>(PreviewLoadInfo{target, entry->preview, nullptr});
        neb::NEBControlMessage::send(target, FONT_PREVIEW_AVAILABLE, self);
        iPreviewLoadInfo = nullptr;
    }
    return entry->preview;
}

// Ends an external preview. A failed image is taken out of its holder, while the holder itself
// stays, since the caller may already be showing it.
void QKFontManager::previewEnded(const std::shared_ptr<aeris::DisplayObject>& load, bool arrived) {
    if (!arrived && load) {
        if (auto holder = load->parent()) holder->removeChild(load);
    }
    auto info = iPreviewLoadInfo;
    // The load identifies the request: if a newer preview has replaced iPreviewLoadInfo, its
    // eventTarget differs and no message is sent for this one.
    const bool answered = info && load && info->eventTarget == load;
    if (answered) {
        auto self = std::static_pointer_cast<QKFontManager>(shared_from_this());
        if (auto target = info->msgTarget.lock())
            neb::NEBControlMessage::send(target, arrived ? FONT_PREVIEW_AVAILABLE : FONT_PREVIEW_NOT_AVAILABLE, self);
    }
    // An earlier request's image leaves the latest request waiting for its own.
    if (answered) iPreviewLoadInfo = nullptr;
}

// The list runs from oldest to newest. Adding a font that is already in it changes nothing, not
// even its place, and an unknown name is ignored.
void QKFontManager::addFontToFavorites(const std::string& name) {
    const int index = indexOf(name);
    if (index < 0) return;
    if (std::find(iFavIndexArray.begin(), iFavIndexArray.end(), index) != iFavIndexArray.end()) return;
    iFavIndexArray.push_back(index);
    iFontInfos[index]->favorite = true;
    // A call adds one entry at most, so removing one is enough to get back to the limit. The
    // oldest goes, and its favorite flag is cleared first, while its index is still at the front.
    if (iFavIndexArray.size() > static_cast<std::size_t>(MAX_FONT_FAVORITES)) {
        iFontInfos[iFavIndexArray.front()]->favorite = false;
        iFavIndexArray.erase(iFavIndexArray.begin());
    }
}

// Joins width, weight and slant in that order with single spaces, leaving out empty parts: flags
// of 0x137 from the font list give "Condensed Bold Italic". When no part remains the name is
// "Regular".
std::string QKFontManager::getFontExtension(const QKFontListEntry& entry) {
    std::string text = entry.fontWidth.value_or("");
    auto append = [&](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ' ';
        text += part;
    };
    append(entry.fontWeight.value_or(""));
    if (entry.fontFlags & 0x100) append("Italic");
    return text.empty() ? "Regular" : text;
}

}  // namespace editor::text
