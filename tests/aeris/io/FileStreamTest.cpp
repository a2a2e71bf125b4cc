/*
 * Tests FileStream in its blocking and its event-driven form against real files in a temporary
 * folder. The synchronous tests compare it with a ByteArray or an in-memory string given the same
 * edits, and check open modes, error ids and positions. The asynchronous tests open with
 * openAsync, record events in a log and drive a virtual main loop until the awaited event arrives.
 * Their results are delivered while that loop runs, so the log is still empty right after a call.
 * Written files are compared after close, or after its event.
 */
#include "aeris/io/FileStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "IoTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/FileMode.h"
#include "support/ErrorId.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using aeris::ByteArray;
using aeris::Endian;
using aeris::File;
using aeris::FileMode;
using aeris::FileStream;
using lumora::test::runUntil;
using lumora::test::TempDir;
namespace errorIds = aeris::errorIds;

namespace {

// Makes repeatable test bytes. The i >> 9 term matters: i * 131 alone repeats every 256 bytes, so
// data misplaced by a large power of two could pass unnoticed. With seed 1, byte 0 is 7 and byte
// 512 is 8. The seed shifts all values, so successive writes can be told apart.
std::string patterned(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

// The same calls made on a stream and on a byte array must leave the same bytes.
struct Step {
    // The write and read of one step belong together: read must consume exactly the bytes that
    // write produced, or all later steps are out of place. Results become strings so that every
    // type compares alike.
    const char* name;
    std::function<void(aeris::IDataOutput&)> write;
    std::function<std::string(aeris::IDataInput&)> read;
};

// The order counts, as the steps are written one after another into one file and read back in the
// same sequence. Lengths are in bytes: "abc\xC3\xA9" takes 5 in UTF-8, while the three letters in
// iso-8859-1 take 3.
const std::vector<Step>& steps() {
    static const std::vector<Step> s = {
        {"boolean", [](auto& o) { o.writeBoolean(true); }, [](auto& i) { return std::to_string(i.readBoolean()); }},
        {"byte", [](auto& o) { o.writeByte(-2); }, [](auto& i) { return std::to_string(i.readByte()); }},
        {"short", [](auto& o) { o.writeShort(-12345); }, [](auto& i) { return std::to_string(i.readShort()); }},
        {"ushort", [](auto& o) { o.writeShort(0xFEDC); },
         [](auto& i) { return std::to_string(i.readUnsignedShort()); }},
        {"int", [](auto& o) { o.writeInt(0x01020304); }, [](auto& i) { return std::to_string(i.readInt()); }},
        {"uint", [](auto& o) { o.writeUnsignedInt(0xF1E2D3C4u); },
         [](auto& i) { return std::to_string(i.readUnsignedInt()); }},
        {"float", [](auto& o) { o.writeFloat(1.5); }, [](auto& i) { return std::to_string(i.readFloat()); }},
        {"double", [](auto& o) { o.writeDouble(-0.1); }, [](auto& i) { return std::to_string(i.readDouble()); }},
        {"utf", [](auto& o) { o.writeUTF("Grüße ✓"); }, [](auto& i) { return i.readUTF(); }},
        {"utfBytes", [](auto& o) { o.writeUTFBytes("abc\xC3\xA9"); }, [](auto& i) { return i.readUTFBytes(5); }},
        {"latin1", [](auto& o) { o.writeMultiByte("M\xC3\xA4r", "iso-8859-1"); },
         [](auto& i) { return i.readMultiByte(3, "iso-8859-1"); }},
        {"bytes", [](auto& o) { o.writeBytes(ByteArray(std::string_view("0123456789")), 2, 5); },
         [](auto& i) {
             // The source step wrote "23456", 5 bytes from offset 2. They are read to offset 1 of
             // the target, so the target offset is tested as well.
             ByteArray b;
             i.readBytes(b, 1, 5);
             return std::string(reinterpret_cast<const char*>(b.data()), b.length());
         }},
    };
    return s;
}

}  // namespace

TEST(FileStreamSync, TypedDataMatchesAByteArrayInBothOrders) {
    TempDir tmp;
    File file((tmp / "data.bin").string());
    for (Endian endian : {Endian::BIG, Endian::LITTLE}) {
        SCOPED_TRACE(aeris::endianName(endian));
        ByteArray expected;
        // Both sides need the same order: 0x01020304 is stored as 01 02 03 04 in BIG and as 04 03
        // 02 01 in LITTLE.
        expected.setEndian(endian);
        FileStream out;
        out.open(file, FileMode::WRITE);
        out.setEndian(endian);
        for (const auto& s : steps()) {
            s.write(expected);
            s.write(out);
        }
        out.close();
        EXPECT_EQ(tmp.read("data.bin"), std::string(reinterpret_cast<const char*>(expected.data()), expected.length()));

        // Writing left the position at the end, so the array has to be rewound before it can serve
        // as the reference.
        expected.setPosition(0);
        FileStream in;
        in.open(file, FileMode::READ);
        in.setEndian(endian);
        for (const auto& s : steps()) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(s.read(in), s.read(expected));
        }
        // Nothing may be left over, which shows that the reads took up all that was written.
        EXPECT_EQ(in.bytesAvailable(), 0u);
        in.close();
    }
}

