// Writers of what the user keeps, each the program's own code in a child process: a
// Duplicate and a file brought into the store, an export as JPEG, PNG and PSD into the
// documents folder, Save to Gallery, a folder replaced (an extension's, an update's), a
// download, and a move over a folder where the file system cannot exchange two names.
// Killed outright at seeded moments, every name in the folder holds its
// old bytes or its new ones whole and nothing else lies there; two writers started 0, 5
// and 20 ms apart both end whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "ShellTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Rectangle.h"
#include "aeris/io/AtomicFile.h"
#include "aeris/io/File.h"
#include "aeris/io/FileErrors.h"
#include "aeris/net/CameraRoll.h"
#include "aeris/net/FileReference.h"
#include "aeris/net/URLRequest.h"
#include "convert/QKStoreFile.h"
#include "extension/native/CameraRoll.h"
#include "extension/native/ImageMetadata.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryTracking.h"
#include "gallery/QKProjectStore.h"
#include "gallery/QKSyncResourceHandler.h"
#include "media/publish/QKMediaPublishManager.h"
#include "media/publish/QKPublishTarget.h"
#include "media/publish/QKPublishTargetObject.h"
#include "neb/core/NEBStateMessage.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace app::test {
namespace store_writers {

namespace fs = std::filesystem;
namespace publish = media::publish;

// Version v of a file: a few megabytes, so that a write takes a while, of its own bytes.
// Made once a process: every check of a folder compares against each version again.
const std::string& version(int v) {
    static std::mutex guard;
    static std::map<int, std::string> made;
    const std::lock_guard<std::mutex> lock(guard);
    std::string& bytes = made[v];
    if (!bytes.empty()) return bytes;
    bytes.assign(std::size_t(4) << 20, '\0');
    std::uint32_t seed = 2463534242u + std::uint32_t(v) * 7919u;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        std::memcpy(&bytes[i], &seed, 4);
    }
    return bytes;
}

// The project duplicated, the file brought in, and the two versions an export writes.
constexpr int kProject = 0, kOutside = 3, kFirstExport = 1, kSecondExport = 2;

// Where a row writes.
enum class Into { Store, Documents, Gallery, RuntimeGallery, Folder, Downloads, Move };

struct Row {
    const char* name;
    Into into;
    int format;            // the export's format in the publish list (JPEG, PNG, PSD)
    bool newNames;         // never over an entry: each write makes a name of its own
    bool withoutExchange;  // as on a file system that cannot exchange two names
};

const Row kRows[] = {
    {"duplicate", Into::Store, -1, true, false},
    {"import", Into::Store, -1, true, false},
    {"jpeg", Into::Documents, 0, false, false},
    {"png", Into::Documents, 1, false, false},
    {"psd", Into::Documents, 2, false, false},
    {"gallery", Into::Gallery, -1, true, false},
    {"gallery-runtime", Into::RuntimeGallery, -1, true, false},
    {"folder", Into::Folder, -1, false, false},
    {"folder-without-exchange", Into::Folder, -1, false, true},
    {"download", Into::Downloads, -1, false, false},
    {"move-without-exchange", Into::Move, -1, false, true},
};

// The runtime's Save to Gallery takes a bitmap: 1024 x 1024 opaque pixels of version v.
std::shared_ptr<aeris::BitmapData> bitmapOf(int v) {
    auto bitmap = std::make_shared<aeris::BitmapData>(1024, 1024, false, 0);
    aeris::ByteArray pixels(version(v));
    bitmap->setPixels(aeris::Rectangle(0, 0, 1024, 1024), pixels);
    return bitmap;
}

