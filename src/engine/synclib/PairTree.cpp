/*
 * Supplies the pair tree with node memory, reads a pair's planned outcome from its states and
 * action, and builds paths as one side spells them. The pool carves slots out of growing blocks
 * and hands freed slots out first, under one lock. The pair's queries start from the effective
 * action, where a user's choice overrides the system's, and weigh it against the current states of
 * both sides. A deletion has no action of its own: it is a copy from a side whose item is not
 * live. Generation requests only set flags here.
 */
#include "engine/synclib/PairTree.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/base/VelAssert.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TS_PAIR_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TS_PAIR_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#define TS_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TS_POISON(p, n) ((void)(p), (void)(n))
#define TS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace ts {

namespace {

// Blocks grow with the tree: small trees take little, large ones few blocks.
constexpr size_t kFirstBlockSlots = 16;
constexpr size_t kMaxBlockSlots = 4096;

// A large block's pages are made in one call: taken one fault at a time, as each node is
// first written, they cost the scan's thread more than entering the nodes.
void PopulatePages(void* p, size_t n) {
  // The start is rounded up and the end down, so only whole pages inside the block are asked for.
  // With 4096-byte pages, 0x20000 bytes at 0x1010 give 0x2000 to 0x21000, 31 pages. A block of 16
  // whole pages or fewer is left to ordinary faults, and the test also covers an end that falls
  // below the start. The call's result can be ignored: pages it did not make are faulted in on
  // first write.
  static const uintptr_t nPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + nPage - 1) & ~(nPage - 1);
  const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + n) & ~(nPage - 1);
#ifdef MADV_POPULATE_WRITE
  if (b > a + 16 * nPage) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
#endif
}

struct ActionText {
  uint32_t nCode;
  const char16_t* szText;
};

constexpr ActionText kActionTexts[] = {
    {EA_USESYSTEM, u"USESYSTEM"},
    {EA_NO_COPY, u"NO_COPY"},
    {EA_COPY_STATE_MERGE_GENS, u"EA_COPY_STATE_MERGE_GENS"},
    {EA_CONFLICT, u"CONFLICT"},
    {EA_ERROR, u"ERROR"},
    {EA_COPY_LEFT_TO_RIGHT, u"COPY_LEFT_TO_RIGHT"},
    {EA_COPY_RIGHT_TO_LEFT, u"COPY_RIGHT_TO_LEFT"},
    {EA_NAME_CASE_LEFT_TO_RIGHT, u"NAME_CASE_LEFT_TO_RIGHT"},
    {EA_NAME_CASE_RIGHT_TO_LEFT, u"NAME_CASE_RIGHT_TO_LEFT"},
    {EA_COPY_STATE_LEFT_TO_RIGHT, u"EA_COPY_STATE_LEFT_TO_RIGHT"},
    {EA_COPY_STATE_RIGHT_TO_LEFT, u"EA_COPY_STATE_RIGHT_TO_LEFT"},
    {EA_COPY_TIME_LEFT_TO_RIGHT, u"TIME_LEFT_TO_RIGHT"},
    {EA_COPY_TIME_RIGHT_TO_LEFT, u"TIME_RIGHT_TO_LEFT"},
};

}  // namespace

// A slot must hold a free-list link and keep the next slot aligned for any ordinary type. With an
// alignment of 16, a node of 100 bytes takes 112.
CPairNodePool::CPairNodePool(size_t nSize)
    : m_nSize((std::max(nSize, sizeof(FreeSlot)) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
              alignof(std::max_align_t)) {}

// Releases raw blocks without running node destructors, so the nodes must have been destroyed
// before.
CPairNodePool::~CPairNodePool() {
  for (const auto& [p, n] : m_blocks) {
    TS_UNPOISON(p, n);
    ::operator delete(p);
  }
}

void* CPairNodePool::Alloc() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (FreeSlot* p = m_pFree) {
    // The link in the slot's first bytes is never poisoned, so it can be read; the rest must be
    // opened before a node is built there.
    TS_UNPOISON(p, m_nSize);
    m_pFree = p->pNext;
    return p;
  }
  if (m_nLeft == 0) {
    // Blocks hold 16, 32, 64 slots and so on; the ninth reaches 16 << 8 = 4096, and later ones
    // stay there because the shift stops at 8.
    const size_t nSlots = std::min(kMaxBlockSlots, kFirstBlockSlots << std::min<size_t>(m_blocks.size(), 8));
    m_pNext = static_cast<char*>(::operator new(nSlots * m_nSize));
    PopulatePages(m_pNext, nSlots * m_nSize);
    m_blocks.emplace_back(m_pNext, nSlots * m_nSize);
    m_nLeft = nSlots;
  }
  void* p = m_pNext;
  m_pNext += m_nSize;
  --m_nLeft;
  return p;
}

