#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command and answers its output (trailing newline dropped) and exit code.
std::pair<std::string, int> run(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {"", -1};
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = ::pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The desktop files as the build installs them, into a private prefix.
class DesktopFiles : public ::testing::Test {
protected:
    void SetUp() override {
        auto [out, code] = run("cmake --install " + quoted(LUMORA_BINARY_DIR) + " --component desktop --prefix " +
                               quoted(prefix.path()));
        ASSERT_EQ(code, 0) << out;
    }
    fs::path share() const { return prefix.path() / "share"; }
    lumora::test::TempDir prefix;
};

TEST_F(DesktopFiles, TheEntryPassesTheValidator) {
    fs::path entry = share() / "applications" / "lumora.desktop";
    ASSERT_TRUE(fs::exists(entry));
    auto [out, code] = run("desktop-file-validate " + quoted(entry));
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "") << "no warnings either";
    // The menu shows the icon the entry names, from the theme every desktop falls back to.
    EXPECT_TRUE(fs::exists(share() / "icons" / "hicolor" / "scalable" / "apps" / "lumora.svg"));
    EXPECT_EQ(run("grep -x Icon=lumora " + quoted(entry)).second, 0);
}

TEST_F(DesktopFiles, ProjectFilesGetTheirTypeAndImagesKeepTheirs) {
    ASSERT_TRUE(fs::exists(share() / "mime" / "packages" / "lumora.xml"));
    auto [updated, code] = run("update-mime-database " + quoted(share() / "mime"));
    ASSERT_EQ(code, 0) << updated;

    lumora::test::TempDir files;
    struct Case {
        const char* name;
        std::string bytes;
        const char* type;
    };
    const Case cases[] = {
        {"a.kldx", "KLDX", "application/vnd.orvane.pictogo"},
        {"Mon projet été.kldx", "", "application/vnd.orvane.pictogo"},
        {"photo.kldx.jpg", std::string("\xFF\xD8\xFF\xE0", 4), "image/jpeg"},
        // Without its extension: known by its first chunks.
        {"a project", "PRVL" + std::string(20, '\0') + "THMB" + std::string(8, '\0'), "application/vnd.orvane.pictogo"},
    };
    // Outside a desktop session, with this prefix as the user's data folder.
    const std::string env = "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID"
                            " XDG_DATA_HOME=" + quoted(share()) + " XDG_DATA_DIRS=/usr/share ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = files.write(c.name, c.bytes);
        auto [type, rc] = run(env + "xdg-mime query filetype " + quoted(file));
        EXPECT_EQ(rc, 0) << type;
        EXPECT_EQ(type, c.type);
    }
}

}  // namespace
