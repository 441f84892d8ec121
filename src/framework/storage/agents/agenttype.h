// AgentType: what kind of agent or resource can be instantiated — its
// identifier, the mime types it handles and its capabilities, as described
// by an installed description file (see AgentManager::types()). A plain value.
#pragma once

#include "orvelstorage_export.h"

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Orvel {

class AgentTypePrivate;

class ORVELSTORAGE_EXPORT AgentType
{
public:
    using List = QVector<AgentType>;

    AgentType();
    AgentType(const AgentType &other);
    AgentType &operator=(const AgentType &other);
    ~AgentType();

    // Valid when it names one of the known types.
    bool isValid() const;
    QString identifier() const;
    // Translated display name and description.
    QString name() const;
    QString description() const;
    QString iconName() const;
    QStringList mimeTypes() const;
    // "Resource" for types whose instances own collections, "Unique" for
    // types with one instance whose identifier is the type's identifier,
    // "Virtual" for resources without data of their own, "Autostart" for
    // agents started with the first client of the store.
    QStringList capabilities() const;

    bool operator==(const AgentType &other) const;
    bool operator!=(const AgentType &other) const;

private:
    friend class AgentManager;
    friend class AgentManagerPrivate;
    explicit AgentType(AgentTypePrivate *dd);
    QSharedDataPointer<AgentTypePrivate> d;
};

} // namespace Orvel

Q_DECLARE_METATYPE(Orvel::AgentType)
