// The command tests that reach the session bus run on a bus of their own,
// started around them by tests/dbus/with-private-bus.sh (CTest runs them
// so). main() refuses to run on any other bus, so a test started by hand
// never reaches the bus of the user who runs it.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QTest>

#include <cstdio>

namespace PrivateBus {

// The wrapper names the bus it started; anything else is someone's bus.
inline bool onPrivateBus()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    return !address.isEmpty() && address == qgetenv("ORVEL_TEST_BUS_ADDRESS");
}

} // namespace PrivateBus

#define PRIVATE_BUS_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        if (!PrivateBus::onPrivateBus()) {                                                                             \
            std::fprintf(stderr, "Run this test under tests/dbus/with-private-bus.sh (as CTest does).\n");             \
            return 1;                                                                                                  \
        }                                                                                                              \
        QApplication app(argc, argv);                                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
