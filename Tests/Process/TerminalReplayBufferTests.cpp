#include "Process/TerminalReplayBuffer.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(TerminalReplayBufferTest, KeepsExactlyTheNewestScalarsAcrossChunks) {
    TerminalReplayBuffer buffer(10);
    buffer.append(QStringLiteral("0123"));
    buffer.append(QStringLiteral("4567"));
    EXPECT_EQ(buffer.text(), QStringLiteral("01234567"));
    buffer.append(QStringLiteral("89abcd"));
    EXPECT_EQ(buffer.text(), QStringLiteral("456789abcd"));
    EXPECT_EQ(buffer.scalarCount(), 10);
    // A chunk larger than the whole limit leaves only its own end.
    buffer.append(QStringLiteral("ABCDEFGHIJKLMNOP"));
    EXPECT_EQ(buffer.text(), QStringLiteral("GHIJKLMNOP"));
    buffer.clear();
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_EQ(buffer.text(), QString());
}

TEST(TerminalReplayBufferTest, CountsAndCutsScalarsNotCodeUnits) {
    const QString face = QString::fromUtf16(u"\U0001F600"); // two UTF-16 units, one scalar
    TerminalReplayBuffer buffer(4);
    buffer.append(face + face + QStringLiteral("ab"));
    EXPECT_EQ(buffer.scalarCount(), 4);
    EXPECT_EQ(buffer.text(), face + face + QStringLiteral("ab"));
    buffer.append(QStringLiteral("c"));
    // One scalar too many: the whole first face goes, never half of it.
    EXPECT_EQ(buffer.text(), face + QStringLiteral("abc"));
    EXPECT_EQ(TerminalReplayBuffer::countScalars(QStringLiteral("x") + face + QString::fromUtf16(u"\uD55C")),
              3);
}
