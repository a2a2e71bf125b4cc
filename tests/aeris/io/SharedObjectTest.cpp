/*
 * Tests how named stores of values go to disk and come back, in two layers. The StoreCodec tests
 * call encode and decode in memory, on values, shared containers, cycles and damaged bytes. The
 * SharedObjectStore tests get an object by name, change its data, flush it and read it again, each
 * inside a StorageScope that redirects the storage folder. getLocal returns the object it already
 * holds, so a test that wants to see the disk first calls resetForTesting, which drops the objects
 * without writing them. Write failures are armed in advance and hit one write only.
 */
#include "aeris/io/SharedObject.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "IoTestSupport.h"
#include "StoreTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/StoreCodec.h"
#include "support/ErrorId.h"

namespace fs = std::filesystem;
using aeris::SharedObject;
using aeris::Value;
using aeris::XML;
namespace codec = aeris::storeCodec;
using lumora::test::sameContent;
using lumora::test::StorageScope;

namespace {

// A store file around a hand-made payload, with a correct checksum: only the payload's
// own checks stand between it and the reader.
std::string wrap(const std::string& payload) {
    // The header is 20 bytes: eight of signature, four of checksum over the payload alone, eight
    // of payload length.
    std::string out = "LMSTORE1";
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
    // Shifting writes the lowest byte first on any machine: a payload of 6 bytes gives a 6 and
    // then seven zero bytes.
    std::uint64_t n = payload.size();
    for (int i = 0; i < 8; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + payload;
}

Value sampleData() {
    // Values that a careless format would change: 0.1 + 0.2 is not the double 0.3, 4294967295 does
    // not fit a signed 32-bit integer, -0.0 equals 0.0 but has its own sign bit, and the text with
    // a zero byte needs its length given or it would end after "a".
    Value prefs = Value::map({{"stylusPressure", true},
                              {"importPixelWidth2", 4096},
                              {"zoom", 0.1 + 0.2},
                              {"big", 4294967295u},
                              {"negZero", -0.0},
                              {"nan", std::numeric_limits<double>::quiet_NaN()},
                              {"name", "Grüße \xE2\x9C\x93"},
                              {"withNul", std::string("a\0b", 3)},
                              {"nothing", nullptr},
                              {"unset", Value()},
                              {"list", Value::array({1, "two", Value::array({3.5}), Value::map({{"k", "v"}})})},
                              {"empty", Value::array()},
                              {"emptyMap", Value::map()}});
    prefs.set("prefsMarkup", XML::parse("<prefs version=\"2\"><item name=\"a\" type=\"int\">3</item>"
                                        "<item name=\"t\"> spaced text </item></prefs>"));
    prefs.set("bytes", std::make_shared<aeris::ByteArray>(std::string_view("\x00\x01\xFF", 3)));
    return prefs;
}

}  // namespace

TEST(StoreCodec, KeepsEveryKindOfValue) {
    Value data = sampleData();
    auto back = codec::decode(codec::encode(data));
    ASSERT_TRUE(back.has_value());
    // Containers compare by identity with ==, and a decoded copy is a different container, so the
    // check has to go by content.
    EXPECT_TRUE(sameContent(*back, data));
}

TEST(StoreCodec, KeepsSharedStructure) {
    Value shared = Value::array({1, 2});
    Value empty = Value::array();
    // e1 and e2 are one empty array and e3 is another, so a codec that merged equal containers
    // would fail as surely as one that copied shared ones.
    Value root = Value::map({{"a", shared}, {"b", shared}, {"e1", empty}, {"e2", empty}, {"e3", Value::array()}});
    Value info = Value::map({{"format", "neb:text"}});
    root.set("infos", Value::array({info, info}));
    root.set("nested", Value::map({{"again", shared}}));

    auto back = codec::decode(codec::encode(root));
    ASSERT_TRUE(back.has_value());
    const Value& r = *back;
    // On containers == asks whether both are the same one, not whether they look alike; the e1 and
    // e3 check below depends on that.
    EXPECT_TRUE(r["a"] == r["b"]);
    EXPECT_TRUE(r["a"] == r["nested"]["again"]);
    EXPECT_TRUE(r["e1"] == r["e2"]);
    EXPECT_FALSE(r["e1"] == r["e3"]);
    EXPECT_TRUE(r["infos"][0] == r["infos"][1]);
    // Copying a Value copies the handle, not the array: a push through a takes the array from 2
    // items to 3, and r["b"] must show the 3.
    Value a = r["a"];
    a.push(3);
    EXPECT_EQ(r["b"].size(), 3u);
}

// Reference counting cannot free a container that holds itself: such data is neither
// written nor read.
TEST(StoreCodec, RefusesContainersThatHoldThemselves) {
    struct Case {
        const char* what;
        std::function<Value()> make;  // the cycle, and where to cut it afterwards
        std::function<void(Value&)> cut;
    };
    // A container put into itself really forms a cycle, because the stored Value refers to the
    // same container. Each cut removes the one link that closes the loop.
    const Case written[] = {
        {"map in itself",
         [] {
             Value m = Value::map();
             m.set("self", m);
             return m;
         },
         [](Value& m) { m.remove("self"); }},
        {"array in itself",
         [] {
             Value a = Value::array({1});
             a.push(a);
             return a;
         },
         [](Value& a) { a.set(1, nullptr); }},
        {"through a child",
         [] {
             Value root = Value::map();
             Value child = Value::array({root});
             root.set("child", child);
             return root;
         },
         [](Value& root) { root.remove("child"); }},
    };
    for (const auto& c : written) {
        Value v = c.make();
        EXPECT_THROW(codec::encode(v), aeris::Error) << c.what;
        // Runs even when the expectation above fails, since EXPECT_THROW does not leave the test.
        // Without the cut, the container would keep itself alive after v is gone.
        c.cut(v);
    }

    // The same cycles as bytes. The lengths are given because a string built from the bare literal
    // would stop at the first zero byte, and here that byte is part of the reference.
    const std::pair<const char*, std::string> read[] = {
        {"map in itself", std::string("\x09\x01\x01s\x0A\x00", 6)},
        {"array in itself", std::string("\x08\x01\x0A\x00", 4)},
        {"array in its child map", std::string("\x08\x01\x09\x01\x01k\x0A\x00", 8)},
    };
    for (const auto& [what, payload] : read) EXPECT_FALSE(codec::decode(wrap(payload))) << what;
    // A reference to a finished container is sharing, not a cycle.
    auto shared = codec::decode(wrap(std::string("\x08\x02\x08\x00\x0A\x01", 6)));
    // A reference counts containers from 0 in the order they open. Here 0 is the outer array,
    // still being read, and 1 is the empty array before the reference, already complete, so it may
    // be used again.
    ASSERT_TRUE(shared);
    EXPECT_TRUE((*shared)[0] == (*shared)[1]);
}

TEST(StoreCodec, RefusesDamagedOrHostileBytes) {
    std::string good = codec::encode(sampleData());
    // Each shorter length is tried, from no bytes to one byte missing, so a cut inside the header
    // is covered as well as one inside the payload.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(codec::decode(std::string_view(good).substr(0, n))) << "truncated to " << n;
    // One flipped bit per byte, in turn through signature, checksum, length and payload. No
    // position may go unnoticed.
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x40);
        EXPECT_FALSE(codec::decode(bad)) << "byte " << i << " changed";
    }

    struct Case {
        const char* what;
        std::string payload;
    };
    // The counts are varints of seven bits a byte. In the 2^60 case eight empty bytes put 16 at
    // bit 56, and 16 * 2^56 is 2^60, which must be refused before room is made for it. The long
    // text claims 127 + 127 * 128 + 3 * 16384 = 65535 bytes and has three. Its "abc" is a separate
    // literal because a, b and c are hex digits and would be taken into the escape before them.
    const Case cases[] = {
        {"empty payload", ""},
        {"unknown tag", "\x63"},
        {"array of 2^60 items", std::string("\x08") + "\x80\x80\x80\x80\x80\x80\x80\x80\x10"},
        {"text longer than the file", std::string("\x07\xFF\xFF\x03") + "abc"},
        {"reference to nothing", std::string("\x08\x01\x0A\x05")},
        {"key without value", std::string("\x09\x01\x01k")},
        {"endless varint", std::string("\x07") + std::string(12, '\xFF')},
        {"trailing bytes", std::string("\x01\x01")},
        {"nesting without end", std::string(100000, '\x08') + std::string(1, '\x00')},
        {"nesting within the count",
         [] {
             std::string s;
             // Each level honestly holds one item and the innermost is complete, so no count is
             // wrong and only a limit on depth can refuse it.
             for (int i = 0; i < 5000; ++i) s += "\x08\x01";
             return s + "\x01";
         }()},
        {"broken markup", std::string("\x0B\x05<a><b")},
    };
    for (const auto& c : cases) EXPECT_FALSE(codec::decode(wrap(c.payload))) << c.what;
    // If this were refused too, the cases above would prove nothing, as a bad header would explain
    // them all.
    EXPECT_TRUE(codec::decode(wrap("\x08\x01\x01")));  // the wrapper itself is right
}

