#pragma once

// The two swap-file formats of the natives, both of native words unchanged and all
// integers unsigned 32-bit little-endian. Temporary files of one device: no version.
//
// Bitmap file:    W | H | W·H words, rows top-down (pixel (x, y) at 8 + 4·(x + W·y))
// Rectangle file: W | H | x | y | w | h | w·h words: rectangle (x, y, w, h) of a W × H bitmap
//
// Files are opened per call and always closed. A file the create functions make is
// deleted when it cannot be written completely (a short write counts); functions that
// update a file never delete it.

#include <cstdint>
#include <string>
#include <vector>

#include "codec/PixelView.h"

namespace codec {

constexpr std::uint32_t kFillBlockWords = 32768;

bool bitmapFileCreateEmpty(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t color);
bool bitmapFileCreateFromPixels(const std::string& path, const PixelView& view);
// `rect` of the view goes to `at` of the file (opened for update, never created).
bool bitmapFileWrite(const std::string& path, const PixelView& view, const RectU32& rect, PointU32 at);
// `rect` of the file goes to `at` of the view.
bool bitmapFileRead(const std::string& path, const PixelView& view, const RectU32& rect, PointU32 at);
// `from` of the file shrinks (nearest pixel) into `to` of the view; equal sizes read.
bool bitmapFileResample(const std::string& path, const PixelView& view, const RectU32& from, const RectU32& to);
// A whole bitmap file turned or mirrored in its own pages, with no second file and no
// copy of it in memory: pixel (u, v) after is pixel (x + u·ux + v·vx, y + u·uy + v·vy)
// before. Mirrors and the half turn take any size, quarter turns a square file; nothing
// else (false, the file untouched). The work is split over up to `threads` threads. False
// too, with the file as it was, when it cannot be read or written (mirrors and the half
// turn: the blocks already moved are moved back) or mapped for writing (quarter turns:
// then before any pixel moves). `wide` lets the mirrors and the half turn move eight words
// a step with AVX2: only where the processor has it (aeris::WideVectors); the same file.
struct PixelSteps {
    std::int32_t x = 0, y = 0, ux = 1, uy = 0, vx = 0, vy = 1;
};
bool bitmapFileRearrange(const std::string& path, const PixelSteps& steps, unsigned threads, bool wide);
// The same move of several files, each file's answer at its place, on up to `threads`
// threads in all: several files at once, a few threads each, since one file's writes wait
// on one another in the kernel and other files' do not.
std::vector<bool> bitmapFilesRearrange(const std::vector<std::string>& paths, const PixelSteps& steps, unsigned threads,
                                       bool wide);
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
