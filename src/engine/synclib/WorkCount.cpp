/*
 * Walks the pair tree for the work ahead: one function clears embedded-state marks in subtrees
 * with nothing to do, the other totals bytes and operations. Both recurse through the children and
 * gather their sums on the way.
 */
#include "engine/synclib/Analysis.h"

namespace ts {

long ResetEmbeddedForNonNullActions(CPairNode* pNode) {
  CSyncPairAndAction& d = pNode->GetData();
  // A digest dropped from the record is a change to the state file that holds it.
  const bool bDigestDropped = d.m_pStoredMd5 && !d.m_pStoredMd5[0].bSet && !d.m_pStoredMd5[1].bSet;
  long nCount = d.GetEffAction() != EA_NO_COPY || bDigestDropped ? 1 : 0;
  if (pNode->IsTreeFolder())
    for (CPairIter it(pNode); it.HasCurrent(); it.Next()) nCount += ResetEmbeddedForNonNullActions(it.GetNode());
  // The children are counted first, so a mark of 1 survives on each tree folder above a pending
  // change.
  if (nCount == 0)
    for (uint8_t& m : d.m_bEmbeddedStateHere)
      if (m == 1) m = 0;
  return nCount;
}

void TsDoCountBytesOpers(CPairNode* pNode, uint64_t& nBytes, uint32_t& nOperations) {
  CSyncPairAndAction& d = pNode->GetData();
  d.m_nByteLen = 0;
  const uint32_t eff = d.GetEffAction();
  const bool bMove = !d.m_sMoveOtherPath.IsEmpty();
  if ((eff == EA_COPY_LEFT_TO_RIGHT || eff == EA_COPY_RIGHT_TO_LEFT) && !bMove) {
    const CFileState& src = d.New(eff == EA_COPY_LEFT_TO_RIGHT ? 0 : 1);
    ++nOperations;
    if (src.IsLive() && !src.IsFolder()) {
      const uint64_t n = src.m_Size.GetValue();
      // Small files are raised to the minimum, but an empty file stays at 0 bytes while still
      // counting as one operation.
      d.m_nByteLen = n > 0 && n < MIN_OPER_FILE_BYTES ? MIN_OPER_FILE_BYTES : n;
    } else {
      d.m_nByteLen = MIN_OPER_FILE_BYTES;
    }
  } else if (eff != EA_NO_COPY) {
    ++nOperations;
    d.m_nByteLen = MIN_OPER_FILE_BYTES;
  }
  nBytes += d.m_nByteLen;
  for (CPairIter it(pNode); it.HasCurrent(); it.Next()) TsDoCountBytesOpers(it.GetNode(), nBytes, nOperations);
}

}  // namespace ts
