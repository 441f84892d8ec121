// The demo client: shows the library at work. For now it prints one message
// status in every form and a translated text. Reads nothing but the catalogs.
#include "messagestatus.h"
#include "vi18n.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <clocale>
#include <cstring>

namespace
{
// The desktop seam reads ORVEL_LOCALEDIR before its installed catalogs.
// Started from the build tree, point it at the catalogs compiled there;
// an installed demo, or a caller who set the variable, is left alone.
void useBuildTreeCatalogs()
{
#ifdef ORVEL_DEMO_BUILD_LOCALEDIR
    const QString buildCatalogs = QString::fromUtf8(ORVEL_DEMO_BUILD_LOCALEDIR);
    if (qEnvironmentVariableIsEmpty("ORVEL_LOCALEDIR") && QDir(buildCatalogs).exists()) {
        qputenv("ORVEL_LOCALEDIR", QFile::encodeName(buildCatalogs));
    }
#endif
}

// gettext ignores LANGUAGE while messages are in the "C" locale, which is
// what a shell without LANG gives. C.UTF-8 behaves the same otherwise but
// lets LANGUAGE choose the catalog. Numbers and dates stay as they were.
void honourLanguageWithoutLocale()
{
    const char *messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages && (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0)) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    }
}

QString flagList(const QSet<QByteArray> &flags)
{
    QStringList names;
    for (const QByteArray &flag : flags) {
        names << QString::fromLatin1(flag);
    }
    // A set has no order of its own; sort for a stable line.
    std::sort(names.begin(), names.end());
    return names.join(QLatin1Char(' '));
}
} // namespace

int main(int argc, char **argv)
{
    // QCoreApplication takes the locale from the environment; adjust after it.
    QCoreApplication app(argc, argv);
    honourLanguageWithoutLocale();
    useBuildTreeCatalogs();

    Orvel::MessageStatus status = Orvel::MessageStatus::statusRead();
    status.setReplied(true);
    status.setImportant(true);
    status.setHasAttachment(true);

    QString debugForm;
    QDebug(&debugForm).nospace() << status;

    QTextStream out(stdout);
    out << "orvel-vellum demo\n"
        << i18n("A read, answered and important message with an attachment:") << '\n'
        << "  letters: " << status.statusStr() << '\n'
        << "  flags:   " << flagList(status.statusFlags()) << '\n'
        << "  integer: " << status.toQInt32() << QStringLiteral(" (0x%1)").arg(status.toQInt32(), 0, 16) << '\n'
        << "  debug:   " << debugForm << '\n';
    return 0;
}
