#include <QCoreApplication>
#include <gmock/gmock.h>

// Every test executable gets an application object so that event loops, timers and processes work.
int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
