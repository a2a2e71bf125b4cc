// The gallery's publish list and its runs: the channels this machine can use, the publish
// mode for one of them, the formats, the chosen projects, and the run through a publish
// manager module whose single answer ends the mode.

#include <algorithm>
#include <cmath>

#include "aeris/core/MainLoop.h"
#include "convert/QKStoreFile.h"
#include "extension/native/PictureFolder.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryTracking.h"
#include "media/publish/QKMediaPublishManager.h"
#include "media/publish/QKPublishTarget.h"
#include "media/publish/QKPublishTargetObject.h"
#include "media/sync/QKSyncEngine.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBButtonTheme.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"

namespace gallery {

namespace {

namespace publish = media::publish;

constexpr int kChannelButtons = 7;
constexpr int kFormatButtons = 4;
// The format buttons' drawn width (gallery.xml).
constexpr double kFormatWidth = 64;

struct ChannelRow {
    const char* channel;
    const char* label;
};

// The list's order; the labels name this system's places.
constexpr ChannelRow kChannels[] = {
    {"publishSkyvault", "$$$/QKGallery/Upload to Sky Vault=Upload to Sky Vault"},
    {"publishCameraRoll", "$$$/QKGallery/Android/Save to Gallery=Save to Gallery"},
    {"publishOpenIn", "$$$/QKGallery/Share...=Share..."},
    {"publishFacebook", "$$$/QKGallery/Share to Social Network=Social Network"},
    {"publishMail", "$$$/QKGallery/E-mail=E-mail"},
    {"publishPrinter", "$$$/QKGallery/Send to Printer=Send to Printer"},
    {"publishDocuments", "$$$/QKGallery/Copy to Documents=Copy to Documents"},
};

std::string channelLabel(const std::string& channel) {
    for (const auto& row : kChannels)
        if (channel == row.channel) return neb::NEBLocale::getStringForKey(row.label);
    return channel;
}

}  // namespace

std::vector<std::string> QKGallery::publishChannels() {
    publish::buildPublishTargets();
    std::vector<std::string> channels;
    for (const auto& row : kChannels) {
        const std::string channel = row.channel;
        // Uploading by hand while the sync runs would race it.
        if (channel == publish::QKPublishSkyvaultTarget::SELECTOR &&
            media::QKSyncEngine::get_instance()->get_isStarted())
            continue;
        auto target = publish::QKPublishTarget::getPublishTargetForChannel(channel);
        if (target && target->available()) channels.push_back(channel);
    }
    return channels;
}

void QKGallery::showPublishChannels() {
    if (iTrackMode == TRACK_PUBLISH || iPublishManager) return;
    closeCloudBar();
    hideTipsForMode();
    iPublishChannels = publishChannels();
    auto view = get_containerView();
    const int shown = std::min<int>(int(iPublishChannels.size()), kChannelButtons);
    // The buttons share the bar's width left of Cancel, each at least as wide as its label:
    // the bar wraps those that do not fit onto more rows (fitBars).
    const double share = shown > 0 ? (564.0 - 4.0) / shown - 4 : 0;
    double x = 4;
    for (int i = 0; view && i < kChannelButtons; ++i) {
        auto button = std::dynamic_pointer_cast<neb::NEBButton>(view->findViewByID("galleryChannel" + std::to_string(i)));
        if (!button) continue;
        button->set_visible(i < shown);
        if (i >= shown) continue;
        button->set_title(channelLabel(iPublishChannels[std::size_t(i)]));
        // The label is measured once drawn (by the theme, where there is one).
        button->refreshGraphics();
        const double label = neb::NEBButtonTheme::get_instance() ? std::ceil(button->calcMinWidth()) : 0;
        const double width = std::max(share, label);
        button->moveTo(x, button->get_y());
        button->sizeTo(width, button->get_height());
        button->refreshGraphics();
        x += width + 4;
    }
    updatePublishBar();
}

void QKGallery::hidePublishChannels() {
    iPublishChannels.clear();
    updatePublishBar();
}

void QKGallery::beginPublish(const std::string& chosen) {
    if (iTrackMode == TRACK_PUBLISH) return;
    const std::string channel = chosen;  // it may lie in the list cleared below
    publish::buildPublishTargets();
    auto target = publish::QKPublishTarget::getPublishTargetForChannel(channel);
    if (!target) return;
    iPublishChannels.clear();
    hideTipsForMode();
    iPublishChannel = channel;
    iPublishTarget = target;
    iTrackMode = TRACK_PUBLISH;
    iPublishSelection.clear();
    // Each opening starts at the target's default format.
    iPublishFormat = iPublishTarget->getDefaultContentTypeIndex();
    auto view = get_containerView();
    const auto& formats = iPublishTarget->contentTypes();
    // One format is no choice: no buttons then.
    const std::size_t shownFormats = iPublishTarget->hasContentTypes() ? formats.size() : 0;
    for (std::size_t i = 0; view && i < kFormatButtons; ++i) {
        auto button = std::dynamic_pointer_cast<neb::NEBButton>(view->findViewByID("galleryPublishType" + std::to_string(i)));
        if (!button) continue;
        button->set_visible(i < shownFormats);
        if (i >= shownFormats) continue;
        // A title set is drawn only once the button draws again: an earlier target's stays.
        button->set_title(formats[i].uiName);
        button->refreshGraphics();
        // As wide as its label ("Picto Go (KLDX)" was cut at the drawn 64 units): the bar
        // lays the wider ones out again, on more rows where they do not fit (fitBars).
        const double label = neb::NEBButtonTheme::get_instance() ? std::ceil(button->calcMinWidth()) : 0;
        if (const double width = std::max(kFormatWidth, label); width != button->get_width()) {
            button->sizeTo(width, button->get_height());
            button->refreshGraphics();
        }
    }
    auto setText = [&view](const char* id, const std::string& text) {
        auto line = view ? std::dynamic_pointer_cast<neb::NEBText>(view->findViewByID(id)) : nullptr;
        if (!line) return;
        line->set_text(text);
        line->refreshGraphics();
    };
    const auto texts = QKGalleryTracking::infoTexts(TRACK_PUBLISH, channel, "NEBOSLinux");
    setText("galleryPublishTitle", texts.title.empty() ? iPublishTarget->uiName() : texts.title);
    setText("galleryPublishSubtitle", texts.subtitle);
    updatePublishBar();
}

void QKGallery::setPublishFormat(int index) {
    const int count = iPublishTarget ? int(iPublishTarget->contentTypes().size()) : 0;
    if (index >= 0 && index < count) iPublishFormat = index;
    updatePublishBar();
}

void QKGallery::togglePublishItem(const std::string& path) {
    if (iTrackMode != TRACK_PUBLISH || iPublishManager) return;
    auto found = std::find(iPublishSelection.begin(), iPublishSelection.end(), path);
    if (found != iPublishSelection.end()) {
        iPublishSelection.erase(found);
    } else {
        iPublishSelection.push_back(path);
        // Beyond the target's limit the newest choice wins over the oldest.
        const int max = iPublishTarget->maxFilesToPublish();
        if (max >= 0 && int(iPublishSelection.size()) > max) iPublishSelection.erase(iPublishSelection.begin());
    }
    updatePublishBar();
}

void QKGallery::publishSelected() {
    if (iTrackMode != TRACK_PUBLISH || iPublishManager || iPublishSelection.empty()) return;
    auto manager = std::dynamic_pointer_cast<publish::QKMediaPublishManager>(
        neb::NEBModule::createFromResource("mediaPublishManager"));
    if (!manager) return;
    std::vector<aeris::Value> files;
    for (const auto& path : iPublishSelection) files.emplace_back(std::make_shared<convert::QKStoreFile>(path));
    iPublishManager = manager;
    updatePublishBar();
    manager->setup(get_containerView(), iPublishTarget, std::move(files), iPublishFormat,
                   std::make_shared<neb::NEBStateMessage>("mediaPublishManager", sharedAs<neb::NEBObject>(), "None"),
                   storeFolder());
}

void QKGallery::endPublish() {
    if (auto manager = std::move(iPublishManager)) {
        iPublishManager = nullptr;
        manager->deleteModule();
    }
    iTrackMode = TRACK_NONE;
    iPublishSelection.clear();
    iPublishChannels.clear();
    updatePublishBar();
}

void QKGallery::publishAnswer(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    const bool complete = state == publish::QKMediaPublishManager::PUBLISHING_COMPLETE;
    if (!complete && state != publish::QKMediaPublishManager::PUBLISHING_CANCELED) return;
    // The manager is still inside its own call: it goes on a later turn.
    if (auto manager = std::move(iPublishManager)) {
        iPublishManager = nullptr;
        aeris::MainLoop::instance()->callLater([manager] { manager->deleteModule(); });
    }
    const std::string title = iPublishTarget ? iPublishTarget->uiName() : std::string();
    // A run that leaves files in a folder of this machine says where, as nothing else shows it.
    std::string folder;
    if (iPublishChannel == publish::QKPublishDocumentsTarget::SELECTOR)
        folder = publish::QKPublishDocumentsTargetObject::outputFolder();
    else if (iPublishChannel == publish::QKPublishCameraRollTarget::SELECTOR)
        folder =
            (extension::native::PictureFolder::picturesRoot() / extension::native::kSavedPhotosFolderName).string();
    endPublish();
    if (complete && !folder.empty())
        alert(title, neb::NEBLocale::getStringForKey("$$$/QKGallery/SavedIn=Saved in ") + folder);
}

bool QKGallery::publishMessage(const std::string& selector, const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto senderID = [&message] {
        auto sender = std::dynamic_pointer_cast<neb::NEBObject>(message->get_sender());
        return sender ? sender->get_id() : std::string();
    };
    if (selector == "galleryExport") {
        showPublishChannels();
        return true;
    }
    if (selector == "galleryPublishChannel") {
        // The button's id names the channel's place in the list: "galleryChannel" and its index.
        const std::string id = senderID();
        constexpr std::string_view prefix = "galleryChannel";
        if (id.rfind(prefix, 0) != 0) return true;
        const std::size_t index = std::size_t(std::atoi(id.c_str() + prefix.size()));
        if (index < iPublishChannels.size()) beginPublish(std::string(iPublishChannels[index]));
        return true;
    }
    if (selector == "galleryChannelCancel") {
        hidePublishChannels();
        return true;
    }
    if (selector == "galleryPublishFormat") {
        // The button's id names the format: "galleryPublishType" and its index.
        const std::string id = senderID();
        constexpr std::string_view prefix = "galleryPublishType";
        if (id.rfind(prefix, 0) == 0) setPublishFormat(std::atoi(id.c_str() + prefix.size()));
        return true;
    }
    if (selector == "galleryPublishOK") {
        publishSelected();
        return true;
    }
    if (selector == "galleryPublishCancel") {
        endPublish();
        return true;
    }
    return false;
}

}  // namespace gallery
