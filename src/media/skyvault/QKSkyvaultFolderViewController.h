#pragma once

#include "media/QKMediaViewController.h"

namespace media {

// One Sky Vault folder on the media browser's GPU grid: the source's listing, tile
// thumbnails, unsupported files dimmed. Above the texture budget only the cells of a
// window around the first visible one keep their representations; the others are
// released and set up again when they come back into view.
class QKSkyvaultFolderViewController : public QKMediaSourceViewController {
public:
    static constexpr double UNSUPPORTED_ALPHA = 0.3;

    using QKMediaSourceViewController::QKMediaSourceViewController;

    void onTableControlDidFillItem(const aeris::Value& item) override;
    void clearTextureCache();
    void tableControlSetupItemAtIndex(ui::QKATableControl& table, int index, int count,
                                      const neb::NEBDisplayObject3DPtr& node) override;
    void tableControlClearItemAtIndex(ui::QKATableControl& table, int index, int count,
                                      const neb::NEBDisplayObject3DPtr& node) override;
    void unload() override;

private:
    // A cell that goes stops its thumbnail's load (else the load outlives the cell).
    void stopThumbnail(int index);

    std::string className() const override { return "QKSkyvaultFolderViewController"; }
};

}  // namespace media
