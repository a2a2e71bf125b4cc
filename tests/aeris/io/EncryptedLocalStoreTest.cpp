/*
 * Tests a store that keeps named byte items encrypted in a folder holding a key file and an items
 * file. The tests write and read through the static calls, then look at the files directly to
 * check permissions, search for clear text, damage them or interrupt a write. Each test opens its
 * own StorageScope first, which gives it a separate storage folder. The last test starts several
 * processes on one empty store to show that simultaneous writers lose nothing.
 */
#include "aeris/io/EncryptedLocalStore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "StoreTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/io/AtomicFile.h"

namespace fs = std::filesystem;
using aeris::ByteArray;
using aeris::EncryptedLocalStore;
using lumora::test::StorageScope;

namespace {

std::shared_ptr<ByteArray> bytes(std::string_view s) { return std::make_shared<ByteArray>(s); }

// A missing item becomes "<null>", so a failed check tells it apart from an item that exists but
// is empty.
std::string text(const std::shared_ptr<ByteArray>& b) {
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->length()) : "<null>";
}

const std::string kSecret = "{\"token\":\"s3cr3t-t0ken-value\",\"user\":\"ann\"}";

}  // namespace

TEST(EncryptedLocalStore, KeepsItemsEncryptedAtRest) {
    StorageScope storage;
    auto data = bytes(kSecret);
    data->setPosition(5);  // the whole content counts, wherever the position is
    EncryptedLocalStore::setItem("dropboxUser", *data);
    // The explicit length is needed: the literal begins with a zero byte, and without it the
    // string would end up empty.
    EncryptedLocalStore::setItem("flickrUser", *bytes(std::string("\0\1\2", 3)));
    // An empty item must come back as an array of length 0, not as the null that an unknown name
    // gives.
    EncryptedLocalStore::setItem("empty", ByteArray());

    EXPECT_EQ(text(EncryptedLocalStore::getItem("dropboxUser")), kSecret);
    EXPECT_EQ(text(EncryptedLocalStore::getItem("flickrUser")), std::string("\0\1\2", 3));
    EXPECT_EQ(text(EncryptedLocalStore::getItem("empty")), "");
    EXPECT_EQ(EncryptedLocalStore::getItem("never"), nullptr);

    fs::path dir = storage.dir.path() / "EncryptedLocalStore";
    // The mask leaves only the read, write and execute bits, so set-id or sticky bits do not
    // affect the comparison.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(dir / "key").permissions() & fs::perms::all, ownerOnly);
    EXPECT_EQ(fs::status(dir / "items").permissions() & fs::perms::all, ownerOnly);
    EXPECT_EQ(fs::file_size(dir / "key"), 32u);
    // Goes through whatever files the store made, so item names are checked for leaks as well as
    // values.
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string content = *aeris::atomicFile::read(entry.path());
        for (const char* clear : {"s3cr3t", "dropboxUser", "ann"})
            EXPECT_EQ(content.find(clear), std::string::npos) << clear << " in " << entry.path();
    }

    EncryptedLocalStore::removeItem("dropboxUser");
    EXPECT_EQ(EncryptedLocalStore::getItem("dropboxUser"), nullptr);
    EXPECT_EQ(text(EncryptedLocalStore::getItem("flickrUser")), std::string("\0\1\2", 3));
    EncryptedLocalStore::reset();
    EXPECT_EQ(EncryptedLocalStore::getItem("flickrUser"), nullptr);
}