TEST(FileStreamSync, ModesTreatTheFileAsTheRuntimeDoes) {
    TempDir tmp;
    struct Case {
        const char* mode;
        const char* before;  // nullptr: no file
        std::uint64_t startPosition;
        const char* after;  // after writing "XY"
    };
    // WRITE discards the old content, APPEND starts at its end, and UPDATE overwrites in place, so
    // "abcdef" becomes "XYcdef". All three create a missing file.
    const Case cases[] = {
        {FileMode::WRITE, "abcdef", 0, "XY"},        {FileMode::WRITE, nullptr, 0, "XY"},
        {FileMode::APPEND, "abcdef", 6, "abcdefXY"}, {FileMode::APPEND, nullptr, 0, "XY"},
        {FileMode::UPDATE, "abcdef", 0, "XYcdef"},   {FileMode::UPDATE, nullptr, 0, "XY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.before ? " existing" : " new"));
        // Clears the file of the previous round; a missing file is no error for fs::remove.
        fs::remove(tmp / "f");
        if (c.before) tmp.write("f", c.before);
        FileStream s;
        s.open(File((tmp / "f").string()), c.mode);
        EXPECT_EQ(s.position(), c.startPosition);
        s.writeUTFBytes("XY");
        s.close();
        EXPECT_EQ(tmp.read("f"), c.after);
    }
}

TEST(FileStreamSync, FailuresCarryTheRuntimeIds) {
    TempDir tmp;
    tmp.write("f", "abc");
    tmp.write("locked/x", "");
    fs::create_directory(tmp / "dir");
    File f((tmp / "f").string());

    // The operation is stored as a function and runs inside the check below, so that its exception
    // is caught there along with the expected id.
    struct Case {
        const char* what;
        std::function<void()> op;
        int id;
    };
    const Case cases[] = {
        {"read a missing file", [&] { FileStream().open(File((tmp / "none").string()), FileMode::READ); },
         errorIds::FILE_NOT_FOUND},
        {"write into a missing folder", [&] { FileStream().open(File((tmp / "no/f").string()), FileMode::WRITE); },
         errorIds::FILE_NOT_FOUND},
        {"open a folder", [&] { FileStream().open(File((tmp / "dir").string()), FileMode::READ); },
         errorIds::NOT_A_FILE},
        {"unknown mode", [&] { FileStream().open(f, "readwrite"); }, errorIds::PARAMETER_NOT_ACCEPTED},
        {"read a closed stream", [&] { FileStream().readInt(); }, errorIds::STREAM_NOT_OPEN},
        {"write a read-only stream",
         [&] {
             FileStream s;
             s.open(f, FileMode::READ);
             // Opening succeeds; the error has to come from writing to a stream opened for
             // reading.
             s.writeInt(1);
         },
         errorIds::FILE_IO},
        {"read a write-only stream",
         [&] {
             FileStream s;
             s.open(File((tmp / "w").string()), FileMode::WRITE);
             s.readByte();
         },
         errorIds::FILE_IO},
        {"read past the end",
         [&] {
             FileStream s;
             s.open(f, FileMode::READ);
             // An int needs 4 bytes and the file holds 3.
             s.readInt();
         },
         errorIds::END_OF_FILE},
        {"bytes beyond the source",
         [&] {
             FileStream s;
             s.open(File((tmp / "w").string()), FileMode::WRITE);
             // Offset 2 plus length 5 asks for bytes up to 7, but the source has only 3.
             s.writeBytes(ByteArray(std::string_view("abc")), 2, 5);
         },
         errorIds::OUT_OF_BOUNDS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROWS_ERROR_ID(c.op(), aeris::Error, c.id);
    }
    {
        // Past the process's file-size limit: the limit is named, not a full disk.
        lumora::test::FileSizeLimit limit(16);
        std::string said;
        // The error may surface in the write or only when close flushes, so both are inside the
        // try. If neither throws, said stays empty and the check after it fails.
        try {
            FileStream s;
            s.open(File((tmp / "big").string()), FileMode::WRITE);
            s.writeUTFBytes(std::string(64, 'x'));
            s.close();
        } catch (const aeris::Error& e) {
            EXPECT_EQ(e.errorID(), errorIds::FILE_TOO_LARGE);
            said = e.what();
        }
        EXPECT_NE(said.find("larger than this process may write"), std::string::npos) << said;
    }
    // Root passes permission checks regardless of the mode bits, so these checks make sense only
    // for other users.
    if (::geteuid() != 0) {
        fs::permissions(tmp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROWS_ERROR_ID(FileStream().open(File((tmp / "locked/y").string()), FileMode::WRITE), aeris::Error,
                               errorIds::ACCESS_DENIED);
        EXPECT_THROWS_ERROR_ID(FileStream().open(File((tmp / "locked/x").string()), FileMode::UPDATE), aeris::Error,
                               errorIds::ACCESS_DENIED);
        // Write permission is given back so that the entries in this folder can be deleted again.
        fs::permissions(tmp / "locked", fs::perms::owner_all);
    }
}

TEST(FileStreamSync, AFailedReadLeavesThePosition) {
    TempDir tmp;
    ByteArray content;
    content.writeByte(7);
    content.writeShort(10);  // a text of 10 bytes announced, 3 present
    content.writeUTFBytes("abc");
    tmp.write("f", std::string(reinterpret_cast<const char*>(content.data()), content.length()));
    FileStream s;
    s.open(File((tmp / "f").string()), FileMode::READ);
    EXPECT_EQ(s.readByte(), 7);
    // The length prefix is read before the shortage is known, so the stream has to step back over
    // it: the position returns to 1, not 3.
    EXPECT_THROW(s.readUTF(), aeris::EOFError);
    EXPECT_EQ(s.position(), 1u);
    // A double needs 8 bytes and only 5 remain.
    EXPECT_THROW(s.readDouble(), aeris::EOFError);
    EXPECT_EQ(s.position(), 1u);
    EXPECT_EQ(s.bytesAvailable(), 5u);
    // The prefix that the failed readUTF had looked at is still there and reads as a plain number.
    EXPECT_EQ(s.readUnsignedShort(), 10u);
    EXPECT_EQ(s.readUTFBytes(3), "abc");
}

TEST(FileStreamSync, SeeksAndMixedWritesKeepTheFileExact) {
    TempDir tmp;
    File file((tmp / "f").string());
    // Receives the same edits as the file and so tells what each read and the final file must
    // contain.
    std::string model = patterned(300000, 1);
    tmp.write("f", model);

    FileStream s;
    s.open(file, FileMode::UPDATE);
    // Small gathered writes, big direct ones and reads in between, at scattered places.
    struct Op {
        std::uint64_t at;
        std::size_t length;  // 0: read 16 bytes there instead
    };
    // The places are chosen for their edges. 13 continues directly after the write at 10, the read
    // at 65536 starts inside the 12 bytes just written at 65530, 299990 plus 20 runs past the end
    // at 300000, and 320000 leaves a gap behind the end.
    const Op ops[] = {{10, 3}, {13, 5},     {0, 0},          {70000, 100000}, {65530, 12}, {65536, 0}, {299990, 20},
                      {5, 0},  {200000, 1}, {200001, 70000}, {150000, 0},     {0, 65536},  {320000, 4}};
    unsigned seed = 2;
    for (const auto& op : ops) {
        SCOPED_TRACE(op.at);
        // Moving must not lose earlier writes that are still held back, nor let a later read
        // return stale bytes.
        s.setPosition(op.at);
        if (op.length == 0) {
            ByteArray got;
            s.readBytes(got, 0, 16);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), 16), model.substr(op.at, 16));
            continue;
        }
        std::string bytes = patterned(op.length, seed++);
        s.writeBytes(ByteArray(std::string_view(bytes)));
        // Writing behind the end fills the gap with zeros: at 320000 the model has 300010 bytes,
        // so 19990 zeros are added first.
        if (model.size() < op.at) model.resize(op.at, '\0');
        // Replaces only what exists and lets the rest extend the string. At 299990, 10 old bytes
        // give way to 20 new ones, and the size grows to 300010.
        model.replace(op.at, std::min(bytes.size(), model.size() - op.at), bytes);
        EXPECT_EQ(s.position(), op.at + op.length);
    }
    s.setPosition(0);
    EXPECT_EQ(s.bytesAvailable(), model.size());
    // truncate cuts at the current position, so it has to be set first; 100 bytes remain.
    s.setPosition(100);
    s.truncate();
    s.close();
    EXPECT_EQ(tmp.read("f"), model.substr(0, 100));
}

