#pragma once

// QTEST_MAIN for test programs that start threads of their own. On Windows, mingw's runtime can
// wait for good at exit() for a lock that a thread ended by the exit held: once the results are
// written, the process ends itself there, as the program does.
#include <QTest>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

inline int endTestProgram(int status)
{
#ifdef Q_OS_WIN
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), UINT(status));
#endif
    return status;
}

#define NEMLOR_TEST_MAIN_WITH(Application, TestObject)                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        int status = 0;                                                                            \
        {                                                                                          \
            Application app(argc, argv);                                                           \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                               \
            TestObject tc;                                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            status = QTest::qExec(&tc, argc, argv);                                                \
        }                                                                                          \
        return endTestProgram(status);                                                             \
    }
