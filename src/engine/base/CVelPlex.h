#pragma once

#include <cstddef>

namespace ts {

// One block of container nodes: a link to the next block, then nMax raw elements. Lists,
// maps and trees take nodes from such blocks so that an insertion rarely allocates; the
// blocks go back only when the container is emptied.
struct alignas(alignof(std::max_align_t)) CVelPlex {
  CVelPlex* pNext;

  void* data() { return this + 1; }

  // Allocates a zero-filled block and pushes it on the chain; null when memory is out.
  static CVelPlex* Create(CVelPlex*& pHead, size_t nMax, size_t nElementSize);
  // Frees this block and every block after it.
  void FreeDataChain();
};

}  // namespace ts
