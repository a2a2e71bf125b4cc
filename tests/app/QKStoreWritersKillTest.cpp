// Writers of what the user keeps, each the program's own code in a child process: a
// Duplicate and a file brought into the store, an export as JPEG, PNG and PSD into the
// documents folder. Killed outright at seeded moments, every name in the folder holds its
// old bytes or its new ones whole and nothing else lies there; two writers started 0, 5
// and 20 ms apart both end whole.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/io/File.h"
#include "convert/QKStoreFile.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryTracking.h"
#include "gallery/QKProjectStore.h"
#include "gallery/QKSyncResourceHandler.h"
#include "media/publish/QKMediaPublishManager.h"
#include "media/publish/QKPublishTarget.h"
#include "media/publish/QKPublishTargetObject.h"
#include "neb/core/NEBStateMessage.h"
#include "support/TempDir.h"

namespace app::test {
namespace store_writers {

namespace fs = std::filesystem;
namespace publish = media::publish;

// Version v of a file: a few megabytes, so that a write takes a while, of its own bytes.
std::string version(int v) {
    std::string bytes(std::size_t(4) << 20, '\0');
    std::uint32_t seed = 2463534242u + std::uint32_t(v) * 7919u;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        std::memcpy(&bytes[i], &seed, 4);
    }
    return bytes;
}

// The project duplicated, the file brought in, and the two versions an export writes.
constexpr int kProject = 0, kOutside = 3, kFirstExport = 1, kSecondExport = 2;

struct Row {
    const char* name;
    bool intoStore;  // the store's folder, else the documents folder
    int format;      // the export's format in the publish list (JPEG, PNG, PSD)
    bool newNames;   // never over an entry: each write makes a name of its own
};

const Row kRows[] = {
    {"duplicate", true, -1, true}, {"import", true, -1, true}, {"jpeg", false, 0, false},
    {"png", false, 1, false},      {"psd", false, 2, false},
};

const Row& rowNamed(const std::string& name) {
    for (const auto& row : kRows)
        if (name == row.name) return row;
    std::abort();
}

// The requester's end of an export: its last state.
struct Ending : neb::NEBMessageHandler {
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        state = message->get_state();
        return true;
    }
    std::string state;
};

// One home for the parent and its children (the child is told the parent's): the store
// with the project, the file to bring in, and the documents folder.
class StoreWriters : public ShellWorld {
protected:
    StoreWriters() {
        if (const char* given = std::getenv("LUMORA_WRITERS_HOME")) home_ = given;
        fs::create_directories(store());
        fs::create_directories(home_ / "config");
        std::ofstream(home_ / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents().string() << "\"\n";
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        for (const char* markup : {"resource/app/convert.xml", "resource/ui/publish.xml"}) {
            std::ifstream in(lumora::test::sourceDir() / markup);
            std::stringstream text;
            text << in.rdbuf();
            neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        }
        publish::QKPublishTarget::resetForTesting();
        publish::buildPublishTargets();
    }
    ~StoreWriters() override { publish::QKPublishTarget::resetForTesting(); }

    fs::path store() const { return home_ / "store"; }
    fs::path documents() const { return home_ / "Documents"; }
    fs::path outside() const { return home_ / "outside" / "Photo.kldx"; }
    fs::path folderOf(const Row& row) const { return row.intoStore ? store() : documents(); }
    void prepare() {
        std::ofstream(store() / "Big.kldx", std::ios::binary) << version(kProject);
        fs::create_directories(outside().parent_path());
        std::ofstream(outside(), std::ios::binary) << version(kOutside);
    }

    // One write of the row, through the code the screen's button runs; the name it made
    // (empty when it failed, the cause on stderr).
    std::string writeOnce(const Row& row, int v) {
        if (row.intoStore) {
            handler_.loadHistory();
            std::string made;
            if (std::string(row.name) == "duplicate") {
                std::string error;
                for (const auto& item : handler_.getFilesForNode())
                    if (item->name == "Big") made = tracking_.duplicateItem(*item, &error);
                if (made.empty()) std::fprintf(stderr, "duplicate: %s\n", error.c_str());
            } else {
                const auto imported = tracking_.importFiles({outside().string()}, "/");
                if (!imported.empty()) made = imported.front();
            }
            return fs::path(made).filename().string();
        }
        auto target = publish::QKPublishTarget::getPublishTarget<publish::QKPublishDocumentsTarget>();
        auto object = target->createPublishTargetObject(
            {aeris::Value(std::make_shared<convert::QKStoreFile>((store() / "Big.kldx").string()))});
        auto ending = neb::NEBObject::create<Ending>();
        object->set_storeRoot(store().string());
        object->set_stateMsg(std::make_shared<neb::NEBStateMessage>("publishing", ending));
        object->setupConverter(row.format);
        // PSD comes from its converter as a temporary file, the others as bytes.
        aeris::Value result;
        if (row.format == 2) {
            const fs::path temporary = home_ / ("converted-" + std::to_string(::getpid()));
            std::ofstream(temporary, std::ios::binary) << version(v);
            result = aeris::Value(std::make_shared<aeris::File>(temporary.string()));
        } else {
            result = aeris::Value(std::make_shared<aeris::ByteArray>(version(v)));
        }
        object->doPublishing(0, result);
        loop->advance(20);
        if (ending->state != "complete") return {};
        return std::string("Big") + (row.format == 0 ? ".jpg" : row.format == 1 ? ".png" : ".psd");
    }

    // Every entry of the row's folder: a name the user sees, holding one version whole.
    void expectWhole(const Row& row, const std::string& when) {
        std::set<std::string> wholeVersions;
        if (row.intoStore) {
            wholeVersions = {version(kProject), version(kOutside)};
        } else {
            wholeVersions = {version(kFirstExport), version(kSecondExport)};
        }
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folderOf(row), missing)) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name.front(), '.') << when << ": " << name << " was left in the folder";
            const std::string bytes = lumora::test::readWholeFile(entry.path());
            EXPECT_TRUE(wholeVersions.count(bytes)) << when << ": " << name << " holds " << bytes.size() << " bytes";
        }
        if (row.intoStore) EXPECT_EQ(lumora::test::readWholeFile(store() / "Big.kldx"), version(kProject)) << when;
    }

