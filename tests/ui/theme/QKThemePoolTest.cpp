#include "QKThemeWorld.h"

#include "aeris/artwork/MovieClip.h"
#include "neb/core/NullReference.h"

namespace ui::test {
namespace {

class QKThemePoolTest : public QKThemeWorld {
protected:
    QKThemePoolTest() : QKThemeWorld({"pushButton", "checkBox"}) {}
};

TEST_F(QKThemePoolTest, ReleasedClipsComeBackLastFirstAndOnlyUnderTheirId) {
    auto a = QKTheme::loadClip("pushButton");
    auto b = QKTheme::loadClip("pushButton");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_FALSE(QKTheme::hasClip("pushButton"));
    QKTheme::releaseClip(a, "pushButton");
    QKTheme::releaseClip(b, "pushButton");
    EXPECT_TRUE(QKTheme::hasClip("pushButton"));
    EXPECT_FALSE(QKTheme::hasClip("checkBox"));
    EXPECT_NE(QKTheme::loadClip("checkBox"), a);
    EXPECT_EQ(QKTheme::loadClip("pushButton"), b);
    EXPECT_EQ(QKTheme::loadClip("pushButton"), a);
    EXPECT_FALSE(QKTheme::hasClip("pushButton"));
    auto fresh = QKTheme::loadClip("pushButton");
    EXPECT_TRUE(fresh && fresh != a && fresh != b);
}

TEST_F(QKThemePoolTest, AnIdWithoutResourceFailsAndLeavesThePool) {
    EXPECT_THROW(QKTheme::loadClip("noSuchClip"), aeris::Error);
    EXPECT_FALSE(QKTheme::hasClip("noSuchClip"));
}

}  // namespace
}  // namespace ui::test