// Shared setup of the asynchronous tests. The scope puts a virtual main loop in place for the
// test, and events reach the listeners only while runUntil turns that loop.
class FileStreamAsync : public ::testing::Test {
protected:
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    TempDir tmp;

    // Records "progress:<loaded>/<total>", "complete", "close" and "ioError:<id>".
    std::shared_ptr<std::vector<std::string>> record(const std::shared_ptr<FileStream>& s) {
        // The listeners share ownership of the log, so it stays valid for as long as any of them
        // does. They do not hold the stream, which would keep itself alive through its own
        // listeners.
        auto log = std::make_shared<std::vector<std::string>>();
        s->addEventListener(aeris::ProgressEvent::PROGRESS, [log](const std::shared_ptr<aeris::Event>& e) {
            auto p = std::static_pointer_cast<aeris::ProgressEvent>(e);
            log->push_back("progress:" + std::to_string(static_cast<long>(p->bytesLoaded())) + "/" +
                           std::to_string(static_cast<long>(p->bytesTotal())));
        });
        for (const char* type : {aeris::Event::COMPLETE, aeris::Event::CLOSE})
            s->addEventListener(type, [log](const std::shared_ptr<aeris::Event>& e) { log->push_back(e->type()); });
        s->addEventListener(aeris::IOErrorEvent::IO_ERROR, [log](const std::shared_ptr<aeris::Event>& e) {
            log->push_back("ioError:" + std::to_string(std::static_pointer_cast<aeris::IOErrorEvent>(e)->errorID()));
        });
        return log;
    }
};

