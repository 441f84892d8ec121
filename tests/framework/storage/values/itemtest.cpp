// Item as a value: sharing, flags and their change record, attributes by
// type name and by class, equality.
#include <QTest>

#include "testattribute.h"
#include <OrvelVellumStorage/attributefactory.h>
#include <OrvelVellumStorage/item.h>

using Orvel::Item;

namespace {

// Turns a list such as "A,B" into the set {A, B}, so the tests can compare flags without regard to
// their order.
Item::Flags flagSet(const QByteArray &commaSeparated)
{
    Item::Flags flags;
    const QList<QByteArray> parts = commaSeparated.split(',');
    for (const QByteArray &part : parts) {
        // Splitting an empty array on a comma gives one empty part, not none. Without this check
        // an empty table cell would become a set holding an empty flag and never equal an item
        // without flags.
        if (!part.isEmpty()) {
            flags.insert(part);
        }
    }
    return flags;
}

} // namespace

// The class has no data members: the slots build their own items, so they can run singly or in any
// order. Slots ending in _data fill the table that QtTest feeds, row by row, to the slot of the
// same name.
class ItemTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultItemIsInvalidAndEmpty()
    {
        const Item item;
        QCOMPARE(item.id(), Item::Id(-1));
        QVERIFY(!item.isValid());
        QCOMPARE(item.size(), qint64(0));
        QCOMPARE(item.revision(), -1);
        QCOMPARE(item.storageCollectionId(), Orvel::Collection::Id(-1));
        QVERIFY(!item.parentCollection().isValid());
        QVERIFY(item.flags().isEmpty());
        QVERIFY(item.attributes().isEmpty());
        QVERIFY(!item.hasPayload());
        // Validity begins at zero: -1 marks an item without an id, while 0 is already a real one.
        QVERIFY(Item(0).isValid());
    }

    void copiesAreIndependentAfterWrite()
    {
        Item original(7);
        original.setFlag("\\Seen");
        original.setMimeType(QStringLiteral("message/rfc822"));
        original.addAttribute(new TestAttribute("first"));

        Item copy = original;
        copy.setFlag("$TODO");
        copy.setMimeType(QStringLiteral("text/plain"));
        // The lookup on the non-const copy must hand out an attribute that belongs to that copy
        // alone. If copying duplicated just the list of pointers, this write would also change
        // "first" in the original.
        static_cast<TestAttribute *>(copy.attribute("TestAttribute"))->setData("changed");

        QCOMPARE(original.flags(), flagSet("\\Seen"));
        QCOMPARE(original.mimeType(), QStringLiteral("message/rfc822"));
        QCOMPARE(original.attribute("TestAttribute")->serialized(), QByteArray("first"));
        QCOMPARE(copy.attribute("TestAttribute")->serialized(), QByteArray("changed"));
        QVERIFY(copy.attribute("TestAttribute") != original.attribute("TestAttribute"));
    }

    void constLookupDoesNotDetach()
    {
        Item original;
        original.addAttribute(new TestAttribute("x"));
        const Item copy = original;
        // Both read the same object until one of them writes.
        QCOMPARE(copy.attribute("TestAttribute"), std::as_const(original).attribute("TestAttribute"));
    }

    void addAttributeReplacesAndDeletesSameType()
    {
        Item item;
        auto *first = new TestAttribute("first");
        // The flag is shared and lives apart from the attribute, so it can still be read once the
        // item has deleted the object.
        const QSharedPointer<bool> firstDestroyed = watchDestruction(first);
        item.addAttribute(first);
        item.addAttribute(new TestAttribute("second"));

        // The item owns what it is given and holds one attribute per type name. Adding the second
        // must therefore delete the first, or it would leak; nothing else in this test frees it.
        QVERIFY(*firstDestroyed);
        QCOMPARE(item.attributes().size(), 1);
        QCOMPARE(item.attribute("TestAttribute")->serialized(), QByteArray("second"));
    }

    void addingAnOwnedAttributeAgainKeepsIt()
    {
        Item item;
        auto *attribute = new TestAttribute("kept");
        const QSharedPointer<bool> destroyed = watchDestruction(attribute);
        item.addAttribute(attribute);
        // Empties the record left by the first add, so the type found in it at the end was marked
        // by what follows.
        item.clearChanges();

        // Passes back the very pointer the item holds. The replacing path deletes the old object
        // of that type, so without a check for the same pointer the item would keep an object it
        // had just destroyed.
        item.addAttribute(item.attribute("TestAttribute"));
        QVERIFY(!*destroyed);
        QCOMPARE(item.attribute("TestAttribute"), attribute);
        QCOMPARE(item.modifiedAttributeTypes(), QSet<QByteArray>{"TestAttribute"});
    }

    void addingAnOwnedAttributeToASharedItemLeavesItWithTheOtherCopy()
    {
        // Created on the heap so that this item can be destroyed in the middle of the test while
        // the other copy lives on.
        auto *item = new Item;
        auto *attribute = new TestAttribute("shared");
        const QSharedPointer<bool> destroyed = watchDestruction(attribute);
        item->addAttribute(attribute);
        const Item other = *item;

        // Both items still share their data here, and the attribute belongs to that shared data.
        // Writing separates them: the other copy keeps the original object and this item ends up
        // with a duplicate. If both kept the same pointer, both would delete it.
        item->addAttribute(attribute);
        QCOMPARE(other.attribute("TestAttribute"), attribute);
        QVERIFY(item->attribute("TestAttribute") != attribute);
        QCOMPARE(item->attribute("TestAttribute")->serialized(), QByteArray("shared"));
        // Destroying this item may free its duplicate but not the original, which the other copy
        // still owns.
        delete item;
        QVERIFY(!*destroyed);
    }

    void nullAttributeIsIgnored()
    {
        Item item;
        // A null pointer has no type to file it under, so it must leave neither an entry nor a
        // mark in the change record.
        item.addAttribute(nullptr);
        QVERIFY(item.attributes().isEmpty());
        QVERIFY(item.modifiedAttributeTypes().isEmpty());
    }

    void removeAttributeDeletesAndRecordsRemoval()
    {
        Item item;
        auto *attribute = new TestAttribute;
        const QSharedPointer<bool> destroyed = watchDestruction(attribute);
        item.addAttribute(attribute);
        QCOMPARE(item.modifiedAttributeTypes(), QSet<QByteArray>{"TestAttribute"});

        item.removeAttribute("TestAttribute");
        QVERIFY(*destroyed);
        QVERIFY(!item.hasAttribute("TestAttribute"));
        QVERIFY(item.attribute("TestAttribute") == nullptr);
        // Removal moves the type from the modified set to the removed set. It is recorded even
        // though the attribute was added after the item was made, unlike a flag, where setting and
        // then clearing leaves no trace.
        QVERIFY(item.modifiedAttributeTypes().isEmpty());
        QCOMPARE(item.removedAttributeTypes(), QSet<QByteArray>{"TestAttribute"});

        // Adding the type again takes it back out of the removed set; otherwise the record would
        // ask for both a change and a removal of the same attribute.
        item.addAttribute(new TestAttribute);
        QVERIFY(item.removedAttributeTypes().isEmpty());
    }

    void clearAttributesRecordsEveryRemoval()
    {
        Item item;
        item.addAttribute(new TestAttribute);
        item.addAttribute(new UnregisteredAttribute);
        // Forgets the two additions, so both attributes count as already stored when they are
        // cleared.
        item.clearChanges();
        item.clearAttributes();
        QVERIFY(item.attributes().isEmpty());
        // The parentheses around the set are needed: the preprocessor does not treat braces as
        // grouping, so the comma between the two names would split the macro's arguments.
        QCOMPARE(item.removedAttributeTypes(), (QSet<QByteArray>{"TestAttribute", "UnregisteredAttribute"}));
    }

    void attributesKeepInsertionOrder()
    {
        Item item;
        // The type name that sorts last goes in first. A container ordered by name would put
        // "TestAttribute" at index 0 and fail the checks below.
        item.addAttribute(new UnregisteredAttribute);
        item.addAttribute(new TestAttribute("a"));
        item.addAttribute(new TestAttribute("b"));
        const Orvel::Attribute::List list = item.attributes();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0)->type(), QByteArray("UnregisteredAttribute"));
        QCOMPARE(list.at(1)->serialized(), QByteArray("b"));
    }

    // Operations: "+F" set, "-F" clear, "=A;B" setFlags, "0" clearFlags,
    // applied after the item was loaded with the flags of "loaded".
    void flagChangesAreNet_data()
    {
        QTest::addColumn<QByteArray>("loaded");
        QTest::addColumn<QByteArrayList>("operations");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<QByteArray>("removed");

        QTest::newRow("set new") << QByteArray() << QByteArrayList{"+A"} << QByteArray("A") << QByteArray("A")
                                 << QByteArray();
        QTest::newRow("set present") << QByteArray("A") << QByteArrayList{"+A"} << QByteArray("A") << QByteArray()
                                     << QByteArray();
        // The flag was absent when the item was loaded and is absent at the end, so the two steps
        // cancel out and the removed set stays empty as well.
        QTest::newRow("set then clear") << QByteArray() << QByteArrayList{"+A", "-A"} << QByteArray() << QByteArray()
                                        << QByteArray();
        QTest::newRow("clear loaded") << QByteArray("A,B") << QByteArrayList{"-A"} << QByteArray("B") << QByteArray()
                                      << QByteArray("A");
        QTest::newRow("clear absent") << QByteArray("B") << QByteArrayList{"-A"} << QByteArray("B") << QByteArray()
                                      << QByteArray();
        QTest::newRow("clear then set loaded")
            << QByteArray("A") << QByteArrayList{"-A", "+A"} << QByteArray("A") << QByteArray() << QByteArray();
        // Replacing the whole set records just the difference: from {A, B} to {B, C}, C is added,
        // A is removed, and B, present in both, appears in neither record.
        QTest::newRow("setFlags diff") << QByteArray("A,B") << QByteArrayList{"=B;C"} << QByteArray("B,C")
                                       << QByteArray("C") << QByteArray("A");
        // C was added after loading, so clearing drops it from the added set without listing it as
        // removed. A and B were loaded, so both are recorded as removed.
        QTest::newRow("clearFlags") << QByteArray("A,B") << QByteArrayList{"+C", "0"} << QByteArray() << QByteArray()
                                    << QByteArray("A,B");
    }

    void flagChangesAreNet()
    {
        QFETCH(QByteArray, loaded);
        QFETCH(QByteArrayList, operations);
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, added);
        QFETCH(QByteArray, removed);

        Item item(1);
        item.setFlags(flagSet(loaded));
        // Setting the loaded flags is itself a change. Clearing the record makes them the baseline
        // against which the operations are measured.
        item.clearChanges();
        for (const QByteArray &op : std::as_const(operations)) {
            // The first byte names the operation and the rest is its argument, which is empty for
            // "0".
            const QByteArray arg = op.mid(1);
            switch (op.at(0)) {
            case '+':
                item.setFlag(arg);
                break;
            case '-':
                item.clearFlag(arg);
                break;
            case '=':
                // Works on a copy, because replace() changes the array in place and the argument
                // is const. "=B;C" becomes "B,C" and then the set {B, C}.
                item.setFlags(flagSet(QByteArray(arg).replace(';', ',')));
                break;
            case '0':
                item.clearFlags();
                break;
            }
        }
        QCOMPARE(item.flags(), flagSet(flags));
        QCOMPARE(item.addedFlags(), flagSet(added));
        QCOMPARE(item.removedFlags(), flagSet(removed));
        for (const QByteArray &flag : flagSet(flags)) {
            QVERIFY(item.hasFlag(flag));
        }
    }

    void flagsAreCaseSensitiveBytes()
    {
        Item item;
        item.setFlag("$Signed");
        QVERIFY(!item.hasFlag("$SIGNED"));
        // Clearing a flag spelled in another case must match nothing and leave the stored one in
        // place.
        item.clearFlag("$SIGNED");
        QVERIFY(item.hasFlag("$Signed"));
    }

    void equalityAndHashFollowTheId()
    {
        Item a(5);
        a.setFlag("\\Seen");
        Item b(5);
        b.setMimeType(QStringLiteral("text/plain"));
        QVERIFY(a == b);
        QVERIFY(!(a != b));
        // Items that compare equal must hash alike, or a QSet or QHash could hold both. The two
        // differ in flags and MIME type, so neither may enter the hash.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != Item(6));
        QVERIFY(a < Item(6));
        // Two new items are equal: neither has an id yet.
        QVERIFY(Item() == Item());
    }

    void valueSurvivesAVariant()
    {
        Item item(42);
        item.setFlag("\\Seen");
        const QVariant variant = QVariant::fromValue(item);
        QCOMPARE(variant.value<Item>().id(), Item::Id(42));
        QVERIFY(variant.value<Item>().hasFlag("\\Seen"));
    }

    void parentCollectionIsACopy()
    {
        Item item;
        Orvel::Collection parent(3);
        parent.setName(QStringLiteral("inbox"));
        item.setParentCollection(parent);
        // Renames the caller's object after it was handed over; the item must still report the
        // name it had at that moment.
        parent.setName(QStringLiteral("renamed"));
        QCOMPARE(item.parentCollection().id(), Orvel::Collection::Id(3));
        QCOMPARE(item.parentCollection().name(), QStringLiteral("inbox"));
    }

    void typedLookupByClass()
    {
        Item item;
        QVERIFY(!item.hasAttribute<TestAttribute>());
        QVERIFY(std::as_const(item).attribute<TestAttribute>() == nullptr);

        item.addAttribute(new TestAttribute("v"));
        QVERIFY(item.hasAttribute<TestAttribute>());
        const TestAttribute *found = std::as_const(item).attribute<TestAttribute>();
        QVERIFY(found);
        QCOMPARE(found->data(), QByteArray("v"));
        // The lookup by class and the lookup by type name must reach the same object, not merely
        // equal ones.
        QCOMPARE(item.attribute<TestAttribute>(Item::DontCreate), item.attribute("TestAttribute"));

        item.removeAttribute<TestAttribute>();
        QVERIFY(!item.hasAttribute("TestAttribute"));
    }

    void modifyingLookupAddsOnlyWhenAsked()
    {
        Item item;
        QVERIFY(item.attribute<TestAttribute>(Item::DontCreate) == nullptr);
        QVERIFY(item.attributes().isEmpty());
        // A lookup that finds nothing must not mark the type as modified, or a mere question would
        // look like a change to store.
        QVERIFY(item.modifiedAttributeTypes().isEmpty());
        // Any value other than AddIfMissing means do not create.
        QVERIFY(item.attribute<TestAttribute>(static_cast<Item::CreateOption>(7)) == nullptr);
        QVERIFY(item.attributes().isEmpty());

        TestAttribute *created = item.attribute<TestAttribute>(Item::AddIfMissing);
        QVERIFY(created);
        QCOMPARE(created->data(), QByteArray());
        QCOMPARE(item.attribute("TestAttribute"), created);
        QCOMPARE(item.modifiedAttributeTypes(), QSet<QByteArray>{"TestAttribute"});
        // Once the attribute exists, AddIfMissing behaves as a plain lookup: same pointer, and
        // still one entry.
        QCOMPARE(item.attribute<TestAttribute>(Item::AddIfMissing), created);
        QCOMPARE(item.attributes().size(), 1);
        // Handed out for changing: marked, as on Collection.
        item.clearChanges();
        QCOMPARE(item.attribute<TestAttribute>(Item::DontCreate), created);
        QCOMPARE(item.modifiedAttributeTypes(), QSet<QByteArray>{"TestAttribute"});
    }

    // An attribute read before its class was registered is a generic one:
    // typed lookups give null with a warning and leave its bytes alone.
    void classMismatchWarnsAndKeepsTheStoredAttribute()
    {
        Item item;
        // The length is given because the data begins with a zero byte, at which a constructor
        // without a length would stop. Two control bytes and the six letters of "stored" make 8.
        const QByteArray bytes("\x00\x01stored", 8);
        item.addAttribute(Orvel::AttributeFactory::self()->createAttribute("UnregisteredAttribute", bytes));
        const char *warning =
            "Found attribute of unknown type \"UnregisteredAttribute\" . Did you forget to call AttributeFactory::registerAttribute()?";

        // An expectation covers one message and must be set before the call that prints it, so it
        // is repeated for the second lookup. The test also fails if the warning does not come. The
        // text is compared exactly, including the space before the full stop.
        QTest::ignoreMessage(QtWarningMsg, warning);
        QVERIFY(std::as_const(item).attribute<UnregisteredAttribute>() == nullptr);
        QTest::ignoreMessage(QtWarningMsg, warning);
        // Even AddIfMissing must not create one here: the type name is already taken, and a new
        // attribute would replace the stored bytes with empty data.
        QVERIFY(item.attribute<UnregisteredAttribute>(Item::AddIfMissing) == nullptr);

        // Presence goes by type name alone, so this is true although the typed lookup gives null.
        QVERIFY(item.hasAttribute<UnregisteredAttribute>());
        QCOMPARE(item.attributes().size(), 1);
        QCOMPARE(item.attribute("UnregisteredAttribute")->serialized(), bytes);
    }
};

QTEST_GUILESS_MAIN(ItemTest)
#include "itemtest.moc"
