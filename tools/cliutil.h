// What the two programs behind orvel-store share: the exit codes scripts
// rely on, the output streams, error lines and a progress line on stderr
// that is shown only when stderr is a terminal.
#pragma once

#include <QString>
#include <QTextStream>

namespace OrvelCli {

// Documented in the --help of orvel-store; never renumbered.
enum ExitCode {
    Done = 0,
    Failed = 1,        // the operation failed; what was stored before the error is kept
    BadUsage = 2,      // the command line was wrong; nothing was changed
    Damaged = 3,       // the store is damaged, or not everything could be saved or sent
    Interrupted = 130, // stopped by Ctrl-C; what was done by then stays done (as shells count SIGINT)
};

QTextStream &out();
QTextStream &err();

// "orvel-store: message" on stderr; returns Failed.
int fail(const QString &message);
// The message and a pointer to --help; returns BadUsage.
int usage(const QString &message);

// One line on stderr rewritten in place, ended before anything else is
// printed; silent when stderr is no terminal, so scripts see only results.
class ProgressLine
{
public:
    ProgressLine();
    ~ProgressLine();

    // done of total (total 0: unknown) after the text.
    void show(const QString &text, qint64 done = -1, qint64 total = 0);
    void end();

private:
    bool m_enabled;
    bool m_shown = false;
};

} // namespace OrvelCli
