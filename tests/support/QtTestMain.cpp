// main() of the tests that need a QApplication (linked by orv_add_gtest's
// GUI option). They run offscreen unless a platform was chosen; the test
// discovery at build time runs without ctest's environment, so it is set here.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