TEST(SharedObjectStore, PersistsAcrossRuns) {
    StorageScope storage;
    auto so = SharedObject::getLocal("mainPrefs");
    EXPECT_EQ(SharedObject::getLocal("mainPrefs"), so);
    so->data().set("prefs", sampleData());
    EXPECT_EQ(so->flush(0), SharedObject::FLUSHED);
    // The window settings are deliberately left unflushed, so that flushAll below has something to
    // write.
    auto sub = SharedObject::getLocal("NEBAerisWindowSettings", "/win/main");
    sub->data().set("x", 12);

    fs::path file = storage.dir.path() / "SharedObjects" / "mainPrefs.store";
    EXPECT_EQ(so->filePath(), file);
    // Only the owner may read or write the file, and only the owner may enter its folder.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    SharedObject::flushAll();  // the end of a run writes what was never flushed
    // Without this, getLocal would return the objects still in memory and the checks below would
    // never touch the disk.
    SharedObject::resetForTesting();
    auto again = SharedObject::getLocal("mainPrefs");
    EXPECT_NE(again, so);
    EXPECT_TRUE(sameContent(again->data()["prefs"], sampleData()));
    // The path is given without its leading slash this time and must lead to the same store.
    EXPECT_EQ(SharedObject::getLocal("NEBAerisWindowSettings", "win/main")->data()["x"], Value(12));
    EXPECT_TRUE(fs::exists(storage.dir.path() / "SharedObjects/win/main/NEBAerisWindowSettings.store"));

    again->clear();
    EXPECT_TRUE(again->data().isMap());
    EXPECT_EQ(again->data().size(), 0u);
    EXPECT_FALSE(fs::exists(file));
    // clear has to last: a new run must find no data, not just this object empty.
    SharedObject::resetForTesting();
    EXPECT_EQ(SharedObject::getLocal("mainPrefs")->data().size(), 0u);
}

