#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Event.h"
#include "editor/text/QKFontUtils.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class DisplayObject;
}

namespace editor::text {

// One font of the font list ("fontlist" resource, one "font" element each).
struct QKFontListEntry {
    std::string fontName, familyName, fontResourceName;
    bool external = false;
    bool favorite = false;
    std::shared_ptr<aeris::DisplayObject> preview;
    FontPtr fontInfo;                // the parsed font while the font is in use
    aeris::ByteArrayPtr byteArray;   // an OpenType font's file once obtained, kept for re-parsing
    bool isOTF = false;
    // OpenType entries only:
    std::string clsName;
    QKFontOffsets offsets;
    double firstChar = 0, lastChar = 0, xHeight = 0, capHeight = 0;
    int fontFlags = 0;
    std::optional<std::string> fontWeight, fontWidth;
    bool bold = false, italic = false;
};
using QKFontListEntryPtr = std::shared_ptr<QKFontListEntry>;

// The owner of the outline fonts the web-font text tool sets text in: the font list,
// making a font ready (parsing a built-in file, or downloading it from the font server
// first), favourites, and whether the font server can be reached.
//
// The font server's host is the configuration entry "fontServerHost", empty unless the
// installation sets one: without it the server counts as unreachable ("fontsUnavailable")
// and external fonts fail to load ("fontLoadError"). Its files are fetched over HTTPS
// with verified certificates; a downloaded font that does not parse is a load error too.
// Main thread only.
class QKFontManager : public neb::NEBMessageHandler {
public:
    static constexpr int MAX_FONT_FAVORITES = 6;
    static constexpr const char* FONT_SERVER_HOST_SETTING = "fontServerHost";
    static constexpr const char* FONT_SERVER_PATH = "/resources/parvel/appfonts/";
    static constexpr const char* FONT_SERVER_CHECK_FILE = "CorvelPro.png";
    static constexpr const char* FONT_LOADED_SELECTOR = "fontLoaded";
    static constexpr const char* FONT_LOADERROR_SELECTOR = "fontLoadError";
    static constexpr const char* FONTS_AVAILABLE_SELECTOR = "fontsAvailable";
    static constexpr const char* FONTS_UNAVAILABLE_SELECTOR = "fontsUnavailable";

    // The last constructed manager.
    static std::shared_ptr<QKFontManager> instance();
    // "https://<host>/resources/parvel/appfonts/", or "" when no (valid) host is set.
    static std::string fontServerURL();

    const std::vector<QKFontListEntryPtr>& fontInfos() const { return iFontInfos; }
    // Reads the "font" children of a font list (postCreate reads the "fontlist" resource).
    void readFontList(const aeris::XML& list);

    void checkFontsAvailable(const neb::NEBObjectPtr& delegate);
    QKFontListEntryPtr getFontInfo(const std::string& name) const;
    bool fontIsExternal(const std::string& name) const;
    // 0: unknown (or a built-in file missing or damaged), 1: ready now, 2: downloading.
    int checkFont(const std::string& name, const neb::NEBObjectPtr& delegate,
                  const std::function<void()>& progressCallback = {});
    // 0: unknown, 1: nothing to download, 2: started.
    int loadExternalFont(const std::string& name, const neb::NEBObjectPtr& delegate, const std::string& selector,
                         const std::function<void()>& progressCallback = {});
    void uncheckFont(const std::string& name);
    // The entry's preview holder, made on first use: a built-in font's "<resource>-img"
    // image, an external font's "<cls>.png" from the server (empty until it arrives; a
    // cls that is not a plain file name is never fetched). target, when given, is told
    // "FONT_PREVIEW_AVAILABLE" or "FONT_PREVIEW_NOT_AVAILABLE"; only the latest request
    // with a target is answered.
    std::shared_ptr<aeris::DisplayObject> getPreviewForFont(const QKFontListEntryPtr& entry,
                                                            const neb::NEBObjectPtr& target = nullptr);
    // The preview notification being delivered or pending (null otherwise).
    struct PreviewLoadInfo {
        std::weak_ptr<neb::NEBObject> msgTarget;
        std::shared_ptr<aeris::DisplayObject> preview;
        std::shared_ptr<aeris::DisplayObject> eventTarget;  // the pending image load
    };
    const std::shared_ptr<PreviewLoadInfo>& previewLoadInfo() const { return iPreviewLoadInfo; }
    static constexpr const char* FONT_PREVIEW_AVAILABLE = "FONT_PREVIEW_AVAILABLE";
    static constexpr const char* FONT_PREVIEW_NOT_AVAILABLE = "FONT_PREVIEW_NOT_AVAILABLE";
    void addFontToFavorites(const std::string& name);
    static std::string getFontExtension(const QKFontListEntry& entry);

    void construct(const aeris::XML& xml) override;
    void postCreate() override;

private:
    // One download: the entry it parses into is its own, whatever starts later.
    struct Download {
        QKFontListEntryPtr entry;
        std::weak_ptr<neb::NEBObject> delegate;
        std::string selector;
        std::function<void()> progressCallback;
    };
    void downloaded(const std::shared_ptr<Download>& download, const aeris::EventPtr& event);
    void failed(const std::shared_ptr<Download>& download);
    int indexOf(const std::string& name) const;

    std::vector<QKFontListEntryPtr> iFontInfos;
    std::map<std::string, int> iFontLookup;
    std::vector<int> iFavIndexArray;
    std::weak_ptr<neb::NEBObject> iCheckDelegate;
    std::shared_ptr<PreviewLoadInfo> iPreviewLoadInfo;

    void previewEnded(const std::shared_ptr<aeris::DisplayObject>& load, bool arrived);
};

}  // namespace editor::text
