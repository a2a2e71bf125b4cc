/*
 * Allocates node blocks in one piece with their link header and frees them as a chain.
 */
#include "engine/base/CVelPlex.h"

#include <cstdint>
#include <cstdlib>

#include "engine/base/VelAssert.h"

namespace ts {

CVelPlex* CVelPlex::Create(CVelPlex*& pHead, size_t nMax, size_t nElementSize) {
  VEL_ASSERT(nMax > 0, "vel-coll");
  VEL_ASSERT(nElementSize > 0, "vel-coll");
  // Divides instead of multiplying, so the size check itself cannot overflow.
  if (nMax > (SIZE_MAX - sizeof(CVelPlex)) / nElementSize) return nullptr;
  auto* p = static_cast<CVelPlex*>(std::calloc(1, sizeof(CVelPlex) + nMax * nElementSize));
  if (!p) return nullptr;
  p->pNext = pHead;
  pHead = p;
  return p;
}

// The caller's head pointer still holds the freed address afterwards and must be reset.
void CVelPlex::FreeDataChain() {
  CVelPlex* p = this;
  while (p) {
    CVelPlex* pNext = p->pNext;
    std::free(p);
    p = pNext;
  }
}

}  // namespace ts
