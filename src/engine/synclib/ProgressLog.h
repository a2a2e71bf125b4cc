#pragma once

// A run's finished items, kept beside the stored state until the run's state files are
// written at its end. A run killed on the way leaves them to the next run, which takes
// each as stored wherever what the killed run wrote is still there as it was written;
// else the killed run's copies would count as changes of their own against the source's
// later edits (conflicts no user made), and its deletions as edits. Later runs add to the
// log until one writes its state files. The reader stops at a cut entry, so none is left
// before a whole one: a run drops a cut tail before it adds, and an entry a full disk or a
// file size limit cuts as it is written. The log lies in the "_tsdata_" folder of a local
// side the run may write, named after the other side; without such a side there is none.
// The other side may be written by other partners too (a hub), and where both sides are
// local either may be: such a side's records are taken only where its stored history has
// not moved past them, and bytes the killed run wrote there that another partner has
// recorded since as new join that partner's history to the run's. Bytes it sent there that
// another partner has put aside since (a conflict's loser) leave the source's file, still
// as sent, behind the version at the name.

#include <sys/types.h>

#include <mutex>
#include <shared_mutex>
#include <string>

#include "engine/synclib/SyncJob.h"

namespace ts {

class CProgressLog {
 public:
  explicit CProgressLog(CSyncJob* pJob);
  ~CProgressLog();
  CProgressLog(const CProgressLog&) = delete;
  CProgressLog& operator=(const CProgressLog&) = delete;

  // The item's stored records and histories as the run left them; nWritten the side whose
  // item the run wrote (2: neither, the records only). From any thread. pDigest: the MD5
  // of the bytes written, where the side gave them a time of its own (as RecordByDigest).
  void Record(const CPairNode* pNode, int nWritten, const uint8_t* pDigest = nullptr);
  // The same ahead of the step that writes the item: st, gens the records it will leave,
  // sFsPath where each side has it. Taken only while the written side holds that state.
  void Record(const CVelString& sRelPath, int nWritten, const CFileState (&st)[2], const CVelString (&sFsPath)[2],
              const CGenList (&gens)[2]);
  // The same for a side that gives the file a time of its own as the step puts it in
  // place (an S3 store's copy, a cloud drive's upload): the next run knows the file by
  // its size and this MD5 of its bytes, and takes the time it finds.
  void RecordByDigest(const CVelString& sRelPath, int nWritten, const CFileState (&st)[2],
                      const CVelString (&sFsPath)[2], const CGenList (&gens)[2], const uint8_t digest[16]);
  // The same ahead of a file's move on side nSide from sOldFsPath to sFsPath[nSide]: st,
  // gens the records the move will leave at the new name. The next run takes them where
  // the move was made, whatever the file there holds now: a change since is this side's.
  // A folder's move the same, the records of what it held going along with it.
  // Logged again with bMade once the move is made: then the new name gone is this side's
  // deletion of the moved file, which no look at the two names can tell from the old
  // name's deletion before the move. (Its path is marked, which older readers pass over.)
  // Logged a third time (PutBack) ahead of putting a file changed meanwhile back at the
  // old name: without that entry, a file there other than the moved one is this side's,
  // made since.
  enum class Move { Ahead, Made, PutBack };
  void RecordMove(const CVelString& sRelPath, int nSide, const CVelString& sOldFsPath, const CFileState (&st)[2],
                  const CVelString (&sFsPath)[2], const CGenList (&gens)[2], Move eStep = Move::Ahead);
  // The same ahead of putting the old version of a file back at its name on side nWritten,
  // after a copy logged to go there failed: the name may then hold either, which a side that
  // gives the put-back a time of its own shows alike by size and second. The copy's entry
  // before it is taken only by its digest; st[nWritten] is the old version's record, the
  // next run taking the time it finds where the name holds a file of its size (and pDigest,
  // where given); a record not live leaves the stored one as it is. Of a name's entries,
  // the last is taken. (Its path is marked.)
  void RecordPutBack(const CVelString& sRelPath, int nWritten, const CFileState (&st)[2],
                     const CVelString (&sFsPath)[2], const CGenList (&gens)[2], const uint8_t* pDigest);
  // A store's tag (an S3 ETag) that the old version of the last such entry for the name
  // bears: the aside object's ahead of the put-back, the copy's answer after it. Where the
  // entry has tags, the next run takes the version only where the name shows one of them;
  // a look showing another tag is another program's object, and the stored record goes
  // (else its save passed for the old version, of its size and second, and was written
  // over). sFsPath: the name on side nWritten. (Its path is marked, which older readers
  // pass over; they take the entry by size, as before.)
  void RecordPutBackTag(const CVelString& sRelPath, int nWritten, const CVelString& sFsPath, const CVelStringA& sTag);
  // The copy of the item whose records were logged ahead of it stands at its name on side
  // nWritten: gone or changed there since, the side's user changed it. (Its path is marked,
  // which older readers pass over.)
  void RecordStands(const CVelString& sRelPath, int nWritten);
  // The run's state files hold everything: the log has served.
  void Remove();

 private:
  void Close();
  void Write(const CVelString& sRelPath, uint32_t nWritten, const CFileState (&st)[2], const CVelString (&sFsPath)[2],
             const CGenList (&gens)[2], const uint8_t* pDigest);
  // Drops what lies past nEnd; where that fails, the log takes no more entries.
  void CutBackTo(off_t nEnd);

  std::shared_mutex m_lock;  // shared by the writers, whole to drop a cut entry
  int m_fd = -1;
  off_t m_nEnd = 0;  // where the log ends (at the open, and when a cut entry is dropped)
  std::string m_sPath;
};

// Takes the logged items into side nSide's stored state, after that side's state files
// are read and before they are compared.
void TsApplyProgressLog(CSyncJob* pJob, CPairNode* pRoot, int nSide);

}  // namespace ts