// A flush of what the file already holds writes nothing (each write waits for the disk);
// anything new, or a file gone, is written.
TEST(SharedObjectStore, AFlushOfWhatTheFileHoldsWritesNothing) {
    StorageScope storage;
    auto so = SharedObject::getLocal("mainPrefs");
    so->data().set("tool", 3);
    so->flush();
    SharedObject::resetForTesting();  // the next run reads it
    auto next = SharedObject::getLocal("mainPrefs");
    // The armed failure waits for the next write that is really tried. The flush below succeeds
    // and leaves it armed, which proves it wrote nothing; the flush after the change then runs
    // into it.
    aeris::atomicFile::failNextWriteAfterForTesting(0);  // a write would fail
    EXPECT_EQ(next->flush(), SharedObject::FLUSHED) << "as read";
    next->data().set("tool", 4);
    EXPECT_THROWS_ERROR_ID(next->flush(), aeris::Error, aeris::errorIds::SHARED_OBJECT_FLUSH_FAILED) << "changed";
    // The failure is used up, so this one writes. The failed flush must not have marked the data
    // as saved, or the 4 would never reach the file.
    next->flush();
    aeris::atomicFile::failNextWriteAfterForTesting(0);
    EXPECT_EQ(next->flush(), SharedObject::FLUSHED) << "as written";
    // The data is unchanged, so only a look at the file itself can tell the flush that it has to
    // write. The failure armed above is still waiting and shows that it tries.
    fs::remove(next->filePath());
    EXPECT_THROWS_ERROR_ID(next->flush(), aeris::Error, aeris::errorIds::SHARED_OBJECT_FLUSH_FAILED) << "the file gone";
    next->flush();
    SharedObject::resetForTesting();
    EXPECT_EQ(SharedObject::getLocal("mainPrefs")->data()["tool"], Value(4));
    SharedObject::resetForTesting();
}

TEST(SharedObjectStore, RefusesNamesThatLeaveTheirFolder) {
    StorageScope storage;
    // Covers empty names, parent folders, both kinds of slash, blanks, colons, percent signs and a
    // zero byte, in the name or in the path.
    const std::pair<std::string, std::string> bad[] = {
        {"", ""},     {"..", ""},  {"a/b", ""},         {"a\\b", ""}, {"a b", ""},  {"a:b", ""},
        {"a%2e", ""}, {"x", ".."}, {"x", "/a/../../b"}, {"x", "a b"}, {"x", "a:b"}, {std::string("a\0b", 3), ""},
    };
    for (const auto& entry : bad) {
        const std::string &name = entry.first, &path = entry.second;
        EXPECT_THROWS_ERROR_ID(SharedObject::getLocal(name, path), aeris::Error,
                               aeris::errorIds::SHARED_OBJECT_NOT_CREATED)
            << "\"" << name << "\" in \"" << path << "\"";
    }
    // A dot inside a name and a bare "/" as path are allowed, so the check may not simply refuse
    // dots or slashes.
    EXPECT_NO_THROW(SharedObject::getLocal("version.store", "/"));
    EXPECT_NO_THROW(SharedObject::getLocal("NEBConfig"));
    SharedObject::resetForTesting();
}

