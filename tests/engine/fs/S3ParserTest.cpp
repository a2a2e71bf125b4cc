// The S3 answer parser on hand-written documents, and request signing on the published
// Signature Version 2 examples (secret wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FsTestUtil.h"
#include "engine/fs/S3FileSys.h"
#include "engine/fs/S3XmlParser.h"

namespace ts::test {
namespace {

const char* const kNs = R"( xmlns="http://s3.amazonaws.com/doc/2006-03-01/")";

std::string Page(const std::string& body, bool bNamespace = true) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult") + (bNamespace ? kNs : "") + ">" +
         body + "</ListBucketResult>";
}

std::string File(const std::string& key, const std::string& size = "5",
                 const std::string& time = "2026-12-15T10:00:00.000Z") {
  return "<Contents><Key>" + key + "</Key><LastModified>" + time + "</LastModified><Size>" + size +
         "</Size></Contents>";
}

std::string Folder(const std::string& prefix) {
  return "<CommonPrefixes><Prefix>" + prefix + "</Prefix></CommonPrefixes>";
}

std::vector<std::string> Names(const CVelList<TsFileInfo>& list) {
  std::vector<std::string> names;
  for (VelPosition pos = list.GetHeadPosition(); pos;) {
    const TsFileInfo& fi = list.GetNext(pos);
    names.push_back(Narrow(fi.m_sName) + (fi.IsFolder() ? "/" : "") + ":" + std::to_string(fi.m_n64Size));
  }
  return names;
}

CVelStringA A(const std::string& s) { return CVelStringA(s.c_str(), static_cast<int>(s.size())); }

TEST(S3Parser, ListingPagesBecomeItemsOfTheFolder) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"files and folders relative to the folder, marker skipped",
       Page(File("2014/", "0") + File("2014/a.jpg", "7") + Folder("2014/sub/")),
       {"a.jpg:7", "sub/:0"}},
      {"no namespace reads the same", Page(File("2014/a.jpg", "7"), false), {"a.jpg:7"}},
      {"split character data is one text",
       Page("<Contents><Key>2014/lo<![CDATA[ng]]>&amp;.txt</Key>"
            "<LastModified>2026-12-15T10:00:00.000Z</LastModified>"
            "<Size>1<!-- c -->2</Size></Contents>"),
       {"long&.txt:12"}},
      {"identical repeat skipped, logged", Page(File("2014/a.jpg") + File("2014/a.jpg")), {"a.jpg:5"}},
      {"a non-ASCII key", Page(File("2014/caf\xC3\xA9.txt")), {"caf\xC3\xA9.txt:5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingProgress progress;
    CS3XmlParser parser(&progress);
    CVelList<TsFileInfo> list;
    CVelString sErr;
    ASSERT_TRUE(parser.ParseListing(A(c.body), list, u"Photos", u"/Photos/2014", u"/2014", sErr)) << Narrow(sErr);
    EXPECT_EQ(Names(list), c.names);
  }
}

