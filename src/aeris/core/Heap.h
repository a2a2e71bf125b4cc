#pragma once

namespace aeris {

// The C heap as the program runs it: blocks under 32 MB from the heap, so that a frame's
// buffers (the screen's changed rows, the renderer's surfaces) come and go without a call
// into the kernel; the heap grows 16 MB ahead and gives memory back past 32 MB free at its
// top. Growing it waits for the process's memory map, which a thread faulting in a layer's
// pages holds, and a stroke's frame waited 20-40 ms so.
void useProgramHeap();

// Gives the kernel the free memory of every heap (the workers' too), not only past the top
// threshold: after a step that let go of much (a document closed) it would otherwise stay
// resident, freed blocks of a document's size waiting between those still in use.
void giveFreeHeapBack();

}  // namespace aeris
