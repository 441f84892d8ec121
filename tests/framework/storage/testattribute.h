// Small attribute classes for the value tests: one that records its own
// destruction, one registered under a second name, one never registered.
#pragma once

#include <QByteArray>
#include <QSharedPointer>

#include <OrvelVellumStorage/attribute.h>

// Keeps bytes from deserialize() and a tag that deserialize() never touches,
// so a test can tell a clone of a prototype from a fresh object.
class TestAttribute : public Orvel::Attribute
{
public:
    explicit TestAttribute(const QByteArray &data = QByteArray(), const QByteArray &tag = QByteArray())
        : m_data(data)
        , m_tag(tag)
    {
    }

    ~TestAttribute() override
    {
        if (m_destroyed) {
            *m_destroyed = true;
        }
    }

    QByteArray type() const override { return QByteArrayLiteral("TestAttribute"); }

    TestAttribute *clone() const override { return new TestAttribute(m_data, m_tag); }

    QByteArray serialized() const override { return m_data; }

    void deserialize(const QByteArray &data) override { m_data = data; }

    QByteArray data() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }
    QByteArray tag() const { return m_tag; }

    // The flag is set when this object (not its clones) is destroyed.
    void watchDestruction(const QSharedPointer<bool> &destroyed) { m_destroyed = destroyed; }

private:
    QByteArray m_data;
    QByteArray m_tag;
    QSharedPointer<bool> m_destroyed;
};

// A class whose type name tests never register with the factory.
class UnregisteredAttribute : public Orvel::Attribute
{
public:
    QByteArray type() const override { return QByteArrayLiteral("UnregisteredAttribute"); }
    UnregisteredAttribute *clone() const override { return new UnregisteredAttribute; }
    QByteArray serialized() const override { return QByteArray(); }
    void deserialize(const QByteArray &) override {}
};

inline QSharedPointer<bool> watchDestruction(TestAttribute *attribute)
{
    QSharedPointer<bool> destroyed(new bool(false));
    attribute->watchDestruction(destroyed);
    return destroyed;
}
