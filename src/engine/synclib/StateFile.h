#pragma once

// The state file a sync leaves in "_tsdata_": what each item of one side looked like after
// the last sync. The text is gzip-compressed compact records (a plain file is read too),
// in the node-tree format ('^', version record, nodes with their children in "<...>") or
// the older flat format ('<', records carrying relative paths, '>', version record).
//
// The reader treats the file as hostile: nesting, names and generation lists are bounded
// and a newer major format version stops the read in both formats.

#include <cstdint>
#include <functional>

#include "engine/base/VelTErr.h"
#include "engine/io/GInStream.h"
#include "engine/io/GOutStream.h"
#include "engine/synclib/PairTree.h"

namespace ts {

constexpr const char16_t* kStateFileName = u"_file_state_v4._ts";
constexpr const char16_t* kStateFileNameOld = u"_file_state._ts";
constexpr const char16_t* kStateFolderName = u"_tsdata_";
constexpr int kStateFormatMajor = 4;
constexpr int kStateFormatMinor = 1;
// Deeper than any tree the scan makes (30 levels) with room for embedded states.
constexpr int kStateMaxDepth = 64;
constexpr int kStateMaxNameBytes = 32 * 1024;

struct CStateReadContext {
  int nSide = 0;
  // Generations older than this many seconds count as old; 0 keeps every one.
  uint32_t nMaxGenAge = 0;
  // The side's times are exact: the accurate time is not replaced by the file time.
  bool bNoAccuFix = false;
  // The flat format's version guess before its record: 4 for the v4 file name.
  int nFlatVersionGuess = 4;
  // Level of the folder whose state file this is (kept in each pair's scratch count).
  uint32_t nLevel = 0;
  // The records are read on a thread of their own while this one enters them (for a large
  // file: a thread costs more than a small file's reading).
  bool bReadAhead = false;
  // True means stop; eErr and sErr then say why.
  std::function<bool(VelTErr& eErr, CVelString& sErr)> shouldStop;
  std::function<void(int nLevel, const CVelString& sLine)> log;
};

// Parses one opened state file into the stored states of ctx.nSide below pNode.
// *pbTooNew reports a newer major format (a hard error, eErr set).
bool TsGetStateTic(GInStream& s, const CStateReadContext& ctx, CPairNode* pNode, bool* pbTooNew, VelTErr& eErr,
                   CVelString& sErr);

// The writer's form of the node-tree format for side nSide below pNode (what the execution
// stores; used here to round-trip the reader).
bool TsPutStateTic(GOutStream& s, const CPairNode* pNode, int nSide, CVelString& sErr);

}  // namespace ts
