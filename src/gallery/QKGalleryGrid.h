#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "neb/core/NEBMessageHandler.h"
#include "ui/QKATableControl.h"

namespace aeris {
class BitmapData;
class DisplayObject;
}  // namespace aeris

namespace neb {
class NEBAnimation;
class NEBSprite3D;
}  // namespace neb

namespace convert {
class QKConverterManager;
}

namespace ui {
class QKADisplayObjectRepresentation;
}

namespace gallery {

struct QKGalleryItem;

// One cell of the gallery's grid: the way back out of a folder, a folder or a project
// (its thumbnail, null when the file carries none).
struct QKGalleryCell {
    enum class Kind { Back, Folder, Project };
    Kind kind = Kind::Project;
    std::shared_ptr<QKGalleryItem> item;  // null for Back
    std::string title;
    std::string path;  // the project's file
    std::shared_ptr<aeris::BitmapData> thumbnail;
    bool thumbnailRead = false;  // `thumbnail` holds what the file carries (null: none)
    bool chosen = false;
    double alpha = 1;  // a cell a mode does not take is dimmed
    // The sync look: the badge's display state (empty for none), the short title beside
    // it, a project's bar width in pixels (below 0: no bar), a folder's moving strip.
    std::string badge;
    bool shortTitle = false;
    double progressWidth = -1;
    bool folderProgress = false;
    bool sameSyncLook(const QKGalleryCell& other) const {
        return badge == other.badge && shortTitle == other.shortTitle && progressWidth == other.progressWidth &&
               folderProgress == other.folderProgress;
    }
};

// The gallery's cells on the GPU grid (`QKATableControl` in a `QKACanvasView`): the grid
// asks for the cells that come into view; each is set up with its title (and the
// folder's or Back's picture, and the frame a chosen cell shows), filled with its
// thumbnail once the scroll is slow, and given back when it leaves. Thumbnails are read
// one at a time, one a turn of the runtime's loop, in the order the cells were filled, and
// only for cells still on show; another level or a tap drops those still waiting. A lost
// GPU context draws every cell on show again. Main thread only.
class QKGalleryGrid : public neb::NEBMessageHandler, public ui::QKATableControlDelegate {
public:
    static constexpr double ITEM_WIDTH = 150;
    static constexpr double ITEM_HEIGHT = 150;
    static constexpr double ITEM_SPACE = 16;
    static constexpr double ITEM_OFFSET = 16;
    static constexpr double THUMB_SIDE = 110;
    static constexpr double TITLE_TOP = 116;
    static constexpr double TITLE_HEIGHT = 26;
    static constexpr std::uint32_t CHOSEN_COLOR = 0x3A8EE6;
    // The display states of a cell.
    static constexpr const char* STATE_THUMBNAIL = "thumbnail";
    static constexpr const char* STATE_FOLDER = "folderClip";
    static constexpr const char* STATE_TITLE = "titleClip";
    static constexpr const char* STATE_SELECTION = "selectionClip";
    static constexpr const char* STATE_TITLE_SHORT = "titleClipShort";
    static constexpr const char* STATE_PROGRESS = "progress";
    static constexpr const char* STATE_FOLDER_PROGRESS = "folderProgress";
    static constexpr std::uint32_t PROGRESS_COLOR = 0x3A8EE6;
    static constexpr double PROGRESS_HEIGHT = 4;

    QKGalleryGrid();
    ~QKGalleryGrid() override;

    // Serves this grid from now on (its cell geometry set here); null lets it go. The grid
    // let go gives its cells back, or with keepShown keeps what they show (a page sliding
    // out) until release.
    void attach(const std::shared_ptr<ui::QKATableControl>& table, bool keepShown = false);
    // A grid let go with its cells kept gives them back (nothing for any other).
    void release(const std::shared_ptr<ui::QKATableControl>& table);
    bool keepsShown(const std::shared_ptr<ui::QKATableControl>& table) const { return iKept.count(table.get()) > 0; }
    const std::shared_ptr<ui::QKATableControl>& table() const { return iTable; }

    // The cells of a level; `fromTop` starts it at its top, else the scroll stays. The same
    // level with one cell more makes room for it: the cells after its place slide one slot
    // on, then it grows in around its middle (at once, without the slide, where the level
    // held fewer than two items or it comes last); the other cells keep what they show.
    void show(std::vector<QKGalleryCell> cells, bool fromTop);
    // The place of a cell still making its way in (its cell set up once the others made
    // room), or none.
    std::optional<std::size_t> arriving() const;
    const std::vector<QKGalleryCell>& cells() const { return iCells; }
    // Marks the cells chosen as `chosen` says; only cells whose mark changes draw again, the
    // mark fading in or out on the clock.
    void updateChosen(const std::function<bool(const QKGalleryCell&)>& chosen);
    // The chosen mark's opacity on a set-up cell (0 while hidden); nothing for a cell not
    // set up or without a mark.
    std::optional<double> markAlpha(std::size_t index) const;
    // Lets `change` set each cell's mark and alpha; the cells on show follow.
    void updateCells(const std::function<void(QKGalleryCell&)>& change);

