/*
 * Checks how a stored background name turns into a choice and what value the page is then handed,
 * for the built-in pictures and for the imported one. The custom steps share one file in the
 * test's data directory and depend on their order: absent, present but not a picture, small,
 * oversized, removed again.
 */
#include "Conversation/BridgeConversationBackground.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using B = BridgeConversationBackground;

class BridgeConversationBackgroundTest : public IsolatedTest {};

TEST_F(BridgeConversationBackgroundTest, ChoicesAndWhatThePageIsHanded) {
    EXPECT_EQ(resolvedConversationBackground("classroom"), B::classroom);
    // The match is exact: a capital letter is enough to lose it.
    for (const char* raw : {"Classroom", "", "wallpaper"})
        EXPECT_EQ(resolvedConversationBackground(raw), B::standard) << raw;
    EXPECT_FALSE(pageBackgroundValue(B::standard));

    // The built-in pictures are carried by the program and readable as images.
    for (B background : allBridgeConversationBackgrounds()) {
        if (background == B::standard || background == B::custom)
            continue;
        const auto value = pageBackgroundValue(background);
        ASSERT_TRUE(value) << toString(background).toStdString();
        EXPECT_TRUE(value->startsWith("qrc:/corvane/backgrounds/"));
        // Dropping the three letters of "qrc" leaves ":/corvane/...", the form of resource path
        // that QImage opens.
        EXPECT_FALSE(QImage(value->mid(3)).isNull()) << value->toStdString();
    }

    // The imported picture: only while its file exists, handed over inline.
    EXPECT_FALSE(isAvailable(B::custom));
    EXPECT_EQ(resolvedConversationBackground("custom"), B::standard);
    ASSERT_TRUE(QDir().mkpath(env.dataDirectory()));
    QFile file(env.dataDirectory() + "/app.conversationBackground.png");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PNGDATA");
    file.close();
    // The file's existence alone makes custom a valid choice; its content counts only when the
    // page value is made.
    EXPECT_EQ(resolvedConversationBackground("custom"), B::custom);
    EXPECT_FALSE(pageBackgroundValue(B::custom)) << "no picture, no wallpaper";

    // A picture of the stored size goes as it is; a larger one at the size an import stores.
    const auto handed = [] {
        const auto value = pageBackgroundValue(B::custom);
        // The prefix "data:image/png;base64," is 22 characters long, so what follows is the
        // encoded picture.
        return value ? QImage::fromData(QByteArray::fromBase64(value->mid(22).toLatin1()), "PNG") : QImage();
    };
    QImage small(300, 200, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    ASSERT_TRUE(small.save(file.fileName(), "PNG"));
    EXPECT_EQ(handed().size(), QSize(300, 200));
    QImage huge(6000, 1500, QImage::Format_RGB32);
    huge.fill(Qt::darkCyan);
    ASSERT_TRUE(huge.save(file.fileName(), "PNG"));
    // The 4:1 shape is kept: a height of 512 goes with a longer side of 2048.
    EXPECT_EQ(handed().size(), QSize(backgroundMaximumSide, 512));
    file.remove();
    EXPECT_EQ(resolvedConversationBackground("custom"), B::standard);
    EXPECT_FALSE(pageBackgroundValue(B::custom));
}

} // namespace
} // namespace corvane::test
