/*
 * Checks the clip pool behind QKTheme's static loadClip, releaseClip and hasClip. A released clip
 * is handed out again under the id it was released with, the last one first, and a new one is made
 * once nothing is pooled for that id. The pool outlives a single test, so the fixture's base
 * empties it before and after each one, and a test may assume that it starts with no clips.
 */
#include "QKThemeWorld.h"

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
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
    // b was released after a, so it is taken first. The "checkBox" clip taken in between leaves
    // this stack as it was.
    EXPECT_EQ(QKTheme::loadClip("pushButton"), b);
    EXPECT_EQ(QKTheme::loadClip("pushButton"), a);
    EXPECT_FALSE(QKTheme::hasClip("pushButton"));
    auto fresh = QKTheme::loadClip("pushButton");
    EXPECT_TRUE(fresh && fresh != a && fresh != b);
}

TEST_F(QKThemePoolTest, AClipReleasedTwiceIsPooledOnce) {
    auto a = QKTheme::loadClip("pushButton");
    QKTheme::releaseClip(a, "pushButton");
    QKTheme::releaseClip(a, "pushButton");
    // The clip already waits under "pushButton", so a release under a second id must not pool it
    // there as well, or two owners would share it.
    QKTheme::releaseClip(a, "checkBox");
    EXPECT_FALSE(QKTheme::hasClip("checkBox"));
    EXPECT_EQ(QKTheme::loadClip("pushButton"), a);
    EXPECT_FALSE(QKTheme::hasClip("pushButton")) << "the clip went to one owner only";
    // Taken again, it may be released again.
    QKTheme::releaseClip(a, "pushButton");
    EXPECT_EQ(QKTheme::loadClip("pushButton"), a);
}

// The last owner's picture stays with it: every "image" holder of the clip and of its
// faces comes back empty, the rest of the clip as it was left.
TEST_F(QKThemePoolTest, APooledClipComesBackWithoutThePreviousOwnersImage) {
    auto clip = std::make_shared<aeris::MovieClip>();
    auto face = std::make_shared<aeris::Sprite>();
    face->setName("hilite");
    auto holder = std::make_shared<aeris::Sprite>();
    holder->setName("image");
    auto picture = std::make_shared<aeris::Shape>();
    holder->addChild(picture);
    face->addChild(holder);
    clip->addChild(face);
    auto ownHolder = std::make_shared<aeris::Sprite>();
    ownHolder->setName("image");
    ownHolder->addChild(std::make_shared<aeris::Shape>());
    clip->addChild(ownHolder);
    // A state that has nothing to do with the image, to show that only the holders are emptied.
    face->setVisible(false);

    QKTheme::releaseClip(clip, "pushButton");
    auto again = QKTheme::loadClip("pushButton");
    ASSERT_EQ(again, clip);
    EXPECT_EQ(holder->numChildren(), 0);
    EXPECT_EQ(ownHolder->numChildren(), 0);
    // The picture is detached from the holder, not just hidden, so it no longer hangs on the
    // pooled clip.
    EXPECT_FALSE(picture->parent());
    EXPECT_EQ(face->parent().get(), clip.get());
    EXPECT_FALSE(face->visible()) << "the rest comes back as it was released";
}

TEST_F(QKThemePoolTest, AnIdWithoutResourceFailsAndLeavesThePool) {
    EXPECT_THROW(QKTheme::loadClip("noSuchClip"), aeris::Error);
    EXPECT_FALSE(QKTheme::hasClip("noSuchClip"));
}

}  // namespace
}  // namespace ui::test
