// Agent type descriptions: one small file per type, "<anything>.agent" in
// the folder "orvel/agents" of the XDG data directories, so a package or a
// test can add a type. The library's own types are built in as the same
// files and come last, so an installed file of the same identifier wins.
//
//     [Orvel Agent]
//     Identifier=orvel_maildir_resource      (letters, digits, '_'; required)
//     Name=Local Mail Folders                (required)
//     Comment=Keeps mail in folders on this computer.
//     Icon=folder-mail
//     Exec=orvel_maildir_resource            (plain name or absolute path; required)
//     MimeTypes=message/rfc822;inode/directory;
//     Capabilities=Resource;                 (Resource, Virtual, Unique, Autostart, ...)
//     TranslationDomain=liborvel-vellum5     (Name and Comment are translated in it)
//
// A file that breaks these rules is skipped with a warning; the others are
// still read.
#pragma once

#include "agenttype.h"

#include <QByteArray>
#include <QString>

namespace Orvel {

class AgentTypePrivate;

// An identifier that is a bus-name element as it stands: [A-Za-z_][A-Za-z0-9_]*,
// at most 100 characters. Agent types and instances are refused otherwise,
// so no escaping can ever make two of them share a service name.
bool isValidAgentIdentifier(const QString &identifier);

class AgentTypeFiles
{
public:
    // The types described now, one per identifier, in the order of the
    // directories and then of the file names. Files are parsed again only
    // when one was added, removed or changed.
    static AgentType::List types();

    // Fills type from the file's bytes. Returns false, with error saying
    // what is wrong, when they are no usable description.
    static bool parse(const QByteArray &bytes, AgentTypePrivate *type, QString *error);

    // Where the program of a type is looked for when Exec is a plain name:
    // the folders of $ORVEL_AGENT_PATH, the library's program folder, $PATH.
    // Empty when it is found nowhere.
    static QString findProgram(const QString &exec);
};

} // namespace Orvel