    // Lets `change` set each cell's sync look; cells on show whose look changed are set
    // up again (their thumbnails kept).
    void updateSyncLook(const std::function<void(QKGalleryCell&)>& change);

    // A tap on the cell, given to the grid at the picture's (or the title's) middle as a
    // touch would be.
    bool tapCell(std::size_t index, bool onTitle = false);
    // The cell's middle in the grid's coordinates (interface units, scrolled).
    std::optional<aeris::Point> cellMiddle(std::size_t index) const;
    // The display states the cell shows now (empty while the grid has not set it up).
    std::vector<std::string> shownStates(std::size_t index) const;
    // The picture behind a display state of a set-up cell (before it reaches the GPU).
    std::shared_ptr<aeris::BitmapData> statePicture(std::size_t index, const std::string& state) const;
    // The sprite of a state on show (null when the cell or the state is not shown).
    std::shared_ptr<neb::NEBSprite3D> stateSprite(std::size_t index, const std::string& state) const;

    // The project file's picture changed: its cell on show reads its thumbnail again.
    void thumbnailChanged(const std::string& path);

    // Thumbnails come through the converter's thumbnail job, one file at a time in the
    // background. knownThumbnail: one read before and unchanged (null: the file carries
    // none), or nothing when it must be read; thumbnailFile: the project's file on this
    // device (empty: nothing to read); keepThumbnail: told of each read.
    std::function<std::optional<std::shared_ptr<aeris::BitmapData>>(const QKGalleryCell&)> knownThumbnail;
    std::function<std::string(const QKGalleryCell&)> thumbnailFile;
    std::function<void(const QKGalleryCell&, const std::shared_ptr<aeris::BitmapData>&)> keepThumbnail;
    // Drops the thumbnails still waiting to be read and stops the read under way.
    void cancelThumbnails();
    // Whether a thumbnail is being read.
    bool isConverting() const { return iConverter != nullptr; }
    std::size_t waitingThumbnails() const { return iThumbnailQueue.size(); }

    // Told of a tap on a cell (on its picture or its title) and of a swipe to the left (the
    // way back).
    std::function<void(std::size_t index, bool onTitle)> onSelect;
    std::function<void()> onSwipeBack;

    void tableControlSetupItemAtIndex(ui::QKATableControl& table, int index, int count,
                                      const neb::NEBDisplayObject3DPtr& node) override;
    void tableControlFillItemAtIndex(ui::QKATableControl& table, int index, int count,
                                     const neb::NEBDisplayObject3DPtr& node) override;
    void tableControlClearItemAtIndex(ui::QKATableControl& table, int index, int count,
                                      const neb::NEBDisplayObject3DPtr& node) override;
    void tableControlSelectItemAtIndex(ui::QKATableControl& table, int index, const neb::NEBDisplayObject3DPtr& node,
                                       const aeris::Point& localPoint) override;
    void tableControlSwipeLeft(ui::QKATableControl& table) override;
    void tableControlSwipeRight(ui::QKATableControl&) override {}

    // The broadcast that a lost context was handled: the cells on show are set up and
    // filled again.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    // "convertThumbnail": the next waiting thumbnail is read; "thumbnailConverted": the
    // converter's answer.
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    // Registers for the context-loss broadcast (a second phase: it needs the shared pointer).
    void listenForContextLoss();
    void stopListening();

    std::string className() const override { return "QKGalleryGrid"; }

private:
    struct Shown {
        std::shared_ptr<ui::QKADisplayObjectRepresentation> representation;
        neb::NEBDisplayObject3DPtr node;
        std::map<std::string, std::shared_ptr<aeris::BitmapData>> pictures;
        std::vector<std::shared_ptr<neb::NEBAnimation>> animations;  // cancelled with the cell
    };
    std::shared_ptr<neb::NEBSprite3D> addState(Shown& shown, const std::string& name,
                                               const std::shared_ptr<aeris::BitmapData>& picture, double x, double y);
    void addFolderProgress(Shown& shown, double zoom);
    void dropShown(int index);
    void dropAllShown();
    static void cancelAnimations(Shown& shown);
    void placeThumbnail(int index);
    bool thumbnailConverted(const std::shared_ptr<neb::NEBStateMessage>& message);
    void addSyncStates(Shown& shown, const QKGalleryCell& cell);
    void scheduleThumbnail();
    void insertCell(QKGalleryCell cell, std::size_t index);
    void growIn(int index, int generation);

    std::shared_ptr<ui::QKATableControl> iTable;
    std::vector<QKGalleryCell> iCells;
    std::map<int, Shown> iShown;
    // Grids let go whose cells still show, with those cells' representations.
    struct Kept {
        std::shared_ptr<ui::QKATableControl> table;
        std::map<int, Shown> shown;
    };
    std::map<const ui::QKATableControl*, Kept> iKept;
    std::vector<int> iThumbnailQueue;
    bool iThumbnailScheduled = false;
    int iGeneration = 0;  // a level shown or a queue dropped: answers of before are old
    // The read under way (at most one).
    std::shared_ptr<convert::QKConverterManager> iConverter;
    int iArriving = -1;   // the slot whose cell waits for the others to make room
    int iInsertGeneration = 0;  // a level shown meanwhile: an insertion's later steps are old
};

}  // namespace gallery
