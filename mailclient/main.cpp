// orvel-mail: the mail client on the store of the current instance
// (ORVEL_INSTANCE, else "default"). Exit status: 0 when the window was
// closed, 2 on a bad command line.
#include "mainwindow.h"

#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/store.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <clocale>
#include <cstring>

namespace {

// Started from the build tree, read the catalogs compiled there; an
// installed program, or a caller who set ORVEL_LOCALEDIR, is left alone.
void useBuildTreeCatalogs()
{
#ifdef ORVEL_DEMO_BUILD_LOCALEDIR
    const QString buildCatalogs = QString::fromUtf8(ORVEL_DEMO_BUILD_LOCALEDIR);
    if (qEnvironmentVariableIsEmpty("ORVEL_LOCALEDIR") && QDir(buildCatalogs).exists()
        && QCoreApplication::applicationDirPath().startsWith(
            QDir(buildCatalogs + QLatin1String("/..")).canonicalPath())) {
        qputenv("ORVEL_LOCALEDIR", QFile::encodeName(buildCatalogs));
    }
#endif
}

// gettext ignores LANGUAGE while messages are in the "C" locale.
void honourLanguageWithoutLocale()
{
    const char *messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages && (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvel-mail"));
    QApplication::setApplicationVersion(QStringLiteral(ORVEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.velt.orvel-mail"));
    honourLanguageWithoutLocale();
    useBuildTreeCatalogs();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        i18n("A mail client on the store of the current instance (ORVEL_INSTANCE, else \"default\"): folders, "
             "messages, writing and sending mail, importing mbox files and maildirs."));
    parser.addHelpOption();
    parser.addVersionOption();
    if (!parser.parse(QCoreApplication::arguments())) {
        QTextStream(stderr) << "orvel-mail: " << parser.errorText() << '\n';
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "orvel-mail: "
                            << i18n("Unexpected argument \"%1\".", parser.positionalArguments().first()) << '\n';
        return 2;
    }

    int code;
    {
        OrvelMail::MainWindow window;
        window.show();
        code = app.exec();
    }
    Orvel::Store::close();
    return code;
}
