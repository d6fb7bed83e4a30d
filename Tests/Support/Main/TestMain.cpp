#include "Support/Main/LeftWork.h"
#include "Support/Main/OwnTemporaryFolder.h"
#include "Support/Main/TestDeadline.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

// Every test executable gets an application object so that event loops, timers and processes work.
int main(int argc, char** argv) {
    const corvane::test::OwnTemporaryFolder temporary(argc > 0 ? argv[0] : nullptr);
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new corvane::test::TestDeadline);
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        status = RUN_ALL_TESTS();
        corvane::test::settleLeftWork();
    }
    return temporary.statusAfter(status);
}
