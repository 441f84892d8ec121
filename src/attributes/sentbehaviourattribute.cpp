// The sent-behaviour attribute; its persisted form is "delete", "moveTo"
// followed by a collection id, or "moveToDefault", optionally followed by
// ",silent".
#include "sentbehaviourattribute.h"

#include <QByteArrayList>

#include "decimalform_p.h"

namespace Orvel {

namespace {
const char deleteForm[] = "delete";
const char moveToForm[] = "moveTo";
const char moveToDefaultForm[] = "moveToDefault";
const char silentSuffix[] = "silent";
constexpr int moveToLength = sizeof(moveToForm) - 1;
} // namespace

class SentBehaviourAttributePrivate
{
public:
    SentBehaviourAttribute::SentBehaviour behaviour = SentBehaviourAttribute::MoveToDefault;
    Collection moveToCollection = Collection(-1);
    bool sendSilently = false;
};

SentBehaviourAttribute::SentBehaviourAttribute(SentBehaviour behaviour, const Collection &moveToCollection,
                                               bool sendSilently)
    : d(new SentBehaviourAttributePrivate)
{
    d->behaviour = behaviour;
    d->moveToCollection = moveToCollection;
    d->sendSilently = sendSilently;
}

SentBehaviourAttribute::~SentBehaviourAttribute() = default;

QByteArray SentBehaviourAttribute::type() const
{
    static const QByteArray name("SentBehaviourAttribute");
    return name;
}

SentBehaviourAttribute *SentBehaviourAttribute::clone() const
{
    return new SentBehaviourAttribute(d->behaviour, d->moveToCollection, d->sendSilently);
}

QByteArray SentBehaviourAttribute::serialized() const
{
    QByteArray form;
    switch (d->behaviour) {
    case Delete:
        form = deleteForm;
        break;
    case MoveTo:
        form = moveToForm + QByteArray::number(d->moveToCollection.id());
        break;
    case MoveToDefault:
        form = moveToDefaultForm;
        break;
    default:
        // An unknown behaviour has no form, not even with the flag.
        return QByteArray();
    }
    if (d->sendSilently) {
        form += ',';
        form += silentSuffix;
    }
    return form;
}

void SentBehaviourAttribute::deserialize(const QByteArray &data)
{
    const QByteArrayList parts = data.split(',');
    const QByteArray &first = parts.constFirst();
    d->moveToCollection = Collection(-1);
    // "moveToDefault" is tested before the "moveTo" prefix it begins with.
    if (first == deleteForm) {
        d->behaviour = Delete;
    } else if (first == moveToDefaultForm) {
        d->behaviour = MoveToDefault;
    } else if (first.startsWith(moveToForm)) {
        d->behaviour = MoveTo;
        // Bytes that are not a number give id 0.
        d->moveToCollection = Collection(decimalOrZero<Collection::Id>(first.mid(moveToLength)));
    }
    // The flag is only ever set here: a form without it keeps the current one.
    if (parts.size() == 2 && parts.at(1) == silentSuffix) {
        d->sendSilently = true;
    }
}

SentBehaviourAttribute::SentBehaviour SentBehaviourAttribute::sentBehaviour() const
{
    return d->behaviour;
}

void SentBehaviourAttribute::setSentBehaviour(SentBehaviour behaviour)
{
    d->behaviour = behaviour;
}

Collection SentBehaviourAttribute::moveToCollection() const
{
    return d->moveToCollection;
}

void SentBehaviourAttribute::setMoveToCollection(const Collection &collection)
{
    d->moveToCollection = collection;
}

bool SentBehaviourAttribute::sendSilently() const
{
    return d->sendSilently;
}

void SentBehaviourAttribute::setSendSilently(bool silent)
{
    d->sendSilently = silent;
}

} // namespace Orvel