// The node's destructor must have run already, since the link overwrites the slot's first bytes.
// The slot must come from this pool, and null is not accepted.
void CPairNodePool::Free(void* p) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto* pSlot = static_cast<FreeSlot*>(p);
  pSlot->pNext = m_pFree;
  m_pFree = pSlot;
  // A freed node stays unreadable until it is handed out again.
  TS_POISON(reinterpret_cast<char*>(p) + sizeof(FreeSlot), m_nSize - sizeof(FreeSlot));
}

// A constant table needs no lazily built map: it is shared read-only by every thread.
CVelString GetActionStr(uint32_t nAction) {
  for (const ActionText& t : kActionTexts)
    if (t.nCode == nAction) return t.szText;
  VEL_ASSERT_MSG(false, "unknown action code", "pair-tree");
}

CVelString GetStateStr(int nState) {
  VEL_ASSERT_MSG(nState >= 0 && nState < _ESS_LAST_, "st >=0 && st <_ESS_LAST_", "pair-tree");
  // Indexed by state value, so the order must follow ESyncState, and a state added before
  // _ESS_LAST_ needs its text here.
  static const char16_t* const kTexts[] = {u"ESS_NONE",    u"ESS_ANALYZED_OK", u"ESS_ANALYZED_ERR",
                                           u"ESS_SYNCING", u"ESS_SYNCED_OK",   u"ESS_SYNCED_ERR"};
  return kTexts[nState];
}

// The copy constructor comes through here too, so a copied pair starts with empty generation lists
// and no digests.
CSyncPairAndAction& CSyncPairAndAction::operator=(const CSyncPairAndAction& o) {
  if (this == &o) return *this;
  m_nState = o.m_nState;
  m_bExcluded = o.m_bExcluded;
  m_nSysAction = o.m_nSysAction;
  m_nUserAction = o.m_nUserAction;
  for (int i = 0; i < 4; ++i) m_states[i] = o.m_states[i];
  m_nByteLen = 0;
  m_sReason.Empty();
  return *this;
}

// Not the opposite of HasFileOnEitherSide: folders are passed over here, while an existing
// non-folder state counts even when it is marked deleted.
bool CSyncPairAndAction::HasNoFileOnEitherSide() const {
  for (int i = 0; i < 2; ++i)
    if (New(i).DoesExist() && !New(i).IsFolder()) return false;
  return true;
}

// The source is not examined: with neither side live, a copy still answers true here, while
// IsCreateLtoR and IsCreateRtoL answer false.
bool CSyncPairAndAction::IsCopyToAbsent() const {
  const uint32_t eff = GetEffAction();
  return (eff == EA_COPY_RIGHT_TO_LEFT && !New(0).IsLive()) || (eff == EA_COPY_LEFT_TO_RIGHT && !New(1).IsLive());
}

bool CSyncPairAndAction::IsCopyOverExisting() const {
  const uint32_t eff = GetEffAction();
  return (eff == EA_COPY_RIGHT_TO_LEFT || eff == EA_COPY_LEFT_TO_RIGHT) && HasFileOnBothSides();
}

bool CSyncPairAndAction::IsCreateLtoR() const {
  return GetEffAction() == EA_COPY_LEFT_TO_RIGHT && New(0).IsLive() && !New(1).IsLive();
}

bool CSyncPairAndAction::IsCreateRtoL() const {
  return GetEffAction() == EA_COPY_RIGHT_TO_LEFT && New(1).IsLive() && !New(0).IsLive();
}

bool CSyncPairAndAction::IsDeleteOnRight() const {
  return GetEffAction() == EA_COPY_LEFT_TO_RIGHT && !New(0).IsLive() && New(1).IsLive();
}

