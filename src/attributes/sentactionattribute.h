// Actions that the mail dispatcher is to carry out once a message has been
// sent, each a type number with a value. The library only stores them; it
// gives the numbers no meaning.
#pragma once

#include <QExplicitlySharedDataPointer>
#include <QVariant>
#include <QVector>

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>

namespace Orvel {

class SentActionAttributePrivate;

class ORVELVELLUM_EXPORT SentActionAttribute : public Attribute
{
public:
    // One action: an immutable value whose copies share one data object.
    class ORVELVELLUM_EXPORT Action
    {
    public:
        // Stored and compared by number only. A fixed underlying type, so
        // that any stored number is a valid value.
        enum Type : int {
            Invalid = 0,
            // Carried out by the mail dispatcher; the value is the id of the
            // message replied to or forwarded, which gets the matching flag.
            MarkAsReplied = 1,
            MarkAsForwarded = 2,
        };
        using List = QVector<Action>;

        Action();
        Action(Type type, const QVariant &value);
        Action(const Action &other);
        Action &operator=(const Action &other);
        ~Action();

        Type type() const;
        QVariant value() const;

        bool operator==(const Action &other) const;

    private:
        class Private;
        QExplicitlySharedDataPointer<Private> d;
    };

    SentActionAttribute();
    ~SentActionAttribute() override;

    QByteArray type() const override;
    SentActionAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    void addAction(Action::Type type, const QVariant &value);
    // In the order they were added.
    Action::List actions() const;

private:
    SentActionAttribute(const SentActionAttribute &) = delete;
    SentActionAttribute &operator=(const SentActionAttribute &) = delete;

    std::unique_ptr<SentActionAttributePrivate> d;
};

} // namespace Orvel