// Later pages of one listing are checked against the names of all pages before; a list
// changed or swapped between pages is read anew.
TEST(S3Parser, LaterPagesAreCheckedAgainstEarlierOnes) {
  struct Case {
    const char* what;
    bool clearBetween;
    std::string second;
    bool ok;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"new names added", false, Page(File("2014/b", "4")), true, {"a:3", "b:4"}},
      {"a repeat of page one skipped", false, Page(File("2014/a", "3")), true, {"a:3"}},
      {"page one's name with another size", false, Page(File("2014/a", "4")), false, {}},
      {"the list emptied between pages", true, Page(File("2014/a", "4")), true, {"a:4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CS3XmlParser parser(nullptr);
    CVelList<TsFileInfo> list;
    CVelString sErr;
    ASSERT_TRUE(parser.ParseListing(A(Page(File("2014/a", "3"))), list, u"Photos", u"/Photos/2014", u"/2014", sErr));
    if (c.clearBetween) list.RemoveAll();
    EXPECT_EQ(parser.ParseListing(A(c.second), list, u"Photos", u"/Photos/2014", u"/2014", sErr), c.ok) << Narrow(sErr);
    if (c.ok) EXPECT_EQ(Names(list), c.names);
  }
}

TEST(S3Parser, AnUntrustworthyItemFailsThePage) {
  struct Case {
    const char* what;
    std::string body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"bad UTF-8 key (Expat refuses the document)", Page(File("2014/\xC3(.txt")), "XML Parser error"},
      {"no size", Page("<Contents><Key>2014/a</Key><LastModified>2026-12-15T10:00:00Z</LastModified></Contents>"),
       "No size for a"},
      {"no time", Page("<Contents><Key>2014/a</Key><Size>3</Size></Contents>"), "No time for a"},
      {"bad size", Page(File("2014/a", "-3")), "Bad size"},
      {"one name, two sizes", Page(File("2014/a", "3") + File("2014/a", "4")), "Name listed twice"},
      {"broken XML", Page(File("2014/a")).substr(0, 60), "XML Parser error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CS3XmlParser parser(nullptr);
    CVelList<TsFileInfo> list;
    CVelString sErr;
    EXPECT_FALSE(parser.ParseListing(A(c.body), list, u"Photos", u"/Photos/2014", u"/2014", sErr));
    EXPECT_NE(Narrow(sErr).find(c.error), std::string::npos) << Narrow(sErr);
  }
}

// After a skipped item the next one starts from nothing: it does not borrow the time of
// the folder marker before it.
TEST(S3Parser, NothingOfASkippedItemReachesTheNext) {
  CS3XmlParser parser(nullptr);
  CVelList<TsFileInfo> list;
  CVelString sErr;
  std::string body = Page(File("2014/") + "<Contents><Key>2014/b</Key><Size>3</Size></Contents>");
  EXPECT_FALSE(parser.ParseListing(A(body), list, u"Photos", u"/Photos/2014", u"/2014", sErr));
  EXPECT_NE(Narrow(sErr).find("No time for b"), std::string::npos) << Narrow(sErr);
  EXPECT_TRUE(list.IsEmpty());
}

// A listed object's ETag names that object's bytes, so it stays with its own item: an
// object listed without one after an object with one has none, and a folder marker's or
// a skipped item's goes nowhere.
TEST(S3Parser, EachListedObjectKeepsItsOwnETag) {
  const auto withTag = [](const std::string& key, const std::string& tag) {
    return "<Contents><Key>" + key + "</Key><LastModified>2026-12-15T10:00:00.000Z</LastModified><ETag>" + tag +
           "</ETag><Size>5</Size></Contents>";
  };
  const std::string sA = "&quot;0cc175b9c0f1b6a831c399e269772661&quot;", sM = "&quot;marker&quot;";
  CS3XmlParser parser(nullptr);
  CVelList<TsFileInfo> list;
  CVelString sErr;
  ASSERT_TRUE(parser.ParseListing(
      A(Page(withTag("2014/", sM) + withTag("2014/a", sA) + File("2014/b") +
             withTag("2014/c", "&quot;d41d8cd98f00b204e9800998ecf8427e-2&quot;") + Folder("2014/sub/"))),
      list, u"Photos", u"/Photos/2014", u"/2014", sErr))
      << Narrow(sErr);
  std::map<std::string, std::string> tags;
  for (const auto& [name, tag] : parser.m_listedETags)
    tags[Narrow(CVelString(name.c_str(), static_cast<int>(name.size())))] = tag.GetString();
  const std::map<std::string, std::string> expected = {{"a", "\"0cc175b9c0f1b6a831c399e269772661\""},
                                                       {"c", "\"d41d8cd98f00b204e9800998ecf8427e-2\""}};
  EXPECT_EQ(tags, expected);
}

TEST(S3Parser, MarkersTruncationBucketsAndErrors) {
  CS3XmlParser parser(nullptr);
  CVelList<TsFileInfo> list;
  CVelString sErr;
  parser.m_sMarker = "2014/a.jpg";
  ASSERT_TRUE(parser.ParseListing(
      A(Page("<IsTruncated>True</IsTruncated><NextMarker>2014/c</NextMarker>" + File("2014/a.jpg") + File("2014/c"))),
      list, u"Photos", u"/Photos/2014", u"/2014", sErr));
  EXPECT_EQ(Names(list), std::vector<std::string>{"c:5"});
  EXPECT_TRUE(parser.IsTruncated());
  EXPECT_EQ(std::string(parser.m_sNextMarker.GetString()), "2014/c");

  // The same object reads a second document: a bucket list.
  CVelList<TsFileInfo> buckets;
  ASSERT_TRUE(parser.ParseListing(A(std::string("<ListAllMyBucketsResult") + kNs +
                                    "><Buckets><Bucket><Name>photos/</Name><CreationDate>2026-01-02T03:04:05.000Z"
                                    "</CreationDate></Bucket><Bucket><Name>Other</Name></Bucket></Buckets>"
                                    "<IsTruncated>nope</IsTruncated></ListAllMyBucketsResult>"),
                                  buckets, u"", u"", u"", sErr))
      << Narrow(sErr);
  EXPECT_EQ(Names(buckets), (std::vector<std::string>{"photos/:0", "Other/:0"}));
  EXPECT_FALSE(parser.IsTruncated());

  CS3XmlParser errors(nullptr);
  ASSERT_TRUE(errors.ParseListing(A("<Error><Code>NoSuchKey</Code><Message>The key is gone</Message></Error>"), list,
                                  u"", u"", u"", sErr));
  EXPECT_TRUE(errors.HasError());
  EXPECT_EQ(Narrow(errors.GetErrorCode()), "NoSuchKey");
  EXPECT_EQ(Narrow(errors.GetErrorMessage()), "The key is gone");

  CS3XmlParser upload(nullptr);
  ASSERT_TRUE(upload.ParseListing(A(std::string("<InitiateMultipartUploadResult") + kNs +
                                    "><Bucket>b</Bucket><Key>k</Key><UploadId>u-1</UploadId>"
                                    "</InitiateMultipartUploadResult>"),
                                  list, u"", u"", u"", sErr));
  EXPECT_EQ(std::string(upload.m_sUploadId.GetString()), "u-1");
}

// Exposes the signing step with chosen credentials.
class SigningFs : public S3FileSysVelSock {
 public:
  SigningFs(bool bHostBased) {
    m_params.m_sUserID = u"AKIAIOSFODNN7EXAMPLE";
    m_params.m_sPassword = u"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    m_bHostBasedAddr = bHostBased;
  }
  std::string Sign(const char* verb, const char16_t* bucket, const char16_t* resource, const char* type,
                   const char* date, const char* amz = "") {
    CVelStringA line;
    CVelString sErr;
    MakeAuthHeader(verb, bucket, resource, type, date, amz, line, sErr);
    return line.GetString();
  }
};

TEST(S3Signing, PublishedExamplesReproduceTheirSignatures) {
  const std::string kPrefix = "Authorization: AWS AKIAIOSFODNN7EXAMPLE:";
  SigningFs path(false), host(true);
  EXPECT_EQ(path.Sign("GET", u"johnsmith", u"/johnsmith/photos/puppy.jpg", "", "Tue, 27 Mar 2007 19:36:42 +0000"),
            kPrefix + "bWq2s1WEIj+Ydj0vQ697zp+IXMU=");
  EXPECT_EQ(host.Sign("GET", u"johnsmith", u"/photos/puppy.jpg", "", "Tue, 27 Mar 2007 19:36:42 +0000"),
            kPrefix + "bWq2s1WEIj+Ydj0vQ697zp+IXMU=");
  EXPECT_EQ(
      path.Sign("PUT", u"johnsmith", u"/johnsmith/photos/puppy.jpg", "image/jpeg", "Tue, 27 Mar 2007 21:15:45 +0000"),
      kPrefix + "MyyxeRY7whkBe+bq8fHCL/2kKUg=");
  // A listing's query stays out of the signed resource.
  EXPECT_EQ(host.Sign("GET", u"johnsmith", u"/?prefix=photos&max-keys=50&marker=puppy", "",
                      "Tue, 27 Mar 2007 19:42:41 +0000"),
            kPrefix + "htDYFYduRNen8P9ZfE/s9SuKy0U=");
  EXPECT_EQ(path.Sign("DELETE", u"johnsmith", u"/johnsmith/photos/puppy.jpg", "", "Tue, 27 Mar 2007 21:20:26 +0000"),
            kPrefix + "lx3byBScXR6KzyMaifNkardMwNk=");
  EXPECT_EQ(path.Sign("GET", u"", u"/", "", "Wed, 28 Mar 2007 01:29:59 +0000"),
            kPrefix + "qGdzdERIC03wnaRNKh6OqZehG9s=");
  EXPECT_EQ(path.Sign("GET", u"dictionary", u"/dictionary/fran%C3%A7ais/pr%c3%a9f%c3%a8re", "",
                      "Wed, 28 Mar 2007 01:49:49 +0000"),
            kPrefix + "DNEZGsoieTZ92F3bUfSPQcbGmlM=");
}

// The same request signed twice differs only where the canonical form says it should.
TEST(S3Signing, HeadersAndQueriesEnterTheCanonicalForm) {
  SigningFs fs(false);
  const char* date = "Tue, 15 Dec 2026 10:00:00 +0000";
  // Spaces around a value go, inner ones stay.
  EXPECT_EQ(fs.Sign("PUT", u"b", u"/b/k", "t", date, "x-amz-meta-a: one two\r\n"),
            fs.Sign("PUT", u"b", u"/b/k", "t", date, "x-amz-meta-a:one two  \r\n"));
  EXPECT_NE(fs.Sign("PUT", u"b", u"/b/k", "t", date, "x-amz-meta-a: one two\r\n"),
            fs.Sign("PUT", u"b", u"/b/k", "t", date, "x-amz-meta-a: onetwo\r\n"));
  // Only the multipart queries are signed.
  EXPECT_EQ(fs.Sign("GET", u"b", u"/b/?acl", "", date), fs.Sign("GET", u"b", u"/b/", "", date));
  EXPECT_NE(fs.Sign("PUT", u"b", u"/b/k?partNumber=1&uploadId=x", "", date), fs.Sign("PUT", u"b", u"/b/k", "", date));
  EXPECT_EQ(fs.Sign("GET", u"b", u"//b/k", "", date), fs.Sign("GET", u"b", u"/b/k", "", date));
}

TEST(S3Driver, PathsDatesAndCommitDocument) {
  S3FileSysVelSock fs;
  fs.m_sRootDir = u"/Photos/2014/";
  CVelString sBucket, sPath, sErr;
  ASSERT_TRUE(fs.GetS3Path(u"/a\\b.jpg", sBucket, sPath, sErr, false));
  EXPECT_EQ(Narrow(sBucket), "Photos");
  EXPECT_EQ(Narrow(sPath), "/2014/a/b.jpg");
  fs.m_bHostBasedAddr = true;
  ASSERT_TRUE(fs.GetS3Path(u"/a", sBucket, sPath, sErr, false));
  EXPECT_EQ(Narrow(sBucket), "photos");
  EXPECT_FALSE(fs.GetS3Path(u"a", sBucket, sPath, sErr, false));
  EXPECT_EQ(Narrow(sErr), "relative paths deprecated: a");
  fs.m_sRootDir.Empty();
  EXPECT_TRUE(fs.GetS3Path(u"", sBucket, sPath, sErr, true));
  EXPECT_TRUE(sBucket.IsEmpty() && sPath.IsEmpty());
  EXPECT_FALSE(fs.GetS3Path(u"", sBucket, sPath, sErr, false));
  EXPECT_EQ(Narrow(sErr), "S3 path must contain bucket name: ");

  EXPECT_EQ(std::string(S3DateText(1797328800).GetString()), "Tue, 15 Dec 2026 10:00:00 +0000");
  CVelList<CVelStringA> etags;
  etags.AddTail("\"e1\"");
  etags.AddTail("\"e2\"");
  EXPECT_EQ(std::string(S3CommitDocument(etags).GetString()),
            "<CompleteMultipartUpload><Part>\t<PartNumber>1</PartNumber>\t<ETag>\"e1\"</ETag></Part>"
            "<Part>\t<PartNumber>2</PartNumber>\t<ETag>\"e2\"</ETag></Part></CompleteMultipartUpload>");
}

}  // namespace
}  // namespace ts::test
