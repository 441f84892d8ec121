// Collection as a value: defaults, sharing, parents, rights, statistics,
// attributes and the modified-attribute record, equality.
#include <QTest>

#include "testattribute.h"
#include <OrvelVellumStorage/collection.h>

using Orvel::Collection;

// The tests use TestAttribute, whose type() is "TestAttribute", so lookups by that string and
// lookups by class address the same entry of a collection.
class CollectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsAndValidity()
    {
        const Collection collection;
        // Validity is pinned around zero: -1, the default, and -2 are invalid, while 0 is valid
        // and is the id of the root.
        QCOMPARE(collection.id(), Collection::Id(-1));
        QVERIFY(!collection.isValid());
        QCOMPARE(collection.rights(), Collection::Rights(Collection::ReadOnly));
        // A count of -1 keeps a collection without statistics apart from one that is known to hold
        // 0 items.
        QCOMPARE(collection.statistics().count(), qint64(-1));
        QCOMPARE(collection.statistics().unreadCount(), qint64(-1));
        QVERIFY(!collection.parentCollection().isValid());
        QVERIFY(Collection(0).isValid());
        QCOMPARE(Collection::root().id(), Collection::Id(0));
        QVERIFY(!Collection(-2).isValid());
    }

    // Rights are stored as numbers; callers test deleting items as value 4.
    void rightsHaveTheirStoredValues()
    {
        Collection collection(1);
        collection.setRights(Collection::CanCreateItem | Collection::CanDeleteItem);
        QVERIFY(collection.rights().testFlag(Collection::CanDeleteItem));
        // The sum 0x6 less the 4 of CanDeleteItem leaves 2 for CanCreateItem. AllRights, 0x3f,
        // sets the six lowest bits, so a right added above them would change that check.
        QCOMPARE(int(collection.rights()), 0x6);
        QCOMPARE(int(Collection::CanDeleteItem), 4);
        QCOMPARE(int(Collection::AllRights), 0x3f);
    }

    void copiesAreIndependentAfterWrite()
    {
        Collection original(2);
        original.setName(QStringLiteral("inbox"));
        original.setResource(QStringLiteral("res_1"));
        original.addAttribute(new TestAttribute("a"));
        Orvel::CollectionStatistics statistics;
        statistics.setCount(10);
        statistics.setUnreadCount(3);
        original.setStatistics(statistics);

        Collection copy = original;
        copy.setName(QStringLiteral("other"));
        // The write goes through the pointer that the copy hands out, so the copy must own a
        // separate clone by then. The cast holds because the only attribute added is a
        // TestAttribute.
        static_cast<TestAttribute *>(copy.attribute("TestAttribute"))->setData("b");
        // Changes the local object after setStatistics(). The original must still report 10, which
        // shows that it keeps its own value.
        statistics.setCount(99);

        QCOMPARE(original.name(), QStringLiteral("inbox"));
        QCOMPARE(copy.resource(), QStringLiteral("res_1"));
        QCOMPARE(original.attribute("TestAttribute")->serialized(), QByteArray("a"));
        QCOMPARE(copy.attribute("TestAttribute")->serialized(), QByteArray("b"));
        QCOMPARE(original.statistics().count(), qint64(10));
        QCOMPARE(original.statistics().unreadCount(), qint64(3));
    }

    void parentChainIsKeptByValue()
    {
        Collection grandParent(1);
        grandParent.setName(QStringLiteral("top"));
        Collection parent(2);
        parent.setParentCollection(grandParent);
        Collection child(3);
        child.setParentCollection(parent);

        // Taken while the chain is 3, 2, 1. Moving child to the root afterwards must not reach the
        // copy, which still finds parent 2 and, one step further, the name "top".
        const Collection copy = child;
        child.setParentCollection(Collection::root());
        QCOMPARE(copy.parentCollection().id(), Collection::Id(2));
        QCOMPARE(copy.parentCollection().parentCollection().name(), QStringLiteral("top"));
        QCOMPARE(child.parentCollection(), Collection::root());
    }

    void addAttributeReplacesAndRemoveDeletes()
    {
        Collection collection(1);
        auto *first = new TestAttribute("1");
        const QSharedPointer<bool> firstDestroyed = watchDestruction(first);
        collection.addAttribute(first);
        auto *second = new TestAttribute("2");
        const QSharedPointer<bool> secondDestroyed = watchDestruction(second);
        // Both attributes have the same type name, so the second takes the place of the first. The
        // collection owns its attributes and deletes the first one here, after which that pointer
        // is dangling.
        collection.addAttribute(second);
        QVERIFY(*firstDestroyed);
        QCOMPARE(collection.attributes(), Orvel::Attribute::List{second});

        // Forgets what the two additions recorded, so the set of removed types below reflects the
        // removal alone.
        collection.clearChanges();
        collection.removeAttribute("TestAttribute");
        QVERIFY(*secondDestroyed);
        QVERIFY(!collection.hasAttribute("TestAttribute"));
        QCOMPARE(collection.removedAttributeTypes(), QSet<QByteArray>{"TestAttribute"});
    }

    void markAttributeModifiedRecordsAbsentTypesToo()
    {
        Collection collection(1);
        // The record holds type names apart from the attribute list, so a name can be marked
        // although no such attribute exists.
        collection.markAttributeModified("Gone");
        QCOMPARE(collection.modifiedAttributeTypes(), QSet<QByteArray>{"Gone"});
        QVERIFY(!collection.hasAttribute("Gone"));
        collection.clearChanges();
        QVERIFY(collection.modifiedAttributeTypes().isEmpty());
    }

    void typedLookups()
    {
        Collection collection(1);
        QVERIFY(!collection.hasAttribute<TestAttribute>());
        // as_const selects the const overload, which must neither create the attribute nor mark
        // its type as modified.
        QVERIFY(std::as_const(collection).attribute<TestAttribute>() == nullptr);
        QVERIFY(collection.modifiedAttributeTypes().isEmpty());

        // Not created and not marked: nothing was handed out to change.
        QVERIFY(collection.attribute<TestAttribute>(Collection::DontCreate) == nullptr);
        QVERIFY(collection.attributes().isEmpty());
        QVERIFY(collection.modifiedAttributeTypes().isEmpty());

        TestAttribute *created = collection.attribute<TestAttribute>(Collection::AddIfMissing);
        QVERIFY(created);
        // The same pointer must come back, which shows that the collection kept the object it
        // created and did not hand out a copy.
        QCOMPARE(std::as_const(collection).attribute<TestAttribute>(), created);
        QVERIFY(collection.hasAttribute<TestAttribute>());

        // Without this, a mark left over from creating the attribute could make the check of the
        // next lookup pass.
        collection.clearChanges();
        // A mutable lookup that finds the attribute marks its type as modified, since the caller
        // can now write through the pointer without the collection noticing.
        QCOMPARE(collection.attribute<TestAttribute>(Collection::DontCreate), created);
        QCOMPARE(collection.modifiedAttributeTypes(), QSet<QByteArray>{"TestAttribute"});

        collection.removeAttribute<TestAttribute>();
        QVERIFY(!collection.hasAttribute<TestAttribute>());
    }

    void classMismatchWarns()
    {
        Collection collection(1);
        collection.addAttribute(new TestAttribute);
        // A TestAttribute is not an UnregisteredAttribute; names differ, so no lookup matches.
        QVERIFY(std::as_const(collection).attribute<UnregisteredAttribute>() == nullptr);

        // Stored under the name of UnregisteredAttribute but not derived from it, so the lookup
        // finds an entry by name and then fails on the class. clone() is inherited and would
        // return a plain TestAttribute, so this test must not work on a copy of the collection.
        class Impostor : public TestAttribute
        {
        public:
            QByteArray type() const override { return QByteArrayLiteral("UnregisteredAttribute"); }
        };
        collection.addAttribute(new Impostor);
        // Has to come before the lookup that warns. The text must match exactly, including the
        // space before the full stop, and the test also fails if the warning never arrives.
        QTest::ignoreMessage(QtWarningMsg,
                             "Found attribute of unknown type \"UnregisteredAttribute\" . Did you forget to call "
                             "AttributeFactory::registerAttribute()?");
        QVERIFY(std::as_const(collection).attribute<UnregisteredAttribute>() == nullptr);
    }

    void equalityAndHashFollowTheId()
    {
        Collection a(4);
        a.setName(QStringLiteral("a"));
        Collection b(4);
        b.setName(QStringLiteral("b"));
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != Collection(5));
        QVERIFY(a < Collection(5));
        // With ids 4, 4 and 5 the set keeps two elements. This needs equality and hash to agree:
        // if the hash took in the name, a and b could both stay.
        QSet<Collection> set{a, b, Collection(5)};
        QCOMPARE(set.size(), 2);
    }

    void valueSurvivesAVariant()
    {
        Collection collection(9);
        collection.setContentMimeTypes({QStringLiteral("message/rfc822")});
        const QVariant variant = QVariant::fromValue(collection);
        QVERIFY(variant.canConvert<Collection>());
        QCOMPARE(variant.value<Collection>().id(), Collection::Id(9));
        QCOMPARE(variant.value<Collection>().contentMimeTypes(), QStringList{QStringLiteral("message/rfc822")});
        // An int does not turn into a collection with that id. value() falls back to a
        // default-constructed Collection, whose id is -1.
        QVERIFY(!QVariant(5).value<Collection>().isValid());
    }
};

QTEST_GUILESS_MAIN(CollectionTest)
#include "collectiontest.moc"
