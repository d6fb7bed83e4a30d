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
    EXPECT_EQ(resolvedConversationBackground("custom"), B::custom);
    EXPECT_EQ(pageBackgroundValue(B::custom), "data:image/png;base64,UE5HREFUQQ==");
    file.remove();
    EXPECT_EQ(resolvedConversationBackground("custom"), B::standard);
    EXPECT_FALSE(pageBackgroundValue(B::custom));
}

} // namespace
} // namespace corvane::test