private:
    lumora::test::TempDir own_;

protected:
    fs::path home_ = own_.path();

private:
    std::shared_ptr<gallery::QKLocalProjectStore> store_ = std::make_shared<gallery::QKLocalProjectStore>(
        std::function<std::string()>([this] { return store().string(); }));
    gallery::QKSyncResourceHandler handler_{store_, &gallery::QKGallery::readThumbnail};
    gallery::QKGalleryTracking tracking_{handler_};
};

// The child: writes of its row one after another, "start" before each and "done <name>"
// after; told so, it waits for a byte on its input first.
class StoreWriterChild : public StoreWriters {};

TEST_F(StoreWriterChild, Writes) {
    const char* rowName = std::getenv("LUMORA_WRITERS_ROW");
    if (!rowName) GTEST_SKIP() << "run by StoreWritersKill";
    const Row& row = rowNamed(rowName);
    const int rounds = std::atoi(std::getenv("LUMORA_WRITERS_ROUNDS"));
    const int first = std::atoi(std::getenv("LUMORA_WRITERS_VERSION"));
    if (std::getenv("LUMORA_WRITERS_GATE")) {
        std::printf("ready\n");
        std::fflush(stdout);
        char go;
        if (::read(0, &go, 1) != 1) return;
    }
    for (int n = 0; n < rounds; ++n) {
        std::printf("start\n");
        std::fflush(stdout);
        const std::string made = writeOnce(row, first + n % 2);
        std::printf("done %s\n", made.c_str());
        std::fflush(stdout);
        // A name made anew goes again, so that the next write makes it once more.
        if (row.newNames && !made.empty() && rounds > 1) fs::remove(store() / made);
    }
}

