#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "editor/app/QKBigData.h"
#include "extension/QKExtensionWrapper.h"

namespace editor::app {

// A layer's full-resolution pixels in big mode: a QKBigData whose store is always the
// swapped raw file, plus a working bitmap held while locked. The last unlock writes the
// colour bounds of a changed working bitmap back (iSwapRect) and frees the bitmap (its
// memory is kept for the next lock of that size); the first lock reads that rectangle back
// into a transparent bitmap. A write-back
// that fails keeps the working bitmap, dirty, and answers false, so nothing is lost.
class QKLayerBigData : public QKBigData {
public:
    // Locked once and dirty, with `bitmap` (not null) as the working bitmap over a fresh
    // transparent store of its size.
    explicit QKLayerBigData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // Unlocked and clean over a fresh transparent store of the size (check `state`:
    // STATE_EMPTY when the store could not be made).
    QKLayerBigData(std::uint32_t width, std::uint32_t height);

    // Unlocked only: the piece's pixels go to `at` in the store, and the swap rectangle
    // grows to hold their colour bounds (the store is taken to be transparent elsewhere
    // than the pieces stored so far), so a layer may be stored in bands.
    bool storePiece(const std::shared_ptr<aeris::BitmapData>& piece, const aeris::Point& at);
    // The same for a block of stored words (`width` × `height`, rows packed) whose colour
    // bounds, inside the block, are `bounds` (not empty), written to the file unchanged.
    // False, with nothing stored, where the file does not take words straight.
    bool storeWords(std::span<const std::uint32_t> words, std::uint32_t width, std::uint32_t height,
                    const aeris::Point& at, const aeris::Rectangle& bounds);
    // Unlocked only, nothing stored yet: the words of every band written straight to the
    // file (storedFile's path) on other threads, `bounds` (empty when all are clear) the
    // colour bounds of them all, taken in as storeWords takes one band's.
    void storedStraight(const aeris::Rectangle& bounds);
    // Unlocked only, nothing stored yet: the file becomes a copy of `source`'s (unlocked,
    // its pixels only in its file, of this size), with its swap rectangle, and no bitmap
    // made. False, this store as it was, where the file cannot be copied so.
    bool storeCopyOf(const QKLayerBigData& source);
    // Whether storeWords can store into this store while nothing is stored yet (a
    // transparent word written to the transparent file tells).
    bool takesWords();

    int lockCount() const { return iLockCount; }
    // The pixels are in memory, changed since the file had them: the last unlock writes them.
    bool changedInMemory() const { return iBitmapData && iDirty; }
    // The pixels in memory while the store is locked (null otherwise).
    const aeris::BitmapData* pixelsInMemory() const { return iBitmapData.get(); }
    const std::optional<aeris::Rectangle>& swapRect() const { return iSwapRect; }
    // Where a resample may bring colour from, in the store: the swap rectangle while the
    // pixels are only in the file; nothing when that is not known.
    std::optional<aeris::Rectangle> inkRect() const { return iBitmapData ? std::nullopt : iSwapRect; }
    void dirty() {
        iDirty = true;
        ++iStoreStamp;
    }
    // Moves on every call that may change the pixels (a lock among them: its holder may
    // write), so that a picture made from them can tell it still shows them.
    std::uint64_t storeStamp() const { return iStoreStamp; }

    // Unlocked and swapped only: the stored words of `rect` (whole pixels, inside the
    // store) into `out`, rect.width words a row, transparent outside the swap rectangle,
    // without making a bitmap. False, with `out` undefined, when it cannot (also where
    // the facade's files are not of stored words).
    bool readWords(const aeris::Rectangle& rect, std::span<std::uint32_t> out) const;

    // Unlocked and swapped only: the stored pixels turned or mirrored in their file as
    // BitmapData::rearranged moves a bitmap's (the size after `width` × `height`), the
    // swap rectangle with them, with no bitmap made. False, nothing changed, where the
    // file cannot be changed so (a lock and the bitmap's own rearranging then).
    bool rearrangeStored(std::uint32_t width, std::uint32_t height, const aeris::BitmapData::WholeSteps& steps);
    // The same for several stores at once, their files moved together; each store's answer
    // at its place.
    static std::vector<bool> rearrangeAllStored(const std::vector<QKLayerBigData*>& stores, std::uint32_t width,
                                                std::uint32_t height, const aeris::BitmapData::WholeSteps& steps);

