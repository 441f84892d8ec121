// The verbs of orvel-store: which program runs each, their help texts and
// options. One table, so the overview, each verb's --help and the shell
// completion name the same things.
#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace OrvelCli {

// The verbs run by orvel-store-mail, in the order --help lists them.
QStringList mailVerbs();
bool isMailVerb(const QString &verb);
// Whether the verb acts on a selection of messages (ids, --folder, --flag).
bool verbTakesSelection(const QString &verb);
// The verb's usage line, what it does and its exit codes; empty for an
// unknown verb.
QString verbHelp(const QString &verb);
// The overview of the mail verbs and of the exit codes for orvel-store --help.
QString mailVerbsOverview();
void addVerbOptions(const QString &verb, QCommandLineParser *parser);
// The index of the command in the program's arguments (after options such
// as --store PATH that may come first), -1 when there is none.
int commandIndex(const QStringList &arguments);

} // namespace OrvelCli
