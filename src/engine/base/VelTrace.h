#pragma once

// The engine trace: one call makes one line (or continues an open one), prefixed with the
// local time and the calling thread's number. Lines reach the console once g_bTraceOutput
// is switched on, or an installed sink; while neither listens they are not built. Traces
// never carry passwords, tokens or reply bodies.

#include <atomic>
#include <cstdarg>

namespace ts {

extern std::atomic<bool> g_bTraceEnabled;  // master switch, on by default
extern std::atomic<int> g_bTraceOutput;    // lines reach the console when nonzero

constexpr int kVelTraceLineUnits = 32000;

// UTF-16 format: "%s" UTF-16 text, "%S" 8-bit text. Called through the macro below,
// which evaluates the arguments only while someone listens.
void VelTrace(const char16_t* szFormat, ...);
// Whether trace lines are built now (the console or a sink listens).
bool VelTraceHeard();
// UTF-8 format, decoded to UTF-16 before formatting: the arguments follow the UTF-16
// rules, so "%s" takes UTF-16 text and "%S" 8-bit text, as in VelTrace.
void VelTraceA(const char* szFormat, ...);
void VelTraceV(const char16_t* szFormat, va_list args);

// Writes "%Y%m%d-%H%M%S: t=%x: " into buf; returns the units written.
int VelTraceLinePrefix(char16_t* buf, int nSize);
// Hands one finished line to the console (or the installed sink).
void VelTraceOutput(const char16_t* szLine);

// Where finished lines go instead of stderr; null restores stderr.
using VelTraceSink = void (*)(void* pContext, const char16_t* szLine);
void VelSetTraceSink(VelTraceSink pfnSink, void* pContext);

unsigned VelGetCurrentThreadId();  // never 0 for a live thread
int VelGetProcessId();

}  // namespace ts

// Many traces format paths, times and whole records as arguments: unheard, those cost
// more than the work traced.
#define VelTrace(...) (::ts::VelTraceHeard() ? ::ts::VelTrace(__VA_ARGS__) : void())