bool CSyncPairAndAction::IsDeleteOnLeft() const {
  return GetEffAction() == EA_COPY_RIGHT_TO_LEFT && !New(1).IsLive() && New(0).IsLive();
}

// Only the two full copies replace a side's state; name, time and state-only actions leave the
// side's own. Copying left to right from a deleted left makes the right side's result that deleted
// state.
const CFileState& CSyncPairAndAction::StateAfter(int nSide) const {
  const uint32_t eff = GetEffAction();
  if (nSide == 0 && eff == EA_COPY_RIGHT_TO_LEFT) return New(1);
  if (nSide == 1 && eff == EA_COPY_LEFT_TO_RIGHT) return New(0);
  return New(nSide);
}

// A side may ask once per analysis, so a caller that may come second has to test the flag first,
// as TsNewOldMainPass does at its end.
void CSyncPairAndAction::RequestNewGeneration(int nSide) {
  VEL_ASSERT_MSG(!m_bRequestNewGen[nSide], "!bRequestNewGen", "pair-tree");
  m_bRequestNewGen[nSide] = 1;
  m_bChangedSinceSync[nSide] = 1;
}

// A side has a single generation list, which already holds the stored generations, so keeping them
// takes no copying, only the check that no new one was requested.
void CSyncPairAndAction::CopyGensOldToCur(int nSide) {
  VEL_ASSERT_MSG(!m_bRequestNewGen[nSide], "!bRequestNewGen", "pair-tree");
}

CVelString CSyncPairAndAction::ToString() const {
  CVelString s;
  s.Format(u"State=[%s], Eff=[%s], Sys=[%s], User=[%s]", GetStateStr(m_nState).GetString(),
           GetActionStr(GetEffAction()).GetString(), GetActionStr(m_nSysAction).GetString(),
           GetActionStr(m_nUserAction).GetString());
  s.AppendFormat(u"\r\n old_L=[%s]\r\n new_L=[%s]\r\n old_R=[%s]\r\n new_R=[%s]", Old(0).ToString().GetString(),
                 New(0).ToString().GetString(), Old(1).ToString().GetString(), New(1).ToString().GetString());
  return s;
}

CVelString CSyncPairAndAction::SideToString(int nSide) const {
  CVelString s;
  s.Format(u"  old=[%s]\n  cur=[%s]\n  gens=[%s]", Old(nSide).ToString().GetString(), New(nSide).ToString().GetString(),
           m_gens[nSide].ToString().GetString());
  return s;
}

void CSyncPairsAndActions::InitRoot() {
  MakeChildren();
  for (int i = 0; i < 2; ++i) {
    CFileState& st = m_data.New(i);
    st.m_bExists = true;
    st.m_bFolder = true;
    st.m_Size.SetFolderMark();
    m_data.m_bEmbeddedStateHere[i] = 2;
  }
}

// Measures the path first, then fills the buffer from its end while climbing to the root, which
// adds nothing. For /a/bc the length is 5: bc goes to index 3, its slash to 2, a to 1 and the last
// slash to 0. Names must not change between the two climbs, or the index would miss the start of
// the buffer. The root and a null node give an empty path.
CVelString TsGetItemPathFs(const CPairNode* pNode, int nSide) {
  auto nameOf = [nSide](const CPairNode* p) -> const CVelString& {
    const CVelString& sFs = p->GetData().New(nSide).m_sItemNameFs;
    return sFs.IsEmpty() ? p->GetName() : sFs;
  };
  int nLen = 0;
  for (const CPairNode* p = pNode; p && p->GetParent(); p = p->GetParent()) nLen += 1 + nameOf(p).GetLength();
  CVelString s;
  if (nLen == 0) return s;
  char16_t* pBuf = s.GetBuffer(nLen);
  int i = nLen;
  for (const CPairNode* p = pNode; p && p->GetParent(); p = p->GetParent()) {
    const CVelString& sName = nameOf(p);
    const int n = sName.GetLength();
    i -= n;
    std::memcpy(pBuf + i, sName.GetString(), static_cast<size_t>(n) * sizeof(char16_t));
    pBuf[--i] = u'/';
  }
  s.ReleaseBuffer(nLen);
  return s;
}

}  // namespace ts
