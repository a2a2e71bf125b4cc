#pragma once

// The two swap-file formats of the natives, both of native words unchanged and all
// integers unsigned 32-bit little-endian. Temporary files of one device: no version.
//
// Bitmap file:    W | H | W·H words, rows top-down (pixel (x, y) at 8 + 4·(x + W·y))
// Rectangle file: W | H | x | y | w | h | w·h words: rectangle (x, y, w, h) of a W × H bitmap
//
// A bitmap file's W and H lie below 2^31: the top bit of each field is a flag. That of W:
// rows stored mirrored left to right, pixel (x, y) at the place above of (W-1-x, y); that
// of H: rows stored bottom-up, at the place of (x, H-1-y); both: at that of
// (W-1-x, H-1-y). Every function here takes pixels where they are shown, so a mirror or
// half turn of the file rewrites only its header. The create functions set neither flag
// (and refuse a size that reaches it); a file without flags is read as above.
//
// Files are opened per call and always closed, but for a BitmapFileReader's. A file the create functions make is
// deleted when it cannot be written completely (a short write counts); functions that
// update a file never delete it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/PixelView.h"

namespace codec {

constexpr std::uint32_t kFillBlockWords = 32768;

bool bitmapFileCreateEmpty(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t color);
bool bitmapFileCreateFromPixels(const std::string& path, const PixelView& view);
// `rect` of the view goes to `at` of the file (opened for update, never created).
// Whole rows of a mirrored file go through a buffer a few hundred KB at a time, put in the
// file's order there; rows of a rectangle stored the other way round, each through a copy.
bool bitmapFileWrite(const std::string& path, const PixelView& view, const RectU32& rect, PointU32 at);
// `rect` of the file goes to `at` of the view. Whole rows of a mirrored file are read a
// few hundred KB at a time into a buffer that stays in the cache, and put in order from it.
bool bitmapFileRead(const std::string& path, const PixelView& view, const RectU32& rect, PointU32 at);
// `from` of the file shrinks (nearest pixel) into `to` of the view; equal sizes read.
bool bitmapFileResample(const std::string& path, const PixelView& view, const RectU32& from, const RectU32& to);
// A whole bitmap file turned or mirrored, with no second file and no copy of it in memory:
// pixel (u, v) after is pixel (x + u·ux + v·vx, y + u·uy + v·vy) before. Mirrors and the
// half turn take any size and write only the header (its mirror bits); quarter turns take
// a square file and move every pixel in its own pages, the work split over up to
// `threads` threads; nothing else (false, the file untouched). False too, with the file
// as it was, when the header cannot be written (mirrors and the half turn) or the file
// cannot be mapped for writing (quarter turns: then before any pixel moves).
struct PixelSteps {
    std::int32_t x = 0, y = 0, ux = 1, uy = 0, vx = 0, vy = 1;
};
bool bitmapFileRearrange(const std::string& path, const PixelSteps& steps, unsigned threads);
// The same move of several files, each file's answer at its place, on up to `threads`
// threads in all: several files at once, a few threads each, since one file's writes wait
// on one another in the kernel and other files' do not.
std::vector<bool> bitmapFilesRearrange(const std::vector<std::string>& paths, const PixelSteps& steps,
                                       unsigned threads);
// A bitmap file held open for many reads, its header checked once: reads and shrinks as
// those above, on any threads at once: a flatten reads each layer's file a band at a time,
// which opened each of 20 files 64 times.
class BitmapFileReader {
public:
    explicit BitmapFileReader(const std::string& path);
    ~BitmapFileReader();
    BitmapFileReader(const BitmapFileReader&) = delete;
    BitmapFileReader& operator=(const BitmapFileReader&) = delete;
    // False when the path is not a whole bitmap file: every read then fails.
    bool opened() const { return file_ != nullptr; }
    bool read(const PixelView& view, const RectU32& rect, PointU32 at) const;
    // A shrink makes the handle's read-ahead random, as bitmapFileResample's does.
    bool resample(const PixelView& view, const RectU32& from, const RectU32& to) const;

    struct File;

private:
    std::unique_ptr<File> file_;
};

// A whole bitmap file, header and all, as a new file at `to` (any file there replaced):
// its blocks shared where the file system clones, else copied by the kernel, never through
// a bitmap. False when `from` is not a whole bitmap file (`to` untouched) or the copy fails
// (nothing left at `to`).
bool bitmapFileCopy(const std::string& from, const std::string& to);
// The file's width and height; false when it is not a whole bitmap file.
bool bitmapFileSize(const std::string& path, std::uint32_t& width, std::uint32_t& height);

bool rectFileWrite(const std::string& path, const PixelView& view, const RectU32& rect);
// The header of a rectangle file whose rectangle lies inside its size and whose length is
// exactly the header and the rectangle's rows.
struct RectFileHeader {
    std::uint32_t width = 0, height = 0;
    RectU32 rect;
};
bool rectFileReadHeader(const std::string& path, RectFileHeader& header);
// Reads the rows into a view of the header's size (checked).
bool rectFileReadPixels(const std::string& path, const RectFileHeader& header, const PixelView& view);

}  // namespace codec
