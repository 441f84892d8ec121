// SpecialMailCollections: the process-wide registry of special mail folders
// (local folders root, inbox, outbox, sent mail, trash, drafts, templates).
// Maps each kind to the type name stored in the folder's marker and forwards
// to the framework registry; renames default folders to translated names.
#pragma once

#include <QObject>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/agentinstance.h>
#include <OrvelVellumStorage/collection.h>
#include <OrvelVellumStorage/specialcollections.h>

class VJob;

namespace Orvel {

class SpecialMailCollectionsPrivate;

class ORVELVELLUM_EXPORT SpecialMailCollections : public SpecialCollections
{
    Q_OBJECT
public:
    enum Type {
        Invalid = -1,
        LocalRoot = 0,
        Inbox,
        Outbox,
        SentMail,
        Trash,
        Drafts,
        Templates,
    };
    Q_ENUM(Type)

    // The one registry of the process, created on the first call.
    static SpecialMailCollections *self();

    ~SpecialMailCollections() override;

    bool hasCollection(Type type, const AgentInstance &instance) const;
    Collection collection(Type type, const AgentInstance &instance) const;
    bool registerCollection(Type type, const Collection &collection);
    // Refuses (returns false) for the default trash folder, which stays
    // registered.
    bool unregisterCollection(const Collection &collection);
    bool hasDefaultCollection(Type type) const;
    Collection defaultCollection(Type type) const;

    // Gives the default folder of this kind its translated display name when
    // it carries a display attribute with another name. Returns at once; the
    // change is stored in the background and only logged when it fails.
    void verifyI18nDefaultCollection(Type type);

    // The kind a folder is marked as; Invalid without a marker or with a type
    // name that is not one of ours (compared exactly, case-sensitively).
    static Type specialCollectionType(const Collection &collection);

private:
    explicit SpecialMailCollections(SpecialMailCollectionsPrivate *dd);
    friend class SpecialMailCollectionsPrivate;

private Q_SLOTS:
    void slotCollectionModified(VJob *job);

private:
    SpecialMailCollectionsPrivate *const d; // not owned: the holder owns us
};

} // namespace Orvel
