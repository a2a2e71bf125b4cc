/*
 * Wraps a recursive mutex with trace lines and a flag readable without locking. Each Lock needs
 * its own Unlock on the same thread.
 */
#include "engine/base/TsAutoCriticalSection.h"

#include "engine/base/VelTrace.h"

namespace ts {

TsAutoCriticalSection::TsAutoCriticalSection(const char* szTag) : m_stag(szTag) {
  VelTrace(u"TsAutoCriticalSection(): stag=%S\n", m_stag);
}

TsAutoCriticalSection::~TsAutoCriticalSection() {
  if (m_stag) VelTrace(u"~TsAutoCriticalSection(): m_stag=%S\n", m_stag);
}

void TsAutoCriticalSection::Lock() {
  // Traced before acquiring, so a thread that blocks here has already left its line.
  if (m_stag) VelTrace(u"TsAutoCriticalSection(): LOCK: m_stag=%S\n", m_stag);
  m_mutex.lock();
  m_bLocked.store(true, std::memory_order_relaxed);
}

void TsAutoCriticalSection::Unlock() {
  if (m_stag) VelTrace(u"TsAutoCriticalSection(): UNlock: m_stag=%S\n", m_stag);
  // Cleared while still holding the mutex; done later, it could overwrite the next owner's true.
  m_bLocked.store(false, std::memory_order_relaxed);
  m_mutex.unlock();
}

}  // namespace ts
