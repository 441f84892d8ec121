// Help texts and options of the mail verbs of orvel-store.
#include "verbhelp.h"

#include <OrvelVellumDesktop/vi18n.h>

#include <QCommandLineParser>

namespace OrvelCli {

namespace {

// Builds the help texts and parser options of the mail verbs, and finds where the command stands
// in the argument list. Everything is keyed by the verb's exact string, and no state is kept
// between calls: lists and texts are built afresh each time. The verb names are repeated in the
// list, the per-verb help, the summary table and the option setup, so a new verb has to be entered
// in each place that concerns it. The two private helpers hold wording shared by several texts, so
// that it is the same wherever it appears.
QString selectionHelp()
{
    return i18n("Messages are chosen by ids (12 3-40 7,9), by whole folders (--folder ID, repeatable) and by flags "
                "(--flag \\SEEN, --not-flag \\FLAGGED, repeatable); flags alone look at every mail folder. "
                "The whole selection is changed in one transaction: all of it, or on an error nothing.");
}

// Ends both the help of a single verb and the summary of them all. It has no newline before or
// after it, so the callers put the blank line in front.
QString exitCodesHelp()
{
    return i18n("Exit status: 0 done, 1 failed (the reason is on stderr; what was stored before is kept), "
                "2 wrong command line (nothing changed), 3 part of the work could not be done.");
}

} // namespace

// Each name here has a matching branch in verbHelp(); a name added without one would count as a
// mail verb but get empty help.
QStringList mailVerbs()
{
    return {QStringLiteral("mail-folders"),    QStringLiteral("mark-read"),         QStringLiteral("mark-unread"),
            QStringLiteral("mark-important"),  QStringLiteral("mark-unimportant"),  QStringLiteral("trash"),
            QStringLiteral("empty-trash"),     QStringLiteral("remove-duplicates"), QStringLiteral("queue"),
            QStringLiteral("dispatch"),        QStringLiteral("transports"),        QStringLiteral("add-transport"),
            QStringLiteral("remove-transport")};
}

// Exact, case-sensitive match: "trash" is found, "Trash" and "" are not.
bool isMailVerb(const QString &verb)
{
    return mailVerbs().contains(verb);
}

// Goes by the form of the name and does not check that the verb exists: "mark-foo" gives true as
// well, so isMailVerb() has to answer that question. A new verb starting with "mark-" gets the
// selection options without further work. "trash" is compared whole, which keeps "empty-trash"
// out.
bool verbTakesSelection(const QString &verb)
{
    return verb.startsWith(QLatin1String("mark-")) || verb == QLatin1String("trash");
}

// Picks the text by comparing the verb with each known name, then appends the shared exit codes in
// one place at the end.
QString verbHelp(const QString &verb)
{
    QString text;
    if (verb == QLatin1String("mail-folders")) {
        text = i18n("orvel-store mail-folders\n\nLists the default mail folders (id, kind, name), creating the local "
                    "mail folders on the first run.");
    } else if (verb == QLatin1String("mark-read") || verb == QLatin1String("mark-unread")
               || verb == QLatin1String("mark-important") || verb == QLatin1String("mark-unimportant")) {
        // One text serves the four mark verbs. The arguments fill the placeholders in order: the
        // verb goes into %1, so the usage line shows the one asked about, and the selection help
        // into %2.
        text = i18n("orvel-store %1 [ID...] [--folder ID] [--flag FLAG] [--not-flag FLAG]\n\nMarks messages read, "
                    "unread, important or not important; only messages whose state changes are written.\n\n%2",
                    verb, selectionHelp());
    } else if (verb == QLatin1String("trash")) {
        text = i18n("orvel-store trash [ID...] [--folder ID] [--flag FLAG] [--not-flag FLAG]\n\nMoves messages to the "
                    "trash folder; messages in the trash already are deleted.\n\n%1",
                    selectionHelp());
    } else if (verb == QLatin1String("empty-trash")) {
        // Status 130 is spelled out here because the shared exit code list only covers 0 to 3.
        text = i18n(
            "orvel-store empty-trash [--folder ID]\n\nDeletes every message of the trash folder (the default "
            "one, or the one named). Folders stay; any other folder is refused. Ctrl-C stops it: what was deleted by "
            "then stays deleted, the rest stays in the trash, and the exit status is 130.");
    } else if (verb == QLatin1String("remove-duplicates")) {
        text =
            i18n("orvel-store remove-duplicates [--folder ID...]\n\nDeletes the extra copies of messages stored more "
                 "than once in a folder (byte for byte equal), in the folders named or in every mail folder.");
    } else if (verb == QLatin1String("queue")) {
        text = i18n("orvel-store queue FILE... [--transport ID] [--later | --at TIME]\n\nPuts messages (RFC 822 files "
                    "with From and To, Cc or Bcc) into the outbox; the envelope is taken from those headers. "
                    "--later keeps them until \"dispatch\"; --at sends not before the time (2030-01-31T18:00). All "
                    "files are queued in one transaction: every one of them or, when one cannot be, none.");
    } else if (verb == QLatin1String("dispatch")) {
        text = i18n("orvel-store dispatch [--retry] [--timeout SECONDS]\n\nStarts the mail dispatcher (it needs a "
                    "session bus), sends everything queued in the outbox and waits until it is sent. --retry also "
                    "sends again the messages that failed before. A message that fails stays in the outbox with the "
                    "server's answer; the exit status is then 3.");
    } else if (verb == QLatin1String("transports")) {
        text = i18n("orvel-store transports\n\nLists the mail transports: id, name, host:port, encryption, user, "
                    "whether it is the default.");
    } else if (verb == QLatin1String("add-transport")) {
        text = i18n("orvel-store add-transport NAME --host HOST [--port N] [--encryption none|starttls|tls] [--user "
                    "NAME [--ask-password]] [--default]\n\nAdds an SMTP server and prints its id. With --user the "
                    "password is asked for on the terminal (or read as one line from stdin when that is no terminal) "
                    "and kept in the keyring, never in a file; --ask-password keeps none (the dispatcher cannot send "
                    "by such a transport).");
    } else if (verb == QLatin1String("remove-transport")) {
        text = i18n("orvel-store remove-transport ID\n\nRemoves a mail transport and its password from the keyring.");
    } else {
        // Returns before the exit codes are appended; otherwise an unknown verb would give a
        // non-empty text and callers could not tell it by isEmpty().
        return QString();
    }
    return text + QLatin1String("\n\n") + exitCodesHelp();
}

QString mailVerbsOverview()
{
    // The columns are aligned with spaces by hand. The mark-important line is wider than the first
    // column, so its description starts on a line of its own. The closing blank line separates the
    // table from the exit codes.
    return i18n("Mail commands (\"orvel-store COMMAND --help\" tells more):\n"
                "  mail-folders                         list the default mail folders, creating them on the first run\n"
                "  mark-read, mark-unread SELECTION     mark messages read or unread\n"
                "  mark-important, mark-unimportant SELECTION\n"
                "                                       mark messages important or not\n"
                "  trash SELECTION                      move messages to the trash\n"
                "  empty-trash                          delete every message of the trash\n"
                "  remove-duplicates                    delete extra copies of equal messages (--folder ID)\n"
                "  queue FILE...                        put messages into the outbox (--transport, --later, --at)\n"
                "  dispatch                             send what is queued and wait for it (--retry)\n"
                "  transports                           list the mail transports\n"
                "  add-transport NAME                   add an SMTP server (--host, --port, --encryption, --user)\n"
                "  remove-transport ID                  remove a mail transport\n"
                "A SELECTION is message ids (12 3-40), --folder ID or --flag / --not-flag FLAG, combined.\n\n")
        + exitCodesHelp();
}

// Adds only the options that belong to the verb, so the parser reports others as unknown. It has
// to run before the parser processes the arguments. A verb without options, such as "transports",
// or an unknown one leaves the parser untouched; for the others it must not be null.
void addVerbOptions(const QString &verb, QCommandLineParser *parser)
{
    // "--folder" is shared by more verbs than the flag filters, so it has its own condition.
    // Adding it again in a later block would fail, as QCommandLineParser refuses a name it already
    // has.
    if (verbTakesSelection(verb) || verb == QLatin1String("empty-trash")
        || verb == QLatin1String("remove-duplicates")) {
        parser->addOption({QStringLiteral("folder"), i18n("A folder to act on."), i18n("id")});
    }
    if (verbTakesSelection(verb)) {
        parser->addOption({QStringLiteral("flag"), i18n("Only messages with this flag."), i18n("flag")});
        parser->addOption({QStringLiteral("not-flag"), i18n("Only messages without this flag."), i18n("flag")});
    }
    if (verb == QLatin1String("queue")) {
        parser->addOption(
            {QStringLiteral("transport"), i18n("The transport to send by (default: the default one)."), i18n("id")});
        // With no value name, this is a plain switch; "--at" below has one and so expects a value.
        // The parser does not enforce that the two exclude each other, as the usage line says, so
        // that is left to the code reading them.
        parser->addOption({QStringLiteral("later"), i18n("Keep the messages until \"dispatch\".")});
        parser->addOption({QStringLiteral("at"), i18n("Send not before this time."), i18n("time")});
    }
    if (verb == QLatin1String("dispatch")) {
        parser->addOption({QStringLiteral("retry"), i18n("Send the messages that failed before again.")});
        // The 120 stands only in the description. No default is given to the parser, so
        // value("timeout") is empty when the option is absent, and the reader of the option has to
        // apply the number. The same goes for the default of "--port".
        parser->addOption(
            {QStringLiteral("timeout"), i18n("Give up waiting after this many seconds (120)."), i18n("seconds")});
    }
    if (verb == QLatin1String("add-transport")) {
        parser->addOption({QStringLiteral("host"), i18n("The SMTP server."), i18n("host")});
        parser->addOption({QStringLiteral("port"), i18n("Its port (default: that of the encryption)."), i18n("port")});
        parser->addOption({QStringLiteral("encryption"), i18n("none, starttls or tls."), i18n("kind")});
        parser->addOption({QStringLiteral("user"), i18n("Log in as this user."), i18n("name")});
        parser->addOption({QStringLiteral("ask-password"), i18n("Keep no password; ask each time.")});
        parser->addOption({QStringLiteral("default"), i18n("Make it the default transport.")});
    }
}

// Works on the raw list, before any parser knows the verb, and returns the position of the first
// argument that is neither an option nor the value of "--store". For {"orvel-store", "--store",
// "/tmp/s", "trash", "12"} it skips 1 and 2 and returns 3.
int commandIndex(const QStringList &arguments)
{
    // Starts at 1 because index 0 is the program's name.
    for (int i = 1; i < arguments.size(); ++i) {
        // The separate value has to be skipped too, or the path would be taken for the command.
        // "--store=/tmp/s" is a single argument starting with a dash and is passed over by the
        // test below. Any further option that takes a separate value before the command needs the
        // same treatment here.
        if (arguments.at(i) == QLatin1String("--store")) {
            ++i;
        } else if (!arguments.at(i).startsWith(QLatin1Char('-'))) {
            return i;
        }
    }
    // Reached with no arguments, with options alone, and when "--store" comes last: the extra step
    // then moves past the end and the loop stops without reading there.
    return -1;
}

} // namespace OrvelCli
