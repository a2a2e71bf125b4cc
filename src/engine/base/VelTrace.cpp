#include "engine/base/VelTrace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "engine/base/VelPrintf.h"
#include "engine/base/VelUtf.h"
#include "engine/base/VelWide.h"

namespace ts {

std::atomic<bool> g_bTraceEnabled{true};
std::atomic<int> g_bTraceOutput{0};

namespace {

std::mutex g_TraceMutex;
bool g_bTraceAtLineStart = true;   // guarded by g_TraceMutex
VelTraceSink g_pfnSink = nullptr;  // guarded by g_TraceMutex
void* g_pSinkContext = nullptr;
std::atomic<bool> g_bSinkSet{false};  // g_pfnSink is set, readable without the lock

// A line nobody receives is not built: formatting it costs more than most of what is traced.
bool TraceHeard() {
  return g_bTraceEnabled.load(std::memory_order_relaxed) &&
         (g_bTraceOutput.load(std::memory_order_relaxed) || g_bSinkSet.load(std::memory_order_relaxed));
}

void WriteToStderr(const char16_t* szLine) {
  int nErr = 0;
  int n = _VelConvertToUtf8(szLine, -1, nullptr, 0, &nErr, nullptr);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  n = _VelConvertToUtf8(szLine, -1, s.data(), n + 1, &nErr, nullptr);
  std::fwrite(s.data(), 1, static_cast<size_t>(n), stderr);
}

// Builds and outputs one line; the caller holds g_TraceMutex. Either formats szFormat
// with *pArgs, or takes the ready text szText; bBadFormat reports szFormat as unusable.
void TraceLocked(const char16_t* szFormat, va_list* pArgs, const char16_t* szText, bool bBadFormat) {
  char16_t szBuffer[kVelTraceLineUnits + 2];
  szBuffer[0] = 0;
  int p = g_bTraceAtLineStart ? VelTraceLinePrefix(szBuffer, kVelTraceLineUnits) : 0;
  const int nRoom = kVelTraceLineUnits - p;
  int n = -1;
  if (bBadFormat) {
    n = -1;
  } else if (szText) {
    n = vel_wcslen(szText);
    vel_wcsncpy_s(szBuffer + p, nRoom, szText, n);
  } else {
    n = vel_vsnwprintf(szBuffer + p, nRoom, szFormat, *pArgs);
  }
  if (n < 0) {
    static const char16_t kBad[] = u"!!!badfmt:";
    int k = p;
    for (int i = 0; kBad[i]; ++i) szBuffer[k++] = kBad[i];
    for (const char16_t* f = szFormat; f && *f && k < kVelTraceLineUnits - 1; ++f) szBuffer[k++] = *f;
    if (k > kVelTraceLineUnits - 1) k = kVelTraceLineUnits - 1;
    if (szBuffer[k - 1] != u'\n') {
      if (k == kVelTraceLineUnits - 1) --k;
      szBuffer[k++] = u'\n';
    }
    szBuffer[k] = 0;
    g_bTraceAtLineStart = true;
  } else if (n >= nRoom) {
    szBuffer[kVelTraceLineUnits - 1] = u'\n';
    szBuffer[kVelTraceLineUnits] = u'|';
    szBuffer[kVelTraceLineUnits + 1] = 0;
    g_bTraceAtLineStart = true;
  } else {
    int nLine = p + n;
    g_bTraceAtLineStart = nLine > 0 && szBuffer[nLine - 1] == u'\n';
  }
  VelTraceOutput(szBuffer);
}

}  // namespace

void VelTraceV(const char16_t* szFormat, va_list args) {
  if (!TraceHeard()) return;
  va_list copy;
  va_copy(copy, args);
  std::lock_guard<std::mutex> lock(g_TraceMutex);
  TraceLocked(szFormat, &copy, nullptr, false);
  va_end(copy);
}

bool VelTraceHeard() { return TraceHeard(); }

void(VelTrace)(const char16_t* szFormat, ...) {
  if (!TraceHeard()) return;
  va_list args;
  va_start(args, szFormat);
  VelTraceV(szFormat, args);
  va_end(args);
}

void VelTraceA(const char* szFormat, ...) {
  if (!TraceHeard()) return;
  // Only the format is decoded; the arguments keep the UTF-16 format's rules, so "%s"
  // is UTF-16 text and "%S" 8-bit text here too. Formats of ordinary length stay on
  // the stack.
  char16_t szSmall[1024];
  std::u16string sLarge;
  char16_t* pWide = szSmall;
  int nUnits = static_cast<int>(sizeof szSmall / sizeof szSmall[0]);
  const int nBytes = VelStrLenA(szFormat);
  if (nBytes + 1 > nUnits) {
    sLarge.resize(static_cast<size_t>(nBytes) + 1);
    pWide = sLarge.data();
    nUnits = nBytes + 1;
  }
  int nErr = 0;
  _VelConvertFromUtf8(szFormat, nBytes, pWide, nUnits, &nErr, nullptr);
  va_list args;
  va_start(args, szFormat);
  VelTraceV(pWide, args);
  va_end(args);
}

int VelTraceLinePrefix(char16_t* buf, int nSize) {
  if (nSize <= 0) return 0;
  unsigned nThread = VelGetCurrentThreadId();
  std::time_t t = std::time(nullptr);
  struct tm tmLocal;
  char16_t szPrefix[96];
  int n = 0;
  if (localtime_r(&t, &tmLocal)) n = vel_wcsftime(szPrefix, 64, u"%Y%m%d-%H%M%S: ", &tmLocal);
  int m = vel_snwprintf(szPrefix + n, 96 - n, u"t=%x: ", nThread);
  if (m > 0) n += m;
  if (n < nSize) {
    std::memcpy(buf, szPrefix, static_cast<size_t>(n) * sizeof(char16_t));
    buf[n] = 0;
    return n;
  }
  std::memcpy(buf, szPrefix, static_cast<size_t>(nSize - 1) * sizeof(char16_t));
  buf[nSize - 1] = 0;
  return nSize - 1;
}

void VelTraceOutput(const char16_t* szLine) {
  if (g_pfnSink) {
    g_pfnSink(g_pSinkContext, szLine);
    return;
  }
  if (g_bTraceOutput.load(std::memory_order_relaxed)) WriteToStderr(szLine);
}

void VelSetTraceSink(VelTraceSink pfnSink, void* pContext) {
  std::lock_guard<std::mutex> lock(g_TraceMutex);
  g_pfnSink = pfnSink;
  g_pSinkContext = pContext;
  g_bSinkSet = pfnSink != nullptr;
}

unsigned VelGetCurrentThreadId() { return static_cast<unsigned>(::syscall(SYS_gettid)); }

int VelGetProcessId() { return static_cast<int>(::getpid()); }

}  // namespace ts
