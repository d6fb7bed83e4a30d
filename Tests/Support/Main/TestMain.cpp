#include "Support/Main/LeftWork.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

// Every test executable gets an application object so that event loops, timers and processes work.
int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    corvane::test::settleLeftWork();
    return status;
}
