// The attribute factory: prototypes by type name under one mutex, and the
// generic attribute used for type names nobody registered.
#include "attributefactory.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

#include "attribute.h"

namespace Orvel {

namespace {

// Keeps an unregistered type name and its bytes exactly, so that reading and
// writing back an item or collection loses nothing.
class GenericAttribute : public Attribute
{
public:
    explicit GenericAttribute(const QByteArray &type)
        : m_type(type)
    {
    }

    QByteArray type() const override { return m_type; }

    Attribute *clone() const override
    {
        auto *copy = new GenericAttribute(m_type);
        copy->m_data = m_data;
        return copy;
    }

    QByteArray serialized() const override { return m_data; }

    void deserialize(const QByteArray &data) override { m_data = data; }

private:
    QByteArray m_type;
    QByteArray m_data;
};

} // namespace

class AttributeFactoryPrivate
{
public:
    struct Entry {
        QByteArray type;
        std::unique_ptr<Attribute> prototype;
    };

    mutable QMutex mutex;
    // In order of first registration; few entries, so a scan is enough.
    std::vector<Entry> prototypes;

    const Attribute *find(const QByteArray &type) const
    {
        auto it = std::find_if(prototypes.cbegin(), prototypes.cend(), [&type](const Entry &e) {
            return e.type == type;
        });
        return it == prototypes.cend() ? nullptr : it->prototype.get();
    }
};

AttributeFactory::AttributeFactory()
    : d(new AttributeFactoryPrivate)
{
}

AttributeFactory::~AttributeFactory() = default;

AttributeFactory *AttributeFactory::self()
{
    static AttributeFactory factory;
    return &factory;
}

void AttributeFactory::registerAttribute(std::unique_ptr<Attribute> prototype)
{
    if (!prototype) {
        return;
    }
    const QByteArray type = prototype->type();
    std::unique_ptr<Attribute> replaced;
    {
        QMutexLocker lock(&d->mutex);
        auto it = std::find_if(d->prototypes.begin(), d->prototypes.end(), [&type](const auto &e) {
            return e.type == type;
        });
        if (it != d->prototypes.end()) {
            replaced = std::move(it->prototype);
            it->prototype = std::move(prototype);
        } else {
            d->prototypes.push_back({type, std::move(prototype)});
        }
    }
    // The old prototype is deleted outside the lock: its destructor is foreign code.
}

Attribute *AttributeFactory::createAttribute(const QByteArray &type) const
{
    {
        QMutexLocker lock(&d->mutex);
        if (const Attribute *prototype = d->find(type)) {
            return prototype->clone();
        }
    }
    return new GenericAttribute(type);
}

Attribute *AttributeFactory::createAttribute(const QByteArray &type, const QByteArray &data) const
{
    Attribute *attribute = createAttribute(type);
    attribute->deserialize(data);
    return attribute;
}

bool AttributeFactory::isRegistered(const QByteArray &type) const
{
    QMutexLocker lock(&d->mutex);
    return d->find(type) != nullptr;
}

QList<QByteArray> AttributeFactory::registeredTypes() const
{
    QMutexLocker lock(&d->mutex);
    QList<QByteArray> types;
    types.reserve(int(d->prototypes.size()));
    for (const auto &entry : d->prototypes) {
        types.append(entry.type);
    }
    return types;
}

} // namespace Orvel