// A child running one row, its lines read as they come.
class Writer {
public:
    Writer(const fs::path& home, const Row& row, int rounds, int firstVersion, bool gated) {
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(in[0], 0);
            for (int fd : {out[0], out[1], in[0], in[1]}) ::close(fd);
            ::setenv("LUMORA_WRITERS_HOME", home.c_str(), 1);
            ::setenv("LUMORA_WRITERS_ROW", row.name, 1);
            ::setenv("LUMORA_WRITERS_ROUNDS", std::to_string(rounds).c_str(), 1);
            ::setenv("LUMORA_WRITERS_VERSION", std::to_string(firstVersion).c_str(), 1);
            if (gated) ::setenv("LUMORA_WRITERS_GATE", "1", 1);
            ::execl("/proc/self/exe", "app_tests", "--gtest_filter=StoreWriterChild.Writes", "--gtest_brief=1",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        lines_ = ::fdopen(out[0], "r");
        gate_ = in[1];
    }
    ~Writer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            end();
        }
        if (lines_) std::fclose(lines_);
        if (gate_ >= 0) ::close(gate_);
    }
    // The next line of the child's own ("ready", "start", "done ..."); empty at its end.
    std::string line() {
        char text[512];
        while (lines_ && std::fgets(text, sizeof text, lines_)) {
            std::string got(text);
            if (!got.empty() && got.back() == '\n') got.pop_back();
            if (got == "ready" || got == "start" || got.rfind("done", 0) == 0) return got;
        }
        return {};
    }
    void release() { [[maybe_unused]] const bool sent = ::write(gate_, "g", 1) == 1; }
    void killNow() { ::kill(pid_, SIGKILL); }
    int end() {
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    FILE* lines_ = nullptr;
    int gate_ = -1;
};

class StoreWritersKill : public StoreWriters {
protected:
    // Every entry of both folders whole; the count each holds.
    std::size_t expectAllWhole(const std::string& when) {
        std::size_t entries = 0;
        for (const auto& row : kRows) expectWhole(row, when);
        std::error_code missing;
        for (const fs::path& folder : {store(), documents()})
            for (auto it = fs::directory_iterator(folder, missing); !missing && it != fs::directory_iterator(); ++it)
                ++entries;
        return entries;
    }
};

// The rows' writers run side by side (their names do not meet), each killed at a seeded
// fraction of the length of its write before.
TEST_F(StoreWritersKill, AWriterKilledAnywhereLeavesEachNameOldOrNewWhole) {
    prepare();
    std::mt19937 seeds(144);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<Writer>> writers;
        for (const auto& row : kRows)
            writers.push_back(std::make_unique<Writer>(home_, row, 1000, kFirstExport, false));
        for (std::size_t w = 0; w < writers.size(); ++w) {
            SCOPED_TRACE(kRows[w].name);
            const double fraction = std::uniform_real_distribution<double>(0, 1.2)(seeds);
            Writer& writer = *writers[w];
            ASSERT_EQ(writer.line(), "start");
            const auto began = std::chrono::steady_clock::now();
            ASSERT_NE(writer.line(), "done ") << "the first write failed";
            const auto length = std::chrono::steady_clock::now() - began;
            ASSERT_EQ(writer.line(), "start");
            std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(length * fraction));
            writer.killNow();
            writer.end();
        }
        expectAllWhole("after the kills");
    }
}

// Two writers of each row, the second started 0, 5 or 20 ms after the first: both end
// whole, each under a name of its own where the row makes new names; an export's name
// holds one of the two.
TEST_F(StoreWritersKill, TwoWritersAtOnceEachEndWhole) {
    prepare();
    for (const int gap : {0, 5, 20}) {
        SCOPED_TRACE(std::to_string(gap) + " ms apart");
        fs::remove_all(documents());
        for (const auto& entry : fs::directory_iterator(store()))
            if (entry.path().filename() != "Big.kldx") fs::remove(entry.path());
        std::vector<std::unique_ptr<Writer>> ones, twos;
        for (const auto& row : kRows) {
            ones.push_back(std::make_unique<Writer>(home_, row, 1, kFirstExport, true));
            twos.push_back(std::make_unique<Writer>(home_, row, 1, kSecondExport, true));
        }
        for (auto* writers : {&ones, &twos})
            for (auto& writer : *writers) ASSERT_EQ(writer->line(), "ready");
        for (auto& writer : ones) writer->release();
        if (gap > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        for (auto& writer : twos) writer->release();
        std::size_t made = 0;
        for (std::size_t w = 0; w < std::size(kRows); ++w) {
            SCOPED_TRACE(kRows[w].name);
            std::set<std::string> names;
            for (Writer* writer : {ones[w].get(), twos[w].get()}) {
                ASSERT_EQ(writer->line(), "start");
                const std::string done = writer->line();
                EXPECT_NE(done, "done ") << "a writer failed";
                if (done.size() > 5) names.insert(done.substr(5));
                EXPECT_EQ(writer->end(), 0);
            }
            EXPECT_EQ(names.size(), kRows[w].newNames ? 2u : 1u);
            made += names.size();
        }
        // The project beside what was made, and nothing else.
        EXPECT_EQ(expectAllWhole("after both"), made + 1);
    }
}

}  // namespace store_writers
}  // namespace app::test
