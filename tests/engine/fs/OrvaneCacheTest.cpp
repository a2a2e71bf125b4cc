// The cloud drive's item cache and the account listing that fills it, without a service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FsTestUtil.h"
#include "engine/fs/OrvaneFS.h"

namespace ts::test {
namespace {

// A listing node: a folder with children, or a file.
std::string CloudNode(const std::string& kind, const std::string& id, const std::string& name,
                      const std::string& extra = "") {
  // The strings go into the JSON unescaped, and extra is appended as it stands, so it has to begin
  // with a comma.
  std::string s = "{\"id\": \"/api/sync/" + kind + "/" + id + "\", \"name\": \"" + name +
                  "\", \"modified\": \"2026-01-02T03:04:05Z\", \"created\": \"Fri, 02 Jan 2026 03:04:00 GMT\"";
  // A file gets the size 7 unless extra brings one. The comparison respects case, so a node of
  // kind "FILES" gets no default size.
  if (kind == "files" && extra.find("size") == std::string::npos) s += ", \"size\": 7";
  return s + extra + "}";
}
// Builds the two-element array that a full listing has: the root, whose tsdata names the state
// collection, and that collection itself with the id "st". Passing another tsdata makes the two
// disagree, which one of the fault cases needs.
std::string Index(const std::string& rootChildren, const std::string& stateExtra = "",
                  const std::string& tsdata = "st") {
  return "[{\"id\": \"/api/sync/directories/root\", \"modified\": \"2026-01-02T03:04:05Z\", \"tsdata\": "
         "\"/api/sync/directories/" +
         tsdata + "\", \"children\": [" + rootChildren + "]}, " +
         CloudNode("directories", "st", "tsdata_collection", stateExtra) + "]";
}

// The cache is one global object that outlives a test, so it is emptied before and after each one.
// The clock hook is cleared as well, or later tests would go on reading the fake time.
class OrvaneCache : public ::testing::Test {
 protected:
  void SetUp() override { g_OrvaneFileList.Reset(); }
  void TearDown() override {
    g_OrvaneFileList.Reset();
    g_OrvaneFileList.m_pfnNowMs = nullptr;
  }
  bool Load(const std::string& body) { return OrvanePopulateFromIndex(CVelStringA(body.c_str()), eErr, sErr); }
  // Keeps two outcomes apart: "<fails>" when the lookup itself reports failure, and an empty
  // string when it succeeds without finding an item.
  std::string IdOf(const char16_t* path) {
    CVelString sId;
    if (!g_OrvaneFileList.GetIdFromPath(path, sId)) return "<fails>";
    return Narrow(sId);
  }
  VelTErr eErr;
  CVelString sErr;
};

TEST_F(OrvaneCache, ListingFaultsLeaveAnEmptyCache) {
  const std::string file = CloudNode("files", "f1", "a.txt");
  struct Case {
    const char* what;
    std::string body;
    const char* error;
  };
  // The texts are compared whole, so they are part of what the listing code promises. An empty
  // text means that just the error kind and the empty cache are checked, as for the JSON that
  // breaks off.
  const std::vector<Case> cases = {
      {"one element", "[" + CloudNode("directories", "st", "tsdata_collection") + "]",
       "JSON response should have two root elements"},
      {"three elements", "[{}, {}, {}]", "JSON response should have two root elements"},
      {"not JSON", "[{\"id\": ", ""},
      {"no tsdata anywhere",
       "[" + CloudNode("directories", "r", "x") + ", " + CloudNode("directories", "st", "tsdata_collection") + "]",
       "JSON response should have both root elements"},
      {"state collection under another id", Index(file, "", "other"),
       "JSON response contains invalid tsdata collection info"},
      {"unexpected id",
       Index("{\"id\": \"/api/elsewhere/x\", \"name\": \"x\", \"modified\": \"2026-01-02T03:04:05Z\"}"),
       "unexpected id: /api/elsewhere/x"},
      {"an id that is a path", Index(CloudNode("files", "..", "up")), "unexpected id: /api/sync/files/.."},
      {"no name", Index("{\"id\": \"/api/sync/files/f2\", \"modified\": \"2026-01-02T03:04:05Z\"}"),
       "couldn't get name from listing"},
      {"no time", Index("{\"id\": \"/api/sync/files/f2\", \"name\": \"n\"}"),
       "couldn't get modification time from listing"},
      {"one id in two places",
       Index(file + ", " + CloudNode("directories", "d", "d", ", \"children\": [" + file + "]")),
       "id listed twice: f1"},
      {"a file with children", Index(CloudNode("files", "f3", "f", ", \"children\": []")),
       "children of an item that is no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that the 11 checked below comes from this load and not from the case before.
    eErr = VelTErr_None;
    EXPECT_FALSE(Load(c.body));
    EXPECT_EQ(static_cast<int>(eErr), 11);
    if (*c.error) {
      EXPECT_EQ(Narrow(sErr), c.error);
    }
    // Some faults come after usable items: f1 is listed at the root before its second appearance
    // inside d. A failed load must not leave such items behind, since a filled cache refuses the
    // next load.
    EXPECT_TRUE(g_OrvaneFileList.IsEmpty());
  }
}

TEST_F(OrvaneCache, ListingsBecomeItemsWithPaths) {
  // One body covers the tolerated oddities: a kind in capitals, a file without size or creation
  // time (f3), and three names that can't be part of a path (f4, f5, f6). Those three are dropped
  // without failing the load.
  const std::string body = Index(
      CloudNode("FILES", "f1", "a.txt", ", \"size\": 12") + ", " +
      CloudNode("directories", "d1", "Docs",
                ", \"children\": [" + CloudNode("files", "f2", "b") + ", " +
                    "{\"id\": \"/api/sync/files/f3\", \"name\": \"nosize\", \"modified\": \"2026-01-02T03:04:05Z\"}" +
                    ", " + CloudNode("files", "f4", "..") + ", " + CloudNode("files", "f5", "a/b") + ", " +
                    CloudNode("files", "f6", "") + "]"));
  ASSERT_TRUE(Load(body)) << Narrow(sErr);
  EXPECT_EQ(g_OrvaneFileList.GetCount(), 6) << "root, state, a.txt, Docs, b, nosize; unusable names left out";
  struct Row {
    const char16_t* path;
    const char* id;
  };
  // Lookups ignore case, so "/docs/B" finds b in Docs. The state collection is reached as
  // /_tsdata_, whatever name the listing gave it. The root is the empty path; "/" finds nothing,
  // and a missing parent is not a failure either.
  for (const Row& r : {Row{u"", "root"}, Row{u"/_tsdata_", "st"}, Row{u"/a.TXT", "f1"}, Row{u"/docs/B", "f2"},
                       Row{u"/Docs/missing", ""}, Row{u"/nope/deeper", ""}, Row{u"/", ""}})
    EXPECT_EQ(IdOf(r.path), r.id) << Narrow(r.path);
  OrvaneFileInfo item;
  ASSERT_TRUE(g_OrvaneFileList.Lookup(u"f1", item));
  EXPECT_FALSE(item.IsFolder()) << "an id in capitals is a file";
  EXPECT_EQ(item.m_n64Size, 12);
  // 1767323045 is 2026-01-02 03:04:05 UTC, read from the ISO form. The creation time below is five
  // seconds less and comes from the other date form, so both parsers are covered.
  EXPECT_EQ(item.m_nModTime, 1767323045);
  EXPECT_EQ(item.m_nCreTime, 1767323040);
  ASSERT_TRUE(g_OrvaneFileList.Lookup(u"f3", item));
  EXPECT_EQ(item.m_n64Size, 0);
  EXPECT_EQ(item.m_nCreTime, item.m_nModTime) << "no creation time: the modification time";
  EXPECT_EQ(Narrow(item.m_sFullPath), "/Docs/nosize");
  ASSERT_TRUE(g_OrvaneFileList.Lookup(u"st", item));
  EXPECT_EQ(Narrow(item.m_sFullPath), "/_tsdata_");
  EXPECT_FALSE(Load(body)) << "only an empty cache is filled";
}

TEST_F(OrvaneCache, RenamesRemovalsAndPaths) {
  // The tree is /x/y/z with the ids d1, d2 and f1, deep enough to show that a change at the top
  // reaches the grandchild.
  ASSERT_TRUE(Load(Index(CloudNode(
      "directories", "d1", "x",
      ", \"children\": [" +
          CloudNode("directories", "d2", "y", ", \"children\": [" + CloudNode("files", "f1", "z") + "]") + "]"))));
  struct Step {
    const char16_t* id;
    const char16_t* name;
    bool ok;
    const char* error;
  };
  // Just the first step succeeds. The refused ones must change nothing, because the path checked
  // after the loop has to be the result of renaming d1 alone.
  for (const Step& s :
       {Step{u"d1", u"X2", true, ""}, Step{u"root", u"r", false, "can't rename root"},
        Step{u"f1", u"a/b", false, "New Name 'a/b' is invalid"}, Step{u"f1", u"..", false, "New Name '..' is invalid"},
        Step{u"nope", u"n", false, "id nope not found"}}) {
    EXPECT_EQ(g_OrvaneFileList.RenameAssetById(s.id, s.name, sErr), s.ok) << Narrow(s.id);
    if (!s.ok) {
      EXPECT_EQ(Narrow(sErr), s.error);
    }
  }
  OrvaneFileInfo item;
  ASSERT_TRUE(g_OrvaneFileList.Lookup(u"f1", item));
  EXPECT_EQ(Narrow(item.m_sFullPath), "/X2/y/z") << "the subtree follows";
  // Old paths: an ancestor moved by this process shows where it was.
  {
    // PLookup gives a pointer into the cache itself, so the mutex is held for as long as the item
    // is written through it.
    std::lock_guard<std::recursive_mutex> lock(g_OrvaneFileList.GetMutex());
    g_OrvaneFileList.PLookup(u"d2")->m_sOldPath = u"/old/y";
  }
  CVelString sPath;
  ASSERT_TRUE(g_OrvaneFileList.GetPathFromId(u"f1", sPath, sErr, true));
  // With old paths asked for, the climb from f1 ends at d2: its old path stands for everything
  // above, so X2 does not appear. With the flag off the same item gives its present path.
  EXPECT_EQ(Narrow(sPath), "//old/y/z");
  ASSERT_TRUE(g_OrvaneFileList.GetPathFromId(u"f1", sPath, sErr, false));
  EXPECT_EQ(Narrow(sPath), "/X2/y/z");

  EXPECT_FALSE(g_OrvaneFileList.RemoveById(u"root", sErr));
  EXPECT_EQ(Narrow(sErr), "can't remove root");
  ASSERT_TRUE(g_OrvaneFileList.RemoveById(u"d1", sErr)) << Narrow(sErr);
  EXPECT_FALSE(g_OrvaneFileList.Lookup(u"f1", item)) << "everything below goes too";
  // Of the five items, d1, d2 and f1 are gone; the root and the state collection remain.
  EXPECT_EQ(g_OrvaneFileList.GetCount(), 2);
  EXPECT_FALSE(g_OrvaneFileList.GetPathFromId(u"d1", sPath, sErr, false));
  EXPECT_EQ(Narrow(sErr), "couldn't retrieve file info for id d1");
  VelTErr eCheck;
  EXPECT_FALSE(g_OrvaneFileList.CheckRelationships(u"", eCheck, sErr));
  EXPECT_EQ(Narrow(sErr), "Empty ID");
  EXPECT_TRUE(g_OrvaneFileList.CheckRelationships(u"st", eCheck, sErr));
}

// A notice that a folder was added to a collection inside it (or to itself) would turn its
// branch into a loop that no path reaches: it is refused and the cache stays as it was.
TEST_F(OrvaneCache, AMoveIntoItselfOrBelowItIsRefused) {
  // The ids d1, d2 and d3 form the chain /x/y/z, and d4 is /w beside it. The events below all add
  // something to d3, the deepest folder, so each member of the chain would close a loop and d4
  // would not.
  const std::string body = Index(
      CloudNode("directories", "d1", "x",
                ", \"children\": [" +
                    CloudNode("directories", "d2", "y",
                              ", \"children\": [" + CloudNode("directories", "d3", "z", ", \"children\": []") + "]") +
                    "]") +
      ", " + CloudNode("directories", "d4", "w", ", \"children\": []"));
  struct Case {
    const char* what;
    const char* moved;
    bool ok;
  };
  for (const Case& c :
       {Case{"itself", "d3", false}, Case{"its parent", "d2", false}, Case{"its grandparent", "d1", false},
        Case{"the root", "root", false}, Case{"a folder beside its branch", "d4", true}}) {
    SCOPED_TRACE(c.what);
    // A load needs an empty cache, and the accepted case changes the tree, so each case starts
    // from a fresh one.
    g_OrvaneFileList.Reset();
    ASSERT_TRUE(Load(body)) << Narrow(sErr);
    // The resource is the collection that receives and the uri is the item that moves. Both use
    // another path form than the listing, and the bare id at the end is what ties them to the
    // cached items.
    const std::string events = std::string("{\"events\": [{\"timestamp\": 1, \"event\": \"update\", ") +
                               "\"resource\": \"/api/v1/collections/d3\", \"data\": {\"detail\": " +
                               "\"resource_added\", \"uri\": \"/api/v1/collections/" + c.moved + "\"}}]}";
    CVelAutoPtr<CJSONDocument::CValue> pDoc;
    CVelString sParseErr;
    ASSERT_TRUE(JSONParseUtf8(CVelStringA(events.c_str()), pDoc, sParseErr) && pDoc.Get());
    OrvaneFS fs;
    CVelList<TsFileChange> list;
    eErr = VelTErr_None;
    sErr.Empty();
    // The parsed events go straight into the poll's handler, so no service and no connection is
    // needed.
    EXPECT_EQ(fs.m_poll.ProcessEvents(pDoc->FindValueByPath(u"events"), list, eErr, sErr), c.ok) << Narrow(sErr);
    if (!c.ok) {
      EXPECT_EQ(Narrow(sErr), std::string("update: ") + c.moved + " cannot be moved into d3, which lies inside it");
      EXPECT_TRUE(list.IsEmpty());
    }
    EXPECT_EQ(IdOf(u"/x/y/z"), "d3");
    EXPECT_EQ(IdOf(u"/_tsdata_"), "st");
    // The accepted move has to show at both ends: d4 is found below d3 and no longer at the root.
    // After a refusal it is the other way round.
    EXPECT_EQ(IdOf(u"/x/y/z/w"), c.ok ? "d4" : "");
    EXPECT_EQ(IdOf(u"/w"), c.ok ? "" : "d4");
  }
}

// The fake time in milliseconds. It has file scope so that the lambda set as the clock hook can
// read it without a capture.
int64_t g_nCacheTestNow = 0;

TEST_F(OrvaneCache, OwnTransactionsAgeOutByTheMonotonicClock) {
  g_OrvaneFileList.m_pfnNowMs = [] { return g_nCacheTestNow; };
  g_nCacheTestNow = 5000000;
  ASSERT_TRUE(g_OrvaneFileList.AddTransaction(u"t1", u"a1"));
  // An empty item id asks about the transaction alone; a given one must also match the item it was
  // recorded for.
  EXPECT_TRUE(g_OrvaneFileList.IsMyOwnTransaction(u"t1", u""));
  EXPECT_TRUE(g_OrvaneFileList.IsMyOwnTransaction(u"t1", u"a1")) << "several notices may carry one id";
  EXPECT_FALSE(g_OrvaneFileList.IsMyOwnTransaction(u"t1", u"other")) << "a notice about another item";
  EXPECT_FALSE(g_OrvaneFileList.IsMyOwnTransaction(u"t2", u""));
  EXPECT_FALSE(g_OrvaneFileList.AddTransaction(u"", u"a1"));
  // At exactly the maximum age t1 is still kept, even though adding t3 gives the list a chance to
  // drop it. One more step of the maximum plus 1 ms makes t3 too old as well, hence the count of 0
  // at the end.
  g_nCacheTestNow += OrvaneFileList::kTidMaxAgeMs;
  ASSERT_TRUE(g_OrvaneFileList.AddTransaction(u"t3", u"a3"));
  EXPECT_TRUE(g_OrvaneFileList.IsMyOwnTransaction(u"t1", u"")) << "not older than the limit yet";
  g_nCacheTestNow += OrvaneFileList::kTidMaxAgeMs + 1;
  EXPECT_FALSE(g_OrvaneFileList.IsMyOwnTransaction(u"t1", u""));
  EXPECT_EQ(g_OrvaneFileList.GetTransactionCount(), 0);
}

TEST_F(OrvaneCache, QuotaReadingsOlderThanTheCachedOneAreRefused) {
  // The third argument orders the readings. After a reading numbered 7, numbers 6 and 0 are
  // refused and the free space stays 5. Invalidating forgets the number too, so a reading numbered
  // 0 is accepted again at the end.
  g_OrvaneFileList.InvalidateQuotaCache();
  int64_t nFree = 0, nTotal = 0;
  EXPECT_FALSE(g_OrvaneFileList.GetQuotaCache(nFree, nTotal, false));
  EXPECT_TRUE(g_OrvaneFileList.SetQuotaCache(10, 20, 0)) << "the direct request's reading fills an empty cache";
  EXPECT_TRUE(g_OrvaneFileList.SetQuotaCache(5, 20, 7));
  EXPECT_FALSE(g_OrvaneFileList.SetQuotaCache(9, 20, 6));
  EXPECT_FALSE(g_OrvaneFileList.SetQuotaCache(9, 20, 0));
  ASSERT_TRUE(g_OrvaneFileList.GetQuotaCache(nFree, nTotal, false));
  EXPECT_EQ(nFree, 5);
  g_OrvaneFileList.InvalidateQuotaCache();
  EXPECT_FALSE(g_OrvaneFileList.GetQuotaCache(nFree, nTotal, false));
  EXPECT_TRUE(g_OrvaneFileList.SetQuotaCache(1, 2, 0));
}

TEST(OrvaneSettings, UploadTimeoutsAndQueryEscaping) {
  // The settings are global, so the defaults are set first and the timeouts don't depend on an
  // earlier test.
  OrvaneSettings settings;
  OrvaneSetSettings(settings);
  struct Row {
    int64_t size;
    int seconds;
  };
  // Empty and small files share the floor of 90 seconds, and larger ones get more: 1.5 GiB gives
  // 180 and 6 GiB gives 690. The LL keeps the shift from overflowing an int.
  for (const Row& r : {Row{1073741824 / 2, 90}, Row{1610612736, 180}, Row{6LL << 30, 690}, Row{0, 90}})
    EXPECT_EQ(OrvaneUploadTimeout(r.size), r.seconds) << r.size;
  // Text is escaped as UTF-8 bytes, so the one character U+00E9 becomes %C3%A9. The slash is
  // escaped too, as this is a query value and not a path.
  EXPECT_EQ(std::string(OrvaneEscapeQueryValue(u"a b#&=?/%\u00e9").GetString()), "a%20b%23%26%3D%3F%2F%25%C3%A9");
  CVelStringA sType;
  CVelString sErr;
  struct Mime {
    const char16_t* path;
    const char* type;
  };
  // Extensions are matched with their case, so "JPG" in capitals has no type. An empty type in the
  // table means that the conversion reports failure.
  for (const Mime& m :
       {Mime{u"/a.png", "image/png"}, Mime{u"/a.mp4", "video/mpeg"}, Mime{u"/x.kldx", "application/vnd.orvane.pictogo"},
        Mime{u"/a.JPG", ""}, Mime{u"/noext", ""}, Mime{u"/dot.", ""}}) {
    const bool bOk = CsVelConvertExtensionToMimeType(m.path, sType, sErr);
    EXPECT_EQ(bOk ? std::string(sType.GetString()) : "", m.type) << Narrow(m.path);
  }
  struct Block {
    const char16_t* setting;
    unsigned kib;
  };
  // Valid sizes run from 32 to 16384, both ends included. Anything else, such as 31, 16385,
  // trailing letters or a number too long for an integer, falls back to 1024. "off" in any case
  // gives 0.
  for (const Block& b :
       {Block{u"off", 0}, Block{u"OfF", 0}, Block{u"", 1024}, Block{u"31", 1024}, Block{u"32", 32},
        Block{u"16384", 16384}, Block{u"16385", 1024}, Block{u"12x", 1024}, Block{u"99999999999999999999", 1024}}) {
    settings.sReadBlockSize = b.setting;
    OrvaneSetSettings(settings);
    EXPECT_EQ(CsGetReadBlockSize(), b.kib) << Narrow(b.setting);
  }
  // Puts the defaults back, since the block size set last would otherwise reach later tests.
  OrvaneSetSettings(OrvaneSettings());
  CVelStringA sTime;
  ASSERT_TRUE(OrvaneFS::UnixTimeToInetTime(1367658487, sTime, sErr));
  EXPECT_EQ(std::string(sTime.GetString()), "2013-05-04T09:08:07+00:00");
}

}  // namespace
}  // namespace ts::test
