/*
 * Supplies the entry point of a test executable as one macro, which builds the application, then
 * the test object, and turns the test run's result into the exit code.
 */
#pragma once
// A QtTest main that sets the application up as the program does.
#include "app/AppSetup.h"

#include <QApplication>
#include <QTest>

// Use it once per executable, since it defines main. TestClass needs a default constructor; tc is
// made after app and destroyed before it, so its members can rely on the application throughout.
// qExec returns the number of failed tests, so 0 means success.
#define NUKA_TEST_MAIN(TestClass)                                                                                      \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        appsetup::beforeApplication();                                                                                 \
        appsetup::Application app(argc, argv);                                                                         \
        appsetup::prepare(app);                                                                                        \
        TestClass tc;                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
