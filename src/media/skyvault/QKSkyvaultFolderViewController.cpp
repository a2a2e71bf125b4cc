/*
 * Dims the thumbnails and titles of unsupported files in one folder's grid and frees image memory
 * when the texture budget is exceeded. A filled cell triggers the budget check, which releases the
 * cells outside the visible window and invalidates them. Setup, clearing, release and unloading of
 * a cell go through the same helper, which drops its thumbnail image first.
 */
#include "media/skyvault/QKSkyvaultFolderViewController.h"

#include "media/skyvault/QKSkyvaultMediaHandler.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "ui/QKADisplayObjectRepresentation.h"
#include "ui/QKAImage.h"

namespace media {

void QKSkyvaultFolderViewController::onTableControlDidFillItem(const aeris::Value& item) {
    if (!item.isNullOrUndefined() && !isFolder(item)) {
        if (auto representation = getRepresentation(item)) {
            const double alpha = isSupported(item) ? 1.0 : UNSUPPORTED_ALPHA;
            for (const char* state : {STATE_THUMBNAIL, STATE_TITLE})
                if (auto sprite = representation->getDisplayState(state)) sprite->set_alpha(alpha);
        }
    }
    // Runs for a null item or a folder too, since any filled cell may have pushed texture memory
    // over the budget.
    clearTextureCache();
}

void QKSkyvaultFolderViewController::clearTextureCache() {
    auto table = tableControl();
    if (!table) return;
    const int count = int(table->get_itemCount());
    for (int index : QKSkyvaultMediaHandler::releasedByTextureBudget(double(neb::NEBTexture::memoryCount),
                                                                     table->getIndexOfFirstVisibleItem(), count)) {
        // Must come before releaseRepresentation: stopThumbnail reaches the image through the
        // representation. An index with nothing to release is not invalidated.
        stopThumbnail(index);
        if (!releaseRepresentation(index)) continue;
        table->invalidateItem(index);
    }
}

}  // namespace media

namespace media {

void QKSkyvaultFolderViewController::stopThumbnail(int index) {
    auto representation = getRepresentation(itemAt(index));
    auto image = representation ? std::dynamic_pointer_cast<ui::QKAImage>(representation->getDisplayState(STATE_THUMBNAIL))
                                : nullptr;
    if (image) image->releaseImage();
}

void QKSkyvaultFolderViewController::tableControlSetupItemAtIndex(ui::QKATableControl& table, int index, int count,
                                                                  const neb::NEBDisplayObject3DPtr& node) {
    stopThumbnail(index);
    QKMediaSourceViewController::tableControlSetupItemAtIndex(table, index, count, node);
}

void QKSkyvaultFolderViewController::tableControlClearItemAtIndex(ui::QKATableControl& table, int index, int count,
                                                                  const neb::NEBDisplayObject3DPtr& node) {
    stopThumbnail(index);
    QKMediaSourceViewController::tableControlClearItemAtIndex(table, index, count, node);
}

void QKSkyvaultFolderViewController::unload() {
    // Goes before the base unload, while iItems and the representations can still be looked up.
    for (int i = 0; i < int(iItems.size()); ++i) stopThumbnail(i);
    QKMediaSourceViewController::unload();
}

}  // namespace media
