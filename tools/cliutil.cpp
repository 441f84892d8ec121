// Output helpers of orvel-store and its mail verbs.
#include "cliutil.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <unistd.h>

namespace OrvelCli {

QTextStream &out()
{
    // Built on the first call and shared by every caller, so output keeps its order within one
    // buffer.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString &message)
{
    // Results still buffered go out before the error text, so the two appear in order on a
    // terminal.
    out().flush();
    err() << "orvel-store: " << message << '\n';
    err().flush();
    return Failed;
}

int usage(const QString &message)
{
    out().flush();
    err() << "orvel-store: " << message << '\n' << i18n("Run \"orvel-store --help\" for the commands.") << '\n';
    err().flush();
    return BadUsage;
}

ProgressLine::ProgressLine()
    : m_enabled(isatty(STDERR_FILENO) == 1)
{
}

ProgressLine::~ProgressLine()
{
    end();
}

void ProgressLine::show(const QString &text, qint64 done, qint64 total)
{
    if (!m_enabled) {
        return;
    }
    err() << '\r' << text;
    // The bar needs a known total. With done 50 of 200, 30 * 50 / 200 gives 7 cells and 23 dots;
    // qMin keeps a done beyond total from making the dot count negative.
    if (total > 0 && done >= 0) {
        // A bar of 30 cells and the count: wide enough to move, short
        // enough for any terminal.
        const int cells = int(30 * qMin(done, total) / total);
        err() << " [" << QString(cells, QLatin1Char('#')) << QString(30 - cells, QLatin1Char('.')) << "] " << done
              << '/' << total;
    } else if (done >= 0) {
        err() << ' ' << done;
    }
    // Erases what a longer earlier text left to the right.
    err() << "\x1b[K";
    err().flush();
    m_shown = true;
}

void ProgressLine::end()
{
    // A second end(), such as the destructor's, prints nothing.
    if (m_shown) {
        err() << '\n';
        err().flush();
        m_shown = false;
    }
}

} // namespace OrvelCli
