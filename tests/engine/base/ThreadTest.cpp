#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "BaseTestUtil.h"
#include "engine/base/ICopyProgress.h"
#include "engine/base/TsAutoCriticalSection.h"
#include "engine/base/VelEvent.h"
#include "engine/base/VelMutex.h"
#include "engine/base/VelThread.h"

namespace ts {
namespace {

using test::U;

VelEvent& Created(VelEvent& e, bool manual, bool initial) {
  EXPECT_TRUE(e.Create(u"test", manual, initial));
  return e;
}

TEST(Event, AutomaticResetHandsOutEachSignalOnce) {
  VelEvent e;
  Created(e, false, true);
  CVelString err;
  EXPECT_TRUE(e.WaitForEvent(0, err));
  EXPECT_FALSE(e.WaitForEvent(0, err));
  EXPECT_EQ(U(err), u"WaitForEvent: Timeout");
  EXPECT_TRUE(e.HasTimedOut());
  EXPECT_TRUE(e.Set());
  EXPECT_TRUE(e.Set());  // already signalled: stays so, one signal
  EXPECT_TRUE(e.WaitForEvent(0, err));
  EXPECT_FALSE(e.HasTimedOut());
  EXPECT_FALSE(e.WaitForEvent(0, err));
}

TEST(Event, ManualResetStaysSignalled) {
  VelEvent e;
  Created(e, true, false);
  CVelString err;
  EXPECT_FALSE(e.WaitForEvent(0, err));
  e.Set();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(e.WaitForEvent(0, err));
  e.ResetEvent();
  EXPECT_FALSE(e.WaitForEvent(0, err));
}

TEST(Event, WaitOnAnEventNeverCreatedFails) {
  VelEvent e;
  CVelString err;
  EXPECT_FALSE(e.IsValid());
  EXPECT_FALSE(e.WaitForEvent(-1, err));
  EXPECT_EQ(U(err), u"cannot wait for closed event");
}

TEST(Event, WakesABlockedWaiterOnAnotherThread) {
  VelEvent e;
  Created(e, false, false);
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    CVelString err;
    woke = e.WaitForEvent(-1, err);
  });
  e.Set();
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST(Event, EachSignalWakesExactlyOneOfManyWaiters) {
  VelEvent e, done;
  Created(e, false, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      CVelString err;
      if (e.WaitForEvent(-1, err)) ++woken;
    });
  }
  for (int i = 0; i < 4; ++i) {
    e.Set();
    // Each waiter takes one signal; the next Set only lands after the previous was taken.
    while (woken.load() <= i) std::this_thread::yield();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST(MultiWait, ReturnsTheLowestSignalledIndex) {
  VelEvent a, b, c;
  Created(a, true, false);
  Created(b, true, true);
  Created(c, true, true);
  VelEvent* events[] = {&a, &b, &c};
  int index = -1;
  VelTErr kind;
  CVelString err;
  EXPECT_TRUE(TsWaitForMultipleEvents(events, 3, &index, kind, err));
  EXPECT_EQ(index, 1);
}

TEST(MultiWait, BlocksUntilAnotherThreadSignals) {
  VelEvent events[3];
  for (auto& e : events) Created(e, false, false);
  VelEvent* pointers[] = {&events[0], &events[1], &events[2]};
  for (int target = 0; target < 3; ++target) {
    std::thread setter([&, target] { events[target].Set(); });
    int index = -1;
    VelTErr kind;
    CVelString err;
    EXPECT_TRUE(TsWaitForMultipleEvents(pointers, 3, &index, kind, err));
    EXPECT_EQ(index, target);
    setter.join();
    EXPECT_FALSE(events[target].WaitForEvent(0, err));  // the multi-wait consumed it
  }
}

TEST(MultiWait, LimitsAndErrors) {
  std::vector<VelEvent> events(128);
  std::vector<VelEvent*> pointers;
  for (auto& e : events) {
    Created(e, true, false);
    pointers.push_back(&e);
  }
  events[126].Set();
  int index = -1;
  VelTErr kind;
  CVelString err;
  EXPECT_TRUE(TsWaitForMultipleEvents(pointers.data(), 127, &index, kind, err));
  EXPECT_EQ(index, 126);
  EXPECT_FALSE(TsWaitForMultipleEvents(pointers.data(), 128, &index, kind, err));
  EXPECT_EQ(U(err), u"too many handles to wait for");
  EXPECT_EQ(kind, VelTErr_General);

  VelEvent closed;
  VelEvent* withClosed[] = {&events[0], &closed};
  EXPECT_FALSE(TsWaitForMultipleEvents(withClosed, 2, &index, kind, err));
  EXPECT_EQ(U(err), u"multi wait error: cannot wait for closed event");
  EXPECT_FALSE(TsWaitForMultipleEvents(pointers.data(), 2, &index, kind, err, 0));  // none signalled
}

// A long operation that works in slices and asks its progress sink between them.
class Copier : public VelThreadImpl<Copier> {
 public:
  class Progress : public ICopyProgress {
   public:
    bool cbCopyProgress(bool, int64_t, VelTErr&, CVelString&) override { return true; }
    void cbFsLog(int, const CVelString&) override {}
  };

  ~Copier() override { StopAndWait(); }

  int Run() {
    m_started.Set();
    for (int64_t slice = 0;; ++slice) {
      if (m_progress.cbShouldStop(m_eErr, m_sErr)) return -1;
      m_nSlices = slice;
      std::this_thread::yield();
    }
  }

  VelEvent m_started;
  Progress m_progress;
  std::atomic<int64_t> m_nSlices{0};
  VelTErr m_eErr;
  CVelString m_sErr;
};

TEST(Thread, StopRequestIsHonouredByALongOperation) {
  Copier copier;
  Created(copier.m_started, true, false);
  ASSERT_TRUE(copier.Start());
  EXPECT_GT(copier.GetThreadNum(), 0);
  CVelString err;
  ASSERT_TRUE(copier.m_started.WaitForEvent(-1, err));
  EXPECT_TRUE(copier.IsRunning());
  EXPECT_FALSE(copier.WaitForThread(0));  // still busy: the time-out is honoured
  copier.m_progress.RequestStop(u"user \u20ac");
  ASSERT_TRUE(copier.WaitForThread(-1));
  EXPECT_FALSE(copier.IsRunning());
  EXPECT_EQ(copier.m_eErr, VelTErr_Stopped);
  EXPECT_EQ(U(copier.m_sErr), u"stopped by user ?");
}

class Once : public VelThreadImpl<Once> {
 public:
  explicit Once(std::atomic<int>& runs) : m_runs(runs) {}
  ~Once() override { StopAndWait(); }
  int Run() {
    ++m_runs;
    return 7;
  }
  std::atomic<int>& m_runs;
};

TEST(Thread, StartStopAndRestart) {
  std::atomic<int> runs{0};
  Once t(runs);
  EXPECT_TRUE(t.WaitForThread(0));  // nothing held
  t.Stop();                         // idle: only the flag
  EXPECT_TRUE(t.IsStopRequested());
  ASSERT_TRUE(t.Start());
  EXPECT_FALSE(t.IsStopRequested());
  t.Stop();
  ASSERT_TRUE(t.Start());
  t.Stop();
  EXPECT_EQ(runs.load(), 2);
}

TEST(Thread, AutoDeleteObjectsDeleteThemselves) {
  std::atomic<int> runs{0};
  VelEvent gone;
  Created(gone, true, false);
  struct SelfDeleting : VelThreadImpl<SelfDeleting> {
    SelfDeleting(std::atomic<int>& r, VelEvent& g) : runs(r), gone(g) {}
    ~SelfDeleting() override { gone.Set(); }
    int Run() {
      ++runs;
      return 0;
    }
    std::atomic<int>& runs;
    VelEvent& gone;
  };
  auto p = std::make_unique<SelfDeleting>(runs, gone);
  p->SetAutoDelete(true);
  ASSERT_TRUE(p.release()->Start());
  CVelString err;
  EXPECT_TRUE(gone.WaitForEvent(-1, err));
  EXPECT_EQ(runs.load(), 1);
}

TEST(CopyProgress, StopRequestsAndIgnoring) {
  Copier::Progress p;
  VelTErr kind = 3;
  CVelString err(u"untouched");
  EXPECT_FALSE(p.cbShouldStop(kind, err));
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(U(err), u"untouched");

  p.RequestStop(u"R");
  p.SetIgnoreStop(true);
  EXPECT_FALSE(p.cbShouldStop(kind, err));
  EXPECT_TRUE(p.cbIsIgnoringStop());
  p.SetIgnoreStop(false);
  EXPECT_TRUE(p.cbShouldStop(kind, err));
  EXPECT_EQ(kind, VelTErr_Stopped);
  EXPECT_EQ(U(err), u"stopped by R");

  p.ClearStop();
  EXPECT_FALSE(p.cbShouldStop(kind, err));
  EXPECT_FALSE(p.cbIsIgnoringStop());
  EXPECT_TRUE(p.cbIsLogEnabled(3));
}

TEST(CopyProgress, ReasonsMayBeSetWhileAnotherThreadAsks) {
  Copier::Progress p;
  std::thread asker([&] {
    for (int i = 0; i < 2000; ++i) {
      VelTErr kind;
      CVelString err;
      if (p.cbShouldStop(kind, err)) {
        EXPECT_TRUE(U(err).rfind(u"stopped by ", 0) == 0);
      }
    }
  });
  for (int i = 0; i < 2000; ++i) p.RequestStop(i % 2 ? CVelString(u"first reason") : CVelString(u"second"));
  asker.join();
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  TsAutoCriticalSection section("counter");
  TsAutoCriticalSection untagged;
  VelMutex mutex;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        TsAutoLock outer(section);
        TsAutoLock inner(section);  // the same thread may lock again
        CVelAutoLock plain(mutex);
        CVelAutoLock again(mutex);
        ++counter;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 2000);
  EXPECT_FALSE(section.IsLocked());
}

TEST(RealTime, DeadlineCarriesNanoseconds) {
  struct timespec now = {100, 999000000};
  struct timespec d = VelDeadlineAfter(now, 1);
  EXPECT_EQ(d.tv_sec, 101);
  EXPECT_EQ(d.tv_nsec, 0);
  d = VelDeadlineAfter(now, 2500);
  EXPECT_EQ(d.tv_sec, 103);
  EXPECT_EQ(d.tv_nsec, 499000000);
  struct timespec real;
  EXPECT_TRUE(GetRealTime(&real));
  EXPECT_LT(real.tv_nsec, 1000000000);
  EXPECT_EQ(real.tv_nsec % 1000, 0);
}

}  // namespace
}  // namespace ts