// A picture of Save to Gallery: a PNG whose private chunk holds version v.
std::vector<std::uint8_t> picture(int v) {
    const std::string body = version(v);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto chunk = [&png](const char* type, const std::string& data) {
        for (int shift : {24, 16, 8, 0}) png.push_back(std::uint8_t(data.size() >> shift));
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        png.insert(png.end(), 4, 0);
    };
    chunk("raNd", body);
    chunk("IEND", "");
    return png;
}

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
        // Until the test ends: a later test's program would otherwise save into this home.
        configHome_.emplace("XDG_CONFIG_HOME", (home_ / "config").string());
        pictures_.emplace("XDG_PICTURES_DIR", runtimePictures().string());
        for (const char* markup : {"resource/app/convert.xml", "resource/ui/publish.xml"}) {
            std::ifstream in(lumora::test::sourceDir() / markup);
            std::stringstream text;
            text << in.rdbuf();
            neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        }
        publish::QKPublishTarget::resetForTesting();
        publish::buildPublishTargets();
    }
    ~StoreWriters() override {
        publish::QKPublishTarget::resetForTesting();
        aeris::atomicFile::withoutExchangeForTesting(false);
    }

    fs::path store() const { return home_ / "store"; }
    fs::path documents() const { return home_ / "Documents"; }
    fs::path outside() const { return home_ / "outside" / "Photo.kldx"; }
    fs::path gallery() const { return home_ / "Pictures" / "Lumora"; }
    fs::path runtimePictures() const { return home_ / "RuntimePictures"; }
    // The move's own store: its sources in "from", its target folder "to/Trips".
    fs::path moveStore() const { return home_ / "moves"; }
    fs::path served(int v) const { return home_ / "served" / ("v" + std::to_string(v)); }
    fs::path folderOf(const Row& row) const {
        switch (row.into) {
            case Into::Store: return store();
            case Into::Documents: return documents();
            case Into::Gallery: return gallery();
            case Into::RuntimeGallery: return runtimePictures() / "Lumora";
            case Into::Folder: return home_ / row.name;
            case Into::Downloads: return home_ / "Downloads";
            case Into::Move: return moveStore() / "to";
        }
        std::abort();
    }
    static std::string exportName(const Row& row) {
        return std::string("Big") + (row.format == 0 ? ".jpg" : row.format == 1 ? ".png" : ".psd");
    }
    // The name a row that replaces writes under.
    static const char* replacedName(const Row& row) {
        return row.into == Into::Folder ? "Plugin" : row.into == Into::Move ? "Trips" : "Big.bin";
    }
    void prepare() {
        std::ofstream(store() / "Big.kldx", std::ios::binary) << version(kProject);
        fs::create_directories(outside().parent_path());
        std::ofstream(outside(), std::ios::binary) << version(kOutside);
        for (int v : {kFirstExport, kSecondExport}) {
            fs::create_directories(served(v).parent_path());
            std::ofstream(served(v), std::ios::binary) << version(v);
        }
        for (const auto& row : kRows) {
            if (row.into == Into::Folder || row.into == Into::Move) {
                fs::create_directories(folderOf(row) / replacedName(row));
                std::ofstream(folderOf(row) / replacedName(row) / "data", std::ios::binary) << version(kFirstExport);
            } else if (row.into == Into::Downloads) {
                fs::create_directories(folderOf(row));
                std::ofstream(folderOf(row) / replacedName(row), std::ios::binary) << version(kFirstExport);
            }
        }
    }
    // What the program does at its next start for the row's folder (for a folder the
    // user chose, at the next write of the row's name).
    void nextStart(const Row& row) {
        if (row.into == Into::Gallery) extension::native::sweepSavedPhotos(gallery());
        if (row.into == Into::RuntimeGallery) aeris::atomicFile::sweep(folderOf(row));
        if (row.into == Into::Folder) aeris::atomicFile::sweep(folderOf(row));
        if (row.into == Into::Move) gallery::QKLocalProjectStore(moveStore().string()).sweepKilledWrites();
        if (row.into == Into::Store) gallery::QKLocalProjectStore(store().string()).sweepKilledWrites();
        // A folder the user chose: the next write of the name takes what a killed one left.
        if (row.into == Into::Downloads) aeris::atomicFile::sweepTemporariesOf(folderOf(row) / replacedName(row));
        if (row.into == Into::Documents) aeris::atomicFile::sweepTemporariesOf(documents() / exportName(row));
    }

    // One write of the row, through the code the screen's button runs; the name it made
    // (empty when it failed, the cause on stderr).
    std::string writeOnce(const Row& row, int v) {
        aeris::atomicFile::withoutExchangeForTesting(row.withoutExchange);
        switch (row.into) {
            case Into::Gallery: {
                int cause = 0;
                const auto made = extension::native::saveToFolder(gallery(), picture(v), {}, &cause);
                if (!made) std::fprintf(stderr, "gallery: %s\n", aeris::fileErrors::textForId(cause));
                return made ? made->filename().string() : std::string();
            }
            case Into::RuntimeGallery: {
                aeris::CameraRoll roll;
                std::string why;
                if (!roll.addBitmapData(bitmapOf(v), &why)) {
                    std::fprintf(stderr, "runtime gallery: %s\n", why.c_str());
                    return {};
                }
                return fs::path(roll.lastAdded()).filename().string();
            }
            case Into::Folder: {
                const fs::path target = folderOf(row) / replacedName(row);
                aeris::atomicFile::replaceFolder(
                    target, [&](const fs::path& work) { aeris::atomicFile::write(work / "data", version(v), 0644); });
                return replacedName(row);
            }
            case Into::Downloads: return download(folderOf(row) / replacedName(row), v);
            case Into::Move: {
                // A source of this writer's own, moved over the folder.
                const std::string source = "Trips-" + std::to_string(::getpid());
                fs::create_directories(moveStore() / "from" / source);
                aeris::atomicFile::write(moveStore() / "from" / source / "data", version(v), 0644);
                const std::string error =
                    gallery::QKLocalProjectStore(moveStore().string())
                        .moveEntry("/from/" + source, std::string("/to/") + replacedName(row), true);
                if (!error.empty()) std::fprintf(stderr, "move: %s\n", error.c_str());
                return error.empty() ? replacedName(row) : std::string();
            }
            case Into::Store:
            case Into::Documents: break;
        }
        if (row.into == Into::Store) {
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
        return exportName(row);
    }

    // The bytes the runtime's Save to Gallery writes for version v, made by it in a
    // pictures folder of its own.
    std::string runtimePicture(int v) {
        static std::map<int, std::string> made;
        if (made.count(v)) return made[v];
        const fs::path pictures = home_ / ("expected-" + std::to_string(v));
        ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
        EXPECT_TRUE(aeris::CameraRoll().addBitmapData(bitmapOf(v)));
        ::setenv("XDG_PICTURES_DIR", runtimePictures().c_str(), 1);
        return made[v] = lumora::test::readWholeFile(pictures / "Lumora" / "Picture 1.png");
    }

    // A download of served version v to `target` through FileReference, as the save
    // dialog's answer gives it; the name, or empty when it failed.
    std::string download(const fs::path& target, int v) {
        aeris::FileReference::setDialogHook([&](aeris::FileReference::Dialog, const std::string&,
                                                aeris::FileReference::Answer answer) { answer(target.string()); });
        auto reference = std::make_shared<aeris::FileReference>();
        std::string ending;
        for (const char* type : {aeris::Event::COMPLETE, aeris::IOErrorEvent::IO_ERROR})
            reference->addEventListener(type, [&ending, type](const aeris::EventPtr&) { ending = type; });
        reference->download(aeris::URLRequest(aeris::File(served(v).string()).url()));
        for (int wait = 0; ending.empty() && wait < 20000; ++wait) {
            loop->advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        aeris::FileReference::setDialogHook(nullptr);
        return ending == aeris::Event::COMPLETE ? target.filename().string() : std::string();
    }

    // Every entry of the row's folder, once the next start has run for every row that
    // writes there: a name the user sees, holding one version whole (a folder: in its
    // "data").
    void expectWhole(const Row& row, const std::string& when) {
        std::set<std::string> wholeVersions;
        if (row.into == Into::Store) {
            wholeVersions = {version(kProject), version(kOutside)};
        } else if (row.into == Into::RuntimeGallery) {
            wholeVersions = {runtimePicture(kFirstExport), runtimePicture(kSecondExport)};
        } else if (row.into == Into::Gallery) {
            for (int v : {kFirstExport, kSecondExport}) {
                const auto bytes = extension::native::ImageMetadata().writeInto(picture(v));
                wholeVersions.insert(std::string(bytes.begin(), bytes.end()));
            }
        } else {
            wholeVersions = {version(kFirstExport), version(kSecondExport)};
        }
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folderOf(row), missing)) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name.front(), '.') << when << ": " << name << " was left in the folder";
            const std::string bytes =
                lumora::test::readWholeFile(entry.is_directory() ? entry.path() / "data" : entry.path());
            EXPECT_TRUE(wholeVersions.count(bytes)) << when << ": " << name << " holds " << bytes.size() << " bytes";
        }
        if (row.into == Into::Store)
            EXPECT_EQ(lumora::test::readWholeFile(store() / "Big.kldx"), version(kProject)) << when;
        // A replaced name never goes.
        if (!row.newNames && row.into != Into::Documents)
            EXPECT_TRUE(fs::exists(folderOf(row) / replacedName(row))) << when << ": " << replacedName(row) << " went";
    }