TEST_F(FileStreamAsync, ReadsArriveAsProgressThenComplete) {
    std::string content = patterned(600000, 3);
    tmp.write("big", content);
    auto s = std::make_shared<FileStream>();
    auto log = record(s);
    std::string received;
    // Without a length, readBytes takes all that has arrived, so joining the pieces must give the
    // file without gaps or repeats.
    s->addEventListener(aeris::ProgressEvent::PROGRESS, [&](const std::shared_ptr<aeris::Event>&) {
        ByteArray b;
        s->readBytes(b);
        received.append(reinterpret_cast<const char*>(b.data()), b.length());
    });
    s->openAsync(File((tmp / "big").string()), FileMode::READ);
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(s->bytesAvailable(), 0u);
    // Reading ahead of arrival does not wait; it fails as at the end of the data, even though the
    // file has content.
    EXPECT_THROW(s->readByte(), aeris::EOFError);

    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return !log->empty() && log->back() == "complete"; }));
    EXPECT_EQ(received, content);
    ASSERT_GE(log->size(), 2u);
    // The last progress event before "complete" reports the full size.
    EXPECT_EQ((*log)[log->size() - 2], "progress:600000/600000");
    // The bound i + 1 leaves out the last entry, which is "complete"; all before it must be
    // progress.
    for (std::size_t i = 0; i + 1 < log->size(); ++i) EXPECT_EQ((*log)[i].rfind("progress:", 0), 0u) << i;

    s->close();
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return log->back() == "close"; }));
}