TEST(SharedObjectStore, ACrashMidWriteKeepsThePreviousStore) {
    StorageScope storage;
    auto so = SharedObject::getLocal("mainPrefs");
    so->data().set("version", 1);
    so->data().set("payload", std::string(100000, 'x'));
    so->flush();
    std::string before = *aeris::atomicFile::read(so->filePath());

    so->data().set("version", 2);
    // The cuts fall before the first byte, after one byte, at the end of the 20-byte header,
    // inside the long text and at the full length of the old file. Even the last may not touch the
    // old store.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{20}, std::size_t{50000}, before.size()}) {
        SCOPED_TRACE(cut);
        aeris::atomicFile::failNextWriteAfterForTesting(cut);
        EXPECT_THROWS_ERROR_ID(so->flush(), aeris::Error, aeris::errorIds::SHARED_OBJECT_FLUSH_FAILED)
            << "the interrupted flush";
        EXPECT_EQ(*aeris::atomicFile::read(so->filePath()), before);
    }

    SharedObject::resetForTesting();  // the process dies
    auto next = SharedObject::getLocal("mainPrefs");
    // Version 2 was only ever in memory and went with the reset, so the new run reads 1.
    EXPECT_EQ(next->data()["version"], Value(1));
    next->data().set("version", 3);
    next->flush();
    SharedObject::resetForTesting();
    EXPECT_EQ(SharedObject::getLocal("mainPrefs")->data()["version"], Value(3));
    SharedObject::resetForTesting();
}

TEST(SharedObjectStore, ADamagedStoreReadsAsEmptyAndIsKeptAside) {
    StorageScope storage;
    fs::path dir = storage.dir.path() / "SharedObjects";
    // The damaged files are put there directly, before any flush could have made the folder.
    fs::create_directories(dir);
    // The last two have a correct header and checksum. One holds an array where the data must be a
    // map, the other a map that refers to itself, so both are found only after the checksum has
    // passed.
    const std::pair<const char*, std::string> damaged[] = {
        {"garbage", "not a store at all"},
        {"truncated", codec::encode(sampleData()).substr(0, 40)},
        {"notAMap", codec::encode(Value::array({1, 2}))},
        {"refersToItself", wrap(std::string("\x09\x01\x01s\x0A\x00", 6))},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        storage.dir.write(std::string("SharedObjects/") + name + ".store", bytes);
        // The store is read inside getLocal, so the capture has to start before it.
        testing::internal::CaptureStderr();
        auto so = SharedObject::getLocal(name);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(so->data().isMap());
        EXPECT_EQ(so->data().size(), 0u);
        EXPECT_NE(log.find("damaged"), std::string::npos);
        // The bytes must survive unchanged under the new name, since the flush below puts a fresh
        // store in the old place.
        EXPECT_EQ(storage.dir.read(std::string("SharedObjects/") + name + ".store.damaged"), bytes);
        so->data().set("fresh", true);
        so->flush();
    }
    SharedObject::resetForTesting();
    EXPECT_EQ(SharedObject::getLocal("garbage")->data()["fresh"], Value(true));
    SharedObject::resetForTesting();
}

TEST(SharedObjectStore, DataThatHoldsItselfIsNotFlushed) {
    StorageScope storage;
    auto so = SharedObject::getLocal("mainPrefs");
    so->data().set("kept", 1);
    so->flush();
    std::string before = *aeris::atomicFile::read(so->filePath());
    // data() refers to the live map, so this makes the map hold itself.
    so->data().set("self", so->data());
    testing::internal::CaptureStderr();
    EXPECT_THROWS_ERROR_ID(so->flush(), aeris::Error, aeris::errorIds::SHARED_OBJECT_FLUSH_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("itself"), std::string::npos);
    EXPECT_EQ(*aeris::atomicFile::read(so->filePath()), before);
    // Has to come before the reset: once the object is dropped nothing here could reach the map to
    // break the cycle, and it would never be freed.
    so->data().remove("self");
    SharedObject::resetForTesting();
}

TEST(SharedObjectStore, AnUnwritableFolderFailsTheFlush) {
    StorageScope storage;
    // A plain file in the folder's place makes creating the folder fail for every user, where a
    // permission bit would not stop root.
    storage.dir.write("SharedObjects", "a file where the folder should be");
    auto so = SharedObject::getLocal("mainPrefs");
    so->data().set("a", 1);
    testing::internal::CaptureStderr();
    EXPECT_THROWS_ERROR_ID(so->flush(), aeris::Error, aeris::errorIds::SHARED_OBJECT_FLUSH_FAILED);
    // The changed data is still unsaved, so flushAll meets the same failure and has to get past it
    // without throwing.
    EXPECT_NO_THROW(SharedObject::flushAll());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("mainPrefs"), std::string::npos);
    SharedObject::resetForTesting();
}
