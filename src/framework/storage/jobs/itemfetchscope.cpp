// ItemFetchScope: the options of an item read, as a shared value.
#include "itemfetchscope.h"

#include "storerecords_p.h"

namespace Orvel {

// Keeps the options of an item read in one block that copies of a scope share; a setter called on
// a copy detaches it first, so the change does not reach the others. Setters only record a choice:
// full payload and named parts, or all attributes and named ones, can stand side by side. The
// queries at the end, from fetchesPayload() to isEmpty(), combine them into what a fetch has to
// load.
class ItemFetchScopePrivate : public QSharedData
{
public:
    QSet<QByteArray> parts;
    QSet<QByteArray> attributes;
    bool fullPayload = false;
    bool allAttributes = false;
    bool cacheOnly = false;
    bool ignoreRetrievalErrors = false;
    ItemFetchScope::AncestorRetrieval ancestors = ItemFetchScope::None;
};

ItemFetchScope::ItemFetchScope()
    : d(new ItemFetchScopePrivate)
{
}

// Defaulted here and not in the header, because copying and releasing the shared block needs the
// complete ItemFetchScopePrivate.
ItemFetchScope::ItemFetchScope(const ItemFetchScope &other) = default;
ItemFetchScope &ItemFetchScope::operator=(const ItemFetchScope &other) = default;
ItemFetchScope::~ItemFetchScope() = default;

void ItemFetchScope::fetchFullPayload(bool fetch)
{
    d->fullPayload = fetch;
}

bool ItemFetchScope::fullPayload() const
{
    return d->fullPayload;
}

void ItemFetchScope::fetchPayloadPart(const QByteArray &part, bool fetch)
{
    if (fetch) {
        d->parts.insert(part);
    } else {
        d->parts.remove(part);
    }
}

QSet<QByteArray> ItemFetchScope::payloadParts() const
{
    return d->parts;
}

void ItemFetchScope::fetchAttribute(const QByteArray &type, bool fetch)
{
    if (fetch) {
        d->attributes.insert(type);
    } else {
        d->attributes.remove(type);
    }
}

QSet<QByteArray> ItemFetchScope::attributes() const
{
    return d->attributes;
}

void ItemFetchScope::fetchAllAttributes(bool fetch)
{
    d->allAttributes = fetch;
}

bool ItemFetchScope::allAttributes() const
{
    return d->allAttributes;
}

void ItemFetchScope::setCacheOnly(bool cacheOnly)
{
    d->cacheOnly = cacheOnly;
}

bool ItemFetchScope::cacheOnly() const
{
    return d->cacheOnly;
}

void ItemFetchScope::setAncestorRetrieval(AncestorRetrieval retrieval)
{
    d->ancestors = retrieval;
}

ItemFetchScope::AncestorRetrieval ItemFetchScope::ancestorRetrieval() const
{
    return d->ancestors;
}

void ItemFetchScope::setIgnoreRetrievalErrors(bool ignore)
{
    d->ignoreRetrievalErrors = ignore;
}

bool ItemFetchScope::ignoreRetrievalErrors() const
{
    return d->ignoreRetrievalErrors;
}

bool ItemFetchScope::fetchesPayload() const
{
    // A named part counts as well: after fetchPayloadPart("RFC822") this is true although
    // fullPayload() stays false.
    return d->fullPayload || !d->parts.isEmpty();
}

bool ItemFetchScope::fetchesHeaderOnly() const
{
    // Any part other than the two header parts needs the whole message.
    if (d->fullPayload || d->parts.isEmpty()) {
        // An empty part set means no payload, which is not a header-only fetch either.
        return false;
    }
    for (const QByteArray &part : qAsConst(d->parts)) {
        if (part != Internal::PartHeader && part != Internal::PartEnvelope) {
            return false;
        }
    }
    return true;
}

bool ItemFetchScope::fetchesAttribute(const QByteArray &type) const
{
    return d->allAttributes || d->attributes.contains(type);
}

bool ItemFetchScope::isEmpty() const
{
    // cacheOnly and ignoreRetrievalErrors are left out: they say how a load is treated, not what
    // is loaded, so a scope with just these set is still empty.
    return !fetchesPayload() && !d->allAttributes && d->attributes.isEmpty() && d->ancestors == None;
}

} // namespace Orvel