TEST_F(FileStreamAsync, ReadAheadReadsAPageAndWaitsForTheReader) {
    std::string content = patterned(100000, 4);
    tmp.write("f", content);
    auto s = std::make_shared<FileStream>();
    auto log = record(s);
    // Less than a page is asked for, yet the first event brings 4096 bytes, as the log below
    // shows.
    s->setReadAhead(256);
    std::string firstBytes;
    s->addEventListener(aeris::ProgressEvent::PROGRESS, [&](const std::shared_ptr<aeris::Event>&) {
        // Only the first arrival counts; the stream is closed in that same call.
        if (!firstBytes.empty()) return;
        ByteArray b;
        s->readBytes(b);  // everything that has arrived
        firstBytes.assign(reinterpret_cast<const char*>(b.data()), b.length());
        s->close();  // as a format sniffer does
    });
    s->openAsync(File((tmp / "f").string()), FileMode::READ);
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return !log->empty() && log->back() == "close"; }));
    // The exact log also shows that no further progress and no "complete" follow once a listener
    // has closed the stream.
    EXPECT_EQ(*log, (std::vector<std::string>{"progress:4096/100000", "close"}));
    EXPECT_EQ(firstBytes, content.substr(0, 4096));
}

TEST_F(FileStreamAsync, MovingThePositionRestartsReading) {
    std::string content = patterned(1 << 20, 5);
    tmp.write("f", content);
    auto s = std::make_shared<FileStream>();
    auto log = record(s);
    // 8192 is small against the jump to 1000000 in a file of 1048576 bytes, so the target cannot
    // already be loaded when the position moves.
    s->setReadAhead(8192);
    bool moved = false;
    std::string atEnd;
    s->addEventListener(aeris::ProgressEvent::PROGRESS, [&](const std::shared_ptr<aeris::Event>&) {
        if (!moved) {
            moved = true;
            s->setPosition(1000000);
            // What was loaded for the old place no longer counts, and the new data needs another
            // turn of the loop.
            EXPECT_EQ(s->bytesAvailable(), 0u);
            return;
        }
        // Waits until all 16 bytes are there, since a shorter supply would make the read throw;
        // the empty test keeps it to one read.
        if (atEnd.empty() && s->bytesAvailable() >= 16) atEnd = s->readUTFBytes(16);
    });
    s->openAsync(File((tmp / "f").string()), FileMode::READ);
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return !atEnd.empty(); }));
    // The pattern is not valid UTF-8 text, so the expected bytes go through the same readUTFBytes
    // conversion instead of being compared raw.
    EXPECT_EQ(atEnd, ByteArray(std::string_view(content.substr(1000000, 16))).readUTFBytes(16));
    s->close();
}