    // What a read of the stored pixels on another thread needs, taken while they are only in
    // the file (unlocked, swapped, no working bitmap): nothing otherwise. The store may change
    // while the other thread reads: what it read stands only while storeStamp() is `stamp`.
    struct StoredFile {
        std::string path;
        std::optional<aeris::Rectangle> ink;  // inkRect() then
        std::uint64_t stamp = 0;
    };
    std::optional<StoredFile> storedFile() const;
    // The memory of the last bitmap of width x height an unlock freed, already faulted in,
    // its old pixels still there (null when none is kept): for a whole new transparent
    // bitmap whose writer sets every pixel itself.
    static std::shared_ptr<aeris::BitmapData> takeSpareMemory(std::uint32_t width, std::uint32_t height);
    // Fresh memory for a transparent bitmap of width x height faulted in on every core and
    // kept as that spare, unless one of the size is kept already: a big document's first
    // lock, flatten or merge then writes memory that is already in.
    static void readySpareMemory(std::uint32_t width, std::uint32_t height);
    // Lets the spare go, and the blocks kept of bitmaps let go of (BitmapData::dropKept): a
    // closed document leaves no layer's memory behind it.
    static void dropSpareMemory();
    // On any thread: sourceRect of the file reduced into targetRect of a block of words
    // (`wordsWidth` × `wordsHeight`, rows packed, transparent before the call) as
    // getPixelsResampled brings it into a bitmap. False when the read fails.
    static bool resampleStored(const StoredFile& file, const extension::QKExtensionWrapper::WordsResampler& resample,
                               const aeris::Rectangle& sourceRect, const aeris::Rectangle& targetRect,
                               std::uint32_t* words, std::uint32_t wordsWidth, std::uint32_t wordsHeight);
    // The same through the file's own resampler (bitmapFileWordsResamplerOf its path).
    static bool resampleStored(const StoredFile& file,
                               const extension::QKExtensionWrapper::FileWordsResampler& resample,
                               const aeris::Rectangle& sourceRect, const aeris::Rectangle& targetRect,
                               std::uint32_t* words, std::uint32_t wordsWidth, std::uint32_t wordsHeight);

    // Unlocked only: the next `rows` rows of the store read into a bitmap the next lock
    // takes whole, so that lock reads only what is left (a 4096 x 4096 layer read at once
    // took 69 ms of one frame). Any change to the store drops what was read. True once
    // every row is read (or nothing needs reading).
    bool readAhead(std::uint32_t rows);
    std::uint32_t rowsReadAhead() const { return iAhead ? iAheadRow : 0; }

    void dispose() override;
    // Frees the pixels held in memory; count, dirt, swap rectangle and files stay.
    void empty();
    bool updateFromBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // Null, though counted (unlock it still), when the stored pixels cannot be read.
    std::shared_ptr<aeris::BitmapData> lock();
    bool unlock();
    void setBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    std::shared_ptr<aeris::BitmapData> exchangeBitmapData(const std::shared_ptr<aeris::BitmapData>& bitmap);
    // From the working bitmap, else from the file (only the part inside the swap
    // rectangle); never raises: failures are logged through the facade and answer false.
    bool getPixelsResampled(const std::shared_ptr<aeris::BitmapData>& target, const aeris::Rectangle& sourceRect,
                            const aeris::Rectangle& targetRect) override;
    bool putPixels(const std::shared_ptr<aeris::BitmapData>& source, const aeris::Rectangle& rect,
                   const aeris::Point& destPoint) override;
    // The rectangles, in whole pixels, that getPixelsResampled hands the resample now (only
    // the inked part of a file): both empty when nothing lies there, nullopt without pixels.
    using ResampledRects = std::pair<aeris::Rectangle, aeris::Rectangle>;
    std::optional<ResampledRects> resampledRects(const aeris::Rectangle& sourceRect,
                                                 const aeris::Rectangle& targetRect) const;
    // Of the resample `rects` names, only the target rows whose source row lies in
    // [firstRow, endRow), each as the whole resample makes it. False where it would not make
    // them (an enlargement, a place off the bitmap) or a read fails.
    bool getRowsResampled(const std::shared_ptr<aeris::BitmapData>& target, const ResampledRects& rects,
                          double firstRow, double endRow);

private:
    int iLockCount = 1;
    std::uint64_t iStoreStamp = 0;
    bool iDirty = true;
    std::shared_ptr<aeris::BitmapData> iBitmapData;
    std::optional<aeris::Rectangle> iSwapRect;
    std::shared_ptr<aeris::BitmapData> iAhead;
    std::uint32_t iAheadRow = 0;

    bool readRows(const std::shared_ptr<aeris::BitmapData>& into, std::uint32_t from, std::uint32_t to);
    void dropAhead();
    // The size and swap rectangle after the file's pixels were moved by `steps`.
    void rearranged(std::uint32_t width, std::uint32_t height, const aeris::BitmapData::WholeSteps& steps);
};

}  // namespace editor::app
