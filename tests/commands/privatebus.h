// Runs a test program on a session bus of its own: main() starts the program
// again under the tests' private-bus wrapper (tests/dbus/with-private-bus.sh),
// so a test never reaches the bus of the user who runs it, by CTest or by
// hand. PRIVATE_BUS_WRAPPER is set by the build.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace PrivateBus {

inline bool onPrivateBus()
{
    return qgetenv("ORVEL_TEST_PRIVATE_BUS") == "1" && !qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty();
}

// Replaces the process by itself under a new bus; returns only on failure.
inline int rerunOnPrivateBus(int argc, char **argv)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DBUS_STARTER_ADDRESS");
    setenv("ORVEL_TEST_PRIVATE_BUS", "1", 1);
    std::vector<char *> args{const_cast<char *>("sh"), const_cast<char *>(PRIVATE_BUS_WRAPPER)};
    for (int i = 0; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    execvp(args.front(), args.data());
    std::perror("Could not start the private session bus wrapper");
    return 1;
}

} // namespace PrivateBus

#define PRIVATE_BUS_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        if (!PrivateBus::onPrivateBus()) {                                                                             \
            return PrivateBus::rerunOnPrivateBus(argc, argv);                                                          \
        }                                                                                                              \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
