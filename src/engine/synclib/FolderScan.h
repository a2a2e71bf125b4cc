#pragma once

// The scan of one side into the pair tree: every listed item enters the tree with its
// current state (or is excluded with a reason), state files met on the way are read, and
// sub-folders are scanned depth-first, one listing at a time.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/synclib/SyncJob.h"

namespace ts {

constexpr int kScanMaxLevels = 30;

// Lists the folders a scan is about to enter on threads of their own, while the scan's
// thread reads state files and builds the tree, for a driver that can list beside its
// other calls (TsFileSys::CanListAhead). The scan asks for a folder's sub-folders in the
// order it enters them, depth first: asked folders go before those asked earlier, so the
// threads list in the scan's own order. With nothing asked, the threads guess: the
// sub-folders of what they listed, in the same order (a scan enters most of them; a few
// guessed listings of excluded folders wait unused until the end). A listing no thread
// has started, or one that failed, is the scan's to make itself, errors and all.
class CListingAhead {
 public:
  explicit CListingAhead(TsFileSys* pFs);
  ~CListingAhead();  // stops the threads and waits for them
  CListingAhead(const CListingAhead&) = delete;
  CListingAhead& operator=(const CListingAhead&) = delete;

  void Ask(const std::vector<CVelString>& paths);
  // The folder's listing when the thread made it; null: list it yourself.
  std::unique_ptr<CVelList<TsFileInfo>> Take(const CVelString& sPath);

 private:
  enum class EStep { asked, listing, listed, failed };
  struct CEntry {
    EStep eStep = EStep::asked;
    bool bGuess = false;  // listed unasked: counted in m_nGuessed
    std::atomic<bool> bEnded{false};  // no longer listing: set with eStep, read without the lock
    std::unique_ptr<CVelList<TsFileInfo>> pList;
  };
  void Run();
  // The folders of a listing to guess, then how many of them were guessed (under m_mutex).
  static std::vector<std::u16string> Guesses(const std::u16string& sFolder, const CVelList<TsFileInfo>& list);
  size_t Guess(std::vector<std::u16string>& folders);
  // Wakes enough threads for nAdded new folders to list, starting those missing (under
  // m_mutex).
  void WakeFor(size_t nAdded);
  // Whether another listing may be made with nWaiting of its kind waiting (under m_mutex).
  bool HasRoom(size_t nWaiting) const;
  // Drops the keys at the queue's front that no longer wait in it; whether one still does
  // (under m_mutex).
  bool HasNext(std::deque<std::u16string>& queue, bool bGuesses);

  TsFileSys* m_pFs;
  std::mutex m_mutex;
  std::condition_variable m_work;    // the threads wait for folders to list
  std::condition_variable m_listed;  // the scan waits for a listing under way
  bool m_bScanWaits = false;
  // Keys of folders to list, the next first. A folder asked after it was guessed, or taken
  // before any thread listed it, leaves its old key behind: a search of a queue of
  // thousands for every folder the scan enters cost the scan more than its own work. Such
  // keys are dropped when they come to the front (HasNext).
  std::deque<std::u16string> m_todo;   // asked
  std::deque<std::u16string> m_guess;  // guessed, listed when nothing is asked
  std::unordered_map<std::u16string, CEntry> m_entries;
  size_t m_nGuessesWaiting = 0;  // guessed folders no thread has started
  size_t m_nListed = 0;   // asked listings waiting to be taken
  size_t m_nGuessed = 0;  // guessed ones
  size_t m_nItemsWaiting = 0;  // the items of both kinds
  bool m_bStop = false;
  const size_t m_nMaxThreads;
  size_t m_nWaiting = 0;               // threads waiting for work
  std::vector<std::thread> m_threads;  // added under m_mutex until m_bStop
};

struct CScanArgs {
  bool bReadNew = true;      // a full analysis (reads the stored states)
  bool bCheckLocks = false;  // check the analysis lock of folders whose state is read
  bool bDrillIntoExcludedFolders = false;
  int* pnStatesRead = nullptr;
  bool* pbRootStateRead = nullptr;
  CListingAhead* pAhead = nullptr;  // lists the folders to enter beforehand, when set
};

bool TsBuildFileState(const CVelString& sPath, CSyncJob* pJob, int nSide, const CScanArgs& args, bool bExcludeAll,
                      int nLevel, VelTErr& eErr, CVelString& sErr);
// Adds one listed item; *ppNode gets its node (null when it did not enter the tree).
// pParent: the node of the item's folder when the caller has it (else found by path);
// pCursor then follows its children (SetNodeCS).
bool BfsAddFolder(const CVelString& sItemPath, TsFileInfo& info, CSyncJob* pJob, int nSide, bool bReadNew,
                  bool bExcludeAll, std::vector<CPairNode*>& folderQueue, CPairNode** ppNode, VelTErr& eErr,
                  CVelString& sErr, CPairNode* pParent = nullptr, VelPosition* pCursor = nullptr);
// Only names the engine makes: 32 lower-case hex digits with ".tmp" or the driver's
// temporary suffix, and the state file's upload name. A user's "x.tmp" is an ordinary file.
bool TsIsTempFileName(const CVelString& sName, const CVelString& sTempSuffix);
void TsDoFullNodeInit(CPairNode* pNode, int nSide, bool bCur);
void CCountFolders(const CPairNode* pNode, int* pnCount);

}  // namespace ts
