#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "aeris/display/Point.h"
#include "utils/QKBinaryArray.h"

namespace aeris {
class MovieClip;
class TextField;
}  // namespace aeris

namespace neb {
class NEBDisplayObject3D;
}

namespace utils {

// What the cell artwork needs of the application's theme (the framework theme instance
// implements it once the application theme is built): its line height and bold font.
class QKApplicationThemeFonts {
public:
    virtual ~QKApplicationThemeFonts() = default;
    virtual double fontHeight() const = 0;
    virtual double normalFontSize() const = 0;
    virtual void setStandardBoldFont(aeris::TextField& textField, double size, double alpha = -1) = 0;
};

// The fixed metrics of a browser cell, in interface units (not scaled by the zoom), and
// the cell artwork laid out for them.
class QKTableControlHelper {
public:
    static const QKSize& cellSize() { return cCellSize; }
    static const QKSize& imageSize() { return cImageSize; }
    static double itemTextMargin() { return cItemTextMargin; }
    static double itemTextLeftMargin() { return cItemTextLeftMargin; }
    // The application theme's line height; a null-reference error without that theme.
    static double itemTextHeight();
    // A new cell from the artwork "tableControlClip": back and frame at the image size,
    // the folder badge scaled to the back and centred (hidden), selection frame and mark
    // hidden, the name field below the image; cached as a bitmap, children take no touches.
    static std::shared_ptr<aeris::MovieClip> createClip();

private:
    static inline double cItemTextMargin = 10;
    static inline double cItemTextLeftMargin = 3;
    static inline QKSize cCellSize{140, 160};
    static inline QKSize cImageSize{128, 128};
};

// What a positioning strategy needs of the GPU grid (QKATableControl, which implements
// it once the GPU views are built): its item count and the unscaled position of a slot.
class QKATableControlGrid {
public:
    virtual ~QKATableControlGrid() = default;
    virtual std::uint32_t get_itemCount() const = 0;
    // Column = index modulo the column count, row = index divided by it; `count` unused.
    virtual aeris::Point getPosition(std::int32_t count, std::int32_t index) const = 0;
};

// The grid asks its strategy, while one is set, to place each item's node when it lays
// its items out, with the item's unscaled target position.
class QKATableControlObjectPositioningStrategy {
public:
    virtual ~QKATableControlObjectPositioningStrategy() = default;
    virtual void updatePositionForItem(const QKATableControlGrid& table, std::int32_t index,
                                       const std::shared_ptr<neb::NEBDisplayObject3D>& node,
                                       const aeris::Point& position) = 0;
};

// Animates the grid's items around one change at iCurrentIndex: DELETE slides the
// following items into place; MOVE_AFTER_INSERT slides them one slot on to make room;
// INSERT lets the new item grow in around its middle. Positions are scaled by the zoom and
// floored, as the grid places its items without a strategy; a node's slide or placement
// replaces the slide it still runs from an earlier layout (closure dropped).
// The closure runs when the last item's move ends (at once when it only jumps), or when
// the inserted item has grown in.
class QKATableControlAnimatedPositioningStrategy : public QKATableControlObjectPositioningStrategy {
public:
    static constexpr std::int32_t DELETE = 0;
    static constexpr std::int32_t MOVE_AFTER_INSERT = 1;
    static constexpr std::int32_t INSERT = 2;
    using Closure = std::function<void()>;

    std::int32_t type() const { return iType; }
    void set_type(std::int32_t type) { iType = type; }
    const Closure& completeClosure() const { return iCompleteClosure; }
    void set_completeClosure(Closure closure) { iCompleteClosure = std::move(closure); }
    void setCurrentIndex(std::int32_t index) { iCurrentIndex = index; }

    void updatePositionForItem(const QKATableControlGrid& table, std::int32_t index,
                               const std::shared_ptr<neb::NEBDisplayObject3D>& node,
                               const aeris::Point& position) override;
    void updateDeletePosition(const QKATableControlGrid& table, std::int32_t index,
                              const std::shared_ptr<neb::NEBDisplayObject3D>& node, const aeris::Point& position);
    void updateMoveAfterInsertPosition(const QKATableControlGrid& table, std::int32_t index,
                                       const std::shared_ptr<neb::NEBDisplayObject3D>& node,
                                       const aeris::Point& position);
    void updateInsertPosition(const QKATableControlGrid& table, std::int32_t index,
                              const std::shared_ptr<neb::NEBDisplayObject3D>& node, const aeris::Point& position);

private:
    void internalCompleteClosure();
    void animateTo(const std::shared_ptr<neb::NEBDisplayObject3D>& node, const aeris::Point& target, bool last);

    std::int32_t iCurrentIndex = -1;
    std::int32_t iType = DELETE;
    Closure iCompleteClosure;
};

}  // namespace utils