TEST_F(FileStreamAsync, OpeningFailuresAnswerAsEvents) {
    auto missing = std::make_shared<FileStream>();
    auto log = record(missing);
    // A missing file does not make openAsync throw; the failure comes later as an event.
    missing->openAsync(File((tmp / "none").string()), FileMode::READ);
    auto empty = std::make_shared<FileStream>();
    auto emptyLog = record(empty);
    tmp.write("empty", "");
    // An empty file has nothing to report as progress and goes straight to "complete".
    empty->openAsync(File((tmp / "empty").string()), FileMode::READ);
    EXPECT_TRUE(log->empty());

    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return !log->empty() && !emptyLog->empty(); }));
    EXPECT_EQ(*log, (std::vector<std::string>{"ioError:3003"}));
    EXPECT_EQ(*emptyLog, (std::vector<std::string>{"complete"}));
    // After a failed opening the stream counts as not open, so this is an IOError, unlike the
    // EOFError of a stream still waiting for data.
    EXPECT_THROW(missing->readByte(), aeris::IOError);
}

TEST_F(FileStreamAsync, WritesLandInOrderBeforeClose) {
    tmp.write("log.txt", "start;");
    auto s = std::make_shared<FileStream>();
    auto log = record(s);
    s->openAsync(File((tmp / "log.txt").string()), FileMode::APPEND);
    std::string expected = "start;";
    // All of these writes are issued before the loop turns once, so the stream has to keep both
    // their content and their order.
    for (int i = 0; i < 200; ++i) {
        std::string line = "line " + std::to_string(i) + ";";
        s->writeUTFBytes(line);
        expected += line;
    }
    std::string big = patterned(300000, 6);
    // One large block after many small ones: it must not overtake them on its way to the file.
    s->writeBytes(ByteArray(std::string_view(big)));
    expected += big;
    // close returns at once, but its event may come only after everything written before it is in
    // the file. That makes it the right moment to read the file.
    s->close();
    EXPECT_TRUE(log->empty());
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return !log->empty(); }));
    EXPECT_EQ(*log, (std::vector<std::string>{"close"}));
    EXPECT_EQ(tmp.read("log.txt"), expected);
}

TEST_F(FileStreamAsync, UpdateReadsWhatWasWritten) {
    tmp.write("f", "0123456789");
    auto s = std::make_shared<FileStream>();
    auto log = record(s);
    s->openAsync(File((tmp / "f").string()), FileMode::UPDATE);
    // Position and write come before any content has been loaded, so the later loading must not
    // bring back the old "23" at this place.
    s->setPosition(2);
    s->writeUTFBytes("ab");
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return !log->empty() && log->back() == "complete"; }));
    s->setPosition(2);
    // From position 2 there are 8 bytes up to the end: the new "ab", then the untouched "456789".
    EXPECT_EQ(s->readUTFBytes(8), "ab456789");
    // Two of the three bytes replace "89" and the third extends the file, which ends up 11 bytes
    // long.
    s->setPosition(8);
    s->writeUTFBytes("XYZ");
    s->close();
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return log->back() == "close"; }));
    EXPECT_EQ(tmp.read("f"), "01ab4567XYZ");
}

TEST_F(FileStreamAsync, AStreamNobodyHoldsStillAnswers) {
    // Declared outside the block because the listener writes to it after the block has ended.
    bool closed = false;
    {
        // This is the test's only reference and it goes away before the loop runs. The pending
        // work has to keep the stream alive until the data is written and CLOSE is delivered.
        auto s = std::make_shared<FileStream>();
        s->addEventListener(aeris::Event::CLOSE, [&](const std::shared_ptr<aeris::Event>&) { closed = true; });
        s->openAsync(File((tmp / "w").string()), FileMode::WRITE);
        s->writeUTFBytes("kept");
        s->close();
    }
    ASSERT_TRUE(runUntil(*loop.loop(), [&] { return closed; }));
    EXPECT_EQ(tmp.read("w"), "kept");
}