private:
    lumora::test::TempDir own_;

protected:
    fs::path home_ = own_.path();
    std::optional<lumora::test::ScopedEnv> configHome_, pictures_;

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
    // Both versions made before the first write, so that each write takes as long as the
    // one before: a kill lands at its fraction of the write it cuts.
    for (int n = 0; n < std::min(rounds, 2); ++n) (void)version(first + n);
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
        if (row.newNames && !made.empty() && rounds > 1) fs::remove(folderOf(row) / made);
    }
}

// A child running one row, its lines read as they come.
class Writer {
public:
    Writer(const fs::path& home, const Row& row, int rounds, int firstVersion, bool gated) {
        int out[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
        // Spawned rather than forked: a fork copies the sanitizer's whole map of this
        // process for every writer, only for exec to drop it.
        std::vector<std::string> variables;
        for (char** at = environ; *at; ++at)
            if (std::strncmp(*at, "LUMORA_WRITERS_", 15) != 0) variables.emplace_back(*at);
        variables.push_back("LUMORA_WRITERS_HOME=" + home.string());
        variables.push_back(std::string("LUMORA_WRITERS_ROW=") + row.name);
        variables.push_back("LUMORA_WRITERS_ROUNDS=" + std::to_string(rounds));
        variables.push_back("LUMORA_WRITERS_VERSION=" + std::to_string(firstVersion));
        if (gated) variables.push_back("LUMORA_WRITERS_GATE=1");
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        char arg0[] = "app_tests", filter[] = "--gtest_filter=StoreWriterChild.Writes", brief[] = "--gtest_brief=1";
        char* argv[] = {arg0, filter, brief, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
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
        std::set<fs::path> folders;
        // The export rows share the documents folder: each sweeps only its own name, so
        // none is looked at before all have had their next write.
        for (const auto& row : kRows) nextStart(row);
        for (const auto& row : kRows) {
            expectWhole(row, when);
            folders.insert(folderOf(row));
        }
        std::error_code missing;
        for (const fs::path& folder : folders)
            for (auto it = fs::directory_iterator(folder, missing); !missing && it != fs::directory_iterator(); ++it)
                ++entries;
        return entries;
    }
    // What a writer killed between naming its temporary and the rename leaves beside a
    // file it writes over: a moment too short for the seeded kills to land in often.
    void leaveNamedTemporaries() {
        for (const auto& row : kRows) {
            if (row.into != Into::Documents && row.into != Into::Downloads) continue;
            const std::string name = row.into == Into::Documents ? exportName(row) : replacedName(row);
            std::ofstream(folderOf(row) / ("." + name + ".tmp-k1LL3d"), std::ios::binary) << version(kSecondExport);
        }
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
        leaveNamedTemporaries();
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
        fs::remove_all(gallery());
        fs::remove_all(folderOf(rowNamed("gallery-runtime")));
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
