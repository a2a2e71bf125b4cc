// The folder's save lock held by another process: a guarded save gives up with the busy
// text instead of waiting on it, keeps the old file and leaves nothing beside it; once
// the lock is let go the same save goes in.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/app/QKProjectFileSink.h"
#include "support/TempDir.h"

using editor::app::QKFileIdentity;
using editor::app::QKProjectFileSink;
using editor::app::QKReplaceLock;

namespace {

// A child process that takes the folder's lock and keeps it until told, or killed.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& folder) {
        int told[2], taken[2];
        if (::pipe(told) != 0 || ::pipe(taken) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(told[1]);
            ::close(taken[0]);
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            char c = ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (::write(taken[1], &c, 1) != 1 || ::read(told[0], &c, 1) < 0) ::_exit(1);
            ::_exit(0);
        }
        ::close(told[0]);
        ::close(taken[1]);
        char c = 0;
        held_ = ::read(taken[0], &c, 1) == 1 && c == 'y';
        ::close(taken[0]);
        tell_ = told[1];
    }
    ~LockHolder() { letGo(); }
    bool held() const { return held_; }
    void letGo() {
        if (tell_ >= 0) ::close(tell_);
        tell_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int tell_ = -1;
    bool held_ = false;
};

bool save(const std::filesystem::path& target, const QKFileIdentity& opened, const std::string& text,
          std::string& error) {
    QKProjectFileSink sink;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bool done = sink.open(target.string()) && sink.append(bytes);
    if (done) {
        sink.guard(opened, [] { return std::string(); });
        done = sink.commit();
    }
    error = sink.error();
    return done;
}

}  // namespace

TEST(QKReplaceLock, ASaveHeldOffByAnotherProcessKeepsTheOldFileAndSaysSo) {
    lumora::test::TempDir dir;
    const auto target = dir.write("doc.kldx", "old");
    const auto opened = QKFileIdentity::of(target.string());
    ASSERT_TRUE(opened);
    LockHolder other(dir.path());
    ASSERT_TRUE(other.held());
    EXPECT_TRUE(QKReplaceLock(dir.path().string()).busy());

    std::string error;
    EXPECT_FALSE(save(target, *opened, "new", error));
    EXPECT_EQ(error, QKReplaceLock::busyText());
    EXPECT_NE(error.find("Try saving again"), std::string::npos) << error;
    EXPECT_EQ(dir.read("doc.kldx"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << "the temporary was left";

    other.letGo();
    EXPECT_TRUE(save(target, *opened, "new", error)) << error;
    EXPECT_EQ(dir.read("doc.kldx"), "new");
}
