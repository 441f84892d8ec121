// The demo client: shows the library at work on the embedded default store.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "orvel-vellum demo\n";
    return 0;
}