TEST(EncryptedLocalStore, AnyTamperingReadsAsEmptyWithoutLeaking) {
    StorageScope storage;
    fs::path dir = storage.dir.path() / "EncryptedLocalStore";
    EncryptedLocalStore::setItem("session", *bytes(kSecret));
    // The cases capture this variable by reference, so each damages the content read in its own
    // round, not the one read here.
    std::string sealed = *aeris::atomicFile::read(dir / "items");

    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    // The last two cases differ in kind: one key has the right length but the wrong bytes, the
    // other is too short to be a key at all.
    const Case cases[] = {
        {"flipped byte",
         [&] {
             std::string s = sealed;
             // XOR with 1 flips the lowest bit, so the byte is certain to change whatever its
             // value was.
             s[s.size() / 2] = static_cast<char>(s[s.size() / 2] ^ 1);
             aeris::atomicFile::write(dir / "items", s);
         }},
        {"truncated", [&] { aeris::atomicFile::write(dir / "items", sealed.substr(0, sealed.size() - 1)); }},
        {"another key",
         [&] {
             aeris::atomicFile::write(dir / "items", sealed);
             aeris::atomicFile::write(dir / "key", std::string(32, 'k'));
         }},
        {"damaged key",
         [&] {
             aeris::atomicFile::write(dir / "items", sealed);
             aeris::atomicFile::write(dir / "key", "short");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before left a damaged or replaced store, so the item is sealed afresh before
        // the next damage.
        EncryptedLocalStore::setItem("session", *bytes(kSecret));
        sealed = *aeris::atomicFile::read(dir / "items");
        c.damage();
        // Only the read is captured: it must warn, yet name neither the item nor any part of its
        // value.
        testing::internal::CaptureStderr();
        EXPECT_EQ(EncryptedLocalStore::getItem("session"), nullptr);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("warning"), std::string::npos);
        EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
        EXPECT_EQ(log.find("session"), std::string::npos);
        // The store stays usable afterwards.
        EncryptedLocalStore::setItem("next", *bytes("n"));
        EXPECT_EQ(text(EncryptedLocalStore::getItem("next")), "n");
    }
}

TEST(EncryptedLocalStore, NarrowsAKeyOthersCouldRead) {
    StorageScope storage;
    EncryptedLocalStore::setItem("a", *bytes("1"));
    fs::path key = storage.dir.path() / "EncryptedLocalStore/key";
    // Turns owner-only access, 0600, into 0644; the next read must still succeed and also set the
    // mode back.
    fs::permissions(key, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    testing::internal::CaptureStderr();
    EXPECT_EQ(text(EncryptedLocalStore::getItem("a")), "1");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("narrowed"), std::string::npos);
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(EncryptedLocalStore, ACrashMidWriteKeepsThePreviousItems) {
    StorageScope storage;
    EncryptedLocalStore::setItem("a", *bytes("first"));
    // Armed only after "first" is stored, so the failure hits the write of "second".
    aeris::atomicFile::failNextWriteAfterForTesting(10);
    EXPECT_THROW(EncryptedLocalStore::setItem("a", *bytes("second")), aeris::Error);
    EXPECT_EQ(text(EncryptedLocalStore::getItem("a")), "first");
}

TEST(EncryptedLocalStore, WritersInSeveralProcessesKeepEveryItem) {
    StorageScope storage;
    constexpr int kWriters = 8;
    constexpr int kItemsEach = 3;
    auto itemName = [](int writer, int item) { return "w" + std::to_string(writer) + "." + std::to_string(item); };
    // The children wait at the gate until all of them exist, so their first writes meet
    // on a store that has no key yet.
    int gate[2];
    // No byte is ever sent through this pipe; it opens the gate by being closed.
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            // The read returns 0 only once every copy of the write end is closed. Each child
            // closes its inherited copy above, and the parent closes the last one after the loop.
            // Any other result means the gate failed, reported as exit code 2.
            char c;
            if (::read(gate[0], &c, 1) != 0) ::_exit(2);
            // The child leaves through _exit on every path. Returning would run the destructors
            // and the rest of the test in the child too, including that of the StorageScope the
            // other processes still use.
            try {
                for (int i = 0; i < kItemsEach; ++i)
                    EncryptedLocalStore::setItem(itemName(w, i), *bytes("value " + itemName(w, i)));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        writers.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // All writers must have ended before the items are read; code 1 stands for an exception in
    // setItem.
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid << " status " << status;
    }
    // All 24 items, 8 writers times 3, must be readable with the one key left in the folder. A
    // writer that had sealed its items with a key of its own, or overwritten a newer items file,
    // would show up here.
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kItemsEach; ++i)
            EXPECT_EQ(text(EncryptedLocalStore::getItem(itemName(w, i))), "value " + itemName(w, i));
    EXPECT_FALSE(fs::exists(storage.dir.path() / "EncryptedLocalStore/items.damaged"));
}
