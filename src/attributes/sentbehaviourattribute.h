// What becomes of an outgoing message once it has been sent: deleted, moved
// to a given folder, or moved to the default sent-mail folder; and whether
// that happens silently.
#pragma once

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>
#include <OrvelVellumStorage/collection.h>

namespace Orvel {

class SentBehaviourAttributePrivate;

class ORVELVELLUM_EXPORT SentBehaviourAttribute : public Attribute
{
public:
    // A fixed underlying type, so that any stored number is a valid value.
    enum SentBehaviour : int {
        Delete = 0,
        MoveTo = 1,        // to moveToCollection()
        MoveToDefault = 2, // to the default sent-mail folder
    };

    explicit SentBehaviourAttribute(SentBehaviour behaviour = MoveToDefault,
                                    const Collection &moveToCollection = Collection(-1), bool sendSilently = false);
    ~SentBehaviourAttribute() override;

    QByteArray type() const override;
    SentBehaviourAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    SentBehaviour sentBehaviour() const;
    void setSentBehaviour(SentBehaviour behaviour);
    // Matters only for MoveTo; only its id is persisted.
    Collection moveToCollection() const;
    void setMoveToCollection(const Collection &collection);
    bool sendSilently() const;
    void setSendSilently(bool silent);

private:
    SentBehaviourAttribute(const SentBehaviourAttribute &) = delete;
    SentBehaviourAttribute &operator=(const SentBehaviourAttribute &) = delete;

    std::unique_ptr<SentBehaviourAttributePrivate> d;
};

} // namespace Orvel
