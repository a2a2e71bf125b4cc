#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "neb/application/NEBModule.h"

namespace aeris {
class BitmapData;
}

namespace media {

// Keeps the pictures dropped on it: each becomes two package files of one new name, the
// full picture in "collectorDataCache" and a thumbnail (shorter side 150, each side held
// within 1-4096) in "collectorThumbnailCache" under the storage folder, written data
// first; at start the thumbnails are read back and listed. A package file holds "mainXML"
// (<bitmap width height/>) and "binary" (ARGB bytes, straight colour, rows top-down).
//
// Only drags of this application's own media sources are taken (the clipboard's "neb:text"
// "token", "imageInfo" and "target", a registered source). A file whose sizes are out of
// range or do not match its pixel bytes, or that is no package, is listed without a
// thumbnail; a picture with a zero side is not stored. Main thread only.
class QKMediaCollector : public neb::NEBModule {
public:
    static constexpr int THUMBNAIL_SIDE = 150;
    static constexpr int MAX_SIDE = 4096;
    static constexpr const char* THUMBNAIL_FOLDER = "collectorThumbnailCache";
    static constexpr const char* DATA_FOLDER = "collectorDataCache";

    struct Item {
        std::string name;
        std::filesystem::path thumbnailFile;
        std::filesystem::path dataFile;
        std::shared_ptr<aeris::BitmapData> thumbnailBitmapData;
    };

    static std::shared_ptr<QKMediaCollector> instance();
    const std::vector<Item>& get_itemList() const { return iItemList; }

    // The thumbnail's size for a picture: sides floor(side x s) with s = 150 / the shorter
    // side, each held within 1-4096; none for a zero side.
    static bool thumbnailSize(int width, int height, int& thumbWidth, int& thumbHeight);

    // Opens (and makes) the two folders under `root` and lists the stored thumbnails.
    virtual void openCaches(const std::filesystem::path& root);
    // Stores a picture as a new item; false when it is not stored.
    virtual bool storeImage(const std::shared_ptr<aeris::BitmapData>& bitmap);

    void moduleDidInit() override;
    bool dragMessageAccept(const std::shared_ptr<neb::NEBDragMessage>& msg) override;
    bool dragMessageDrop(const std::shared_ptr<neb::NEBDragMessage>& msg) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    std::string className() const override { return "QKMediaCollector"; }

    static void resetForTesting();

protected:
    void construct(const aeris::XML& xml) override;

private:
    std::filesystem::path iThumbnailCache;
    std::filesystem::path iDataCache;
    std::vector<Item> iItemList;
};

}  // namespace media
