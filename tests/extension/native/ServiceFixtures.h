#pragma once

// The outside services the mail, print and open-in tests talk to: aiosmtpd on loopback,
// the job PDF of the private print server and what pdftoppm shows of it, the files the
// stand-in applications write.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "aeris/core/ByteArray.h"
#include "support/Picture.h"
#include "support/ProgramOutput.h"
#include "support/TempDir.h"

extern char** environ;

namespace extension::native::test {

namespace fs = std::filesystem;
using lumora::test::runProgram;

inline std::string mailScript(const std::string& name) {
    return (lumora::test::sourceDir() / "tests/extension/native" / name).string();
}

// aiosmtpd on loopback until the object goes.
class SmtpServer {
public:
    SmtpServer(const fs::path& folder, const std::string& user, const std::string& password) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string script = mailScript("smtp_server.py"), where = folder.string();
        const char* argv[] = {"/usr/bin/python3", script.c_str(),   where.c_str(),
                              user.c_str(),       password.c_str(), nullptr};
        posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        std::istringstream words(line);
        std::string ready;
        words >> ready >> port_ >> caFile_;
    }
    ~SmtpServer() {
        if (stdin_ >= 0) close(stdin_);
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
    }
    int port() const { return port_; }
    const std::string& caFile() const { return caFile_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
    std::string caFile_;
};

inline  // The first PDF in `folder` once the print server has finished its job (the file shows as
    // soon as the printer starts writing it), waited for on the folder's own notices.
    std::optional<fs::path>
    awaitPdf(const fs::path& folder) {
    const int fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB);
    std::optional<fs::path> found;
    for (int round = 0; round < 60 && !found; ++round) {
        const bool jobsPending = !runProgram({"lpstat", "-o", "PDF"}).out.empty();
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".pdf" && !jobsPending) found = e.path();
        if (found) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            char buffer[4096];
            [[maybe_unused]] auto n = read(fd, buffer, sizeof buffer);
        }
    }
    close(fd);
    return found;
}

inline std::shared_ptr<aeris::ByteArray> jpegOf(const lumora::test::TempDir& dir) {
    const auto path = dir / "picture.jpg";
    runProgram({"/usr/bin/python3", "-c",
                "import sys\nfrom PIL import Image\nim = Image.new('RGB', (64, 32), (230, 20, 20))\n"
                "im.paste((20, 20, 230), (32, 0, 64, 32))\nim.save(sys.argv[1], quality=95)",
                path.string()});
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto a = std::make_shared<aeris::ByteArray>();
    a->writeUTFBytes(bytes);
    return a;
}

// Waits on the folder's notices until `name` is written there.
inline bool awaitFile(const fs::path& folder, const std::string& name) {
    const int fd = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    bool found = false;
    for (int round = 0; round < 30 && !(found = fs::exists(folder / name)); ++round) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            char buffer[4096];
            [[maybe_unused]] auto n = read(fd, buffer, sizeof buffer);
        }
    }
    close(fd);
    return found;
}

inline std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// What the page of `pdf` shows, drawn by pdftoppm into `dir`: empty when it is the
// 2:1 picture of jpegOf (red left, blue right; the printer may turn it onto a tall page),
// else what is wrong.
inline std::string pageShowsPicture(const fs::path& pdf, const fs::path& dir, const std::string& artifact) {
    if (runProgram({"pdftoppm", "-r", "20", "-png", "-singlefile", pdf.string(), (dir / "page").string()}).status != 0)
        return "pdftoppm failed";
    const auto page = lumora::test::readPNG((dir / "page.png").string());
    if (!page) return "no page picture";
    lumora::test::writePNG(*page, lumora::test::artifactDir() / artifact);
    int left = page->width, right = -1, top = page->height, bottom = -1;
    for (int y = 0; y < page->height; ++y)
        for (int x = 0; x < page->width; ++x) {
            const std::uint32_t c = page->at(x, y);
            if (((c >> 16) & 0xFF) > 0xF0 && ((c >> 8) & 0xFF) > 0xF0 && (c & 0xFF) > 0xF0) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right <= left) return "a blank page";
    // The printer may turn a wide picture onto a tall page: its long side, either way.
    const double aspect = double(right - left + 1) / double(bottom - top + 1);
    const bool turned = aspect < 1;
    if (std::abs((turned ? 1 / aspect : aspect) - 2.0) > 0.15) return "the aspect is " + std::to_string(aspect);
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    const std::uint32_t a =
        turned ? page->at(midX, top + (bottom - top) / 4) : page->at(left + (right - left) / 4, midY);
    const std::uint32_t b =
        turned ? page->at(midX, bottom - (bottom - top) / 4) : page->at(right - (right - left) / 4, midY);
    auto reddish = [](std::uint32_t c) { return ((c >> 16) & 0xFF) > 0xB0 && (c & 0xFF) < 0x60; };
    auto bluish = [](std::uint32_t c) { return (c & 0xFF) > 0xB0 && ((c >> 16) & 0xFF) < 0x60; };
    if (!((reddish(a) && bluish(b)) || (bluish(a) && reddish(b)))) {
        std::ostringstream colours;
        colours << "the colours are " << std::hex << a << " " << b;
        return colours.str();
    }
    return "";
}

}  // namespace extension::native::test
