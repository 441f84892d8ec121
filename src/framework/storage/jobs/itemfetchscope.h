// Orvel::ItemFetchScope: what an item fetch loads besides the item's own
// fields: payload (whole or parts), attributes, ancestors, and how missing
// payloads are treated. A plain value, implicitly shared.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QSharedDataPointer>

#include "attribute.h"
#include "orvelstorage_export.h"

namespace Orvel {

class ItemFetchScopePrivate;

class ORVELSTORAGE_EXPORT ItemFetchScope
{
public:
    enum AncestorRetrieval {
        None = 0,   // parentCollection() carries the id only
        Parent = 1, // the parent collection with its fields and attributes
        All = 2,    // every ancestor up to the root
    };

    // Nothing but the items' own fields: no payload, no attributes.
    ItemFetchScope();
    ItemFetchScope(const ItemFetchScope &other);
    ItemFetchScope &operator=(const ItemFetchScope &other);
    ~ItemFetchScope();

    // The whole message ("RFC822").
    void fetchFullPayload(bool fetch = true);
    bool fullPayload() const;

    // A named part: "HEAD" and "ENVELOPE" load the header without the body,
    // "RFC822" is the whole message.
    void fetchPayloadPart(const QByteArray &part, bool fetch = true);
    QSet<QByteArray> payloadParts() const;

    void fetchAttribute(const QByteArray &type, bool fetch = true);
    template<typename T>
    void fetchAttribute(bool fetch = true)
    {
        fetchAttribute(Internal::attributeTypeName<T>(), fetch);
    }
    QSet<QByteArray> attributes() const;
    void fetchAllAttributes(bool fetch = true);
    bool allAttributes() const;

    // Take only what the store holds; a missing payload is no error.
    void setCacheOnly(bool cacheOnly);
    bool cacheOnly() const;

    void setAncestorRetrieval(AncestorRetrieval retrieval);
    AncestorRetrieval ancestorRetrieval() const;

    // Deliver items whose requested payload is not available without it,
    // instead of failing the fetch.
    void setIgnoreRetrievalErrors(bool ignore);
    bool ignoreRetrievalErrors() const;

    // Whether any payload is asked for, and whether only the header is.
    bool fetchesPayload() const;
    bool fetchesHeaderOnly() const;
    bool fetchesAttribute(const QByteArray &type) const;
    bool isEmpty() const;

private:
    QSharedDataPointer<ItemFetchScopePrivate> d;
};

} // namespace Orvel

Q_DECLARE_METATYPE(Orvel::ItemFetchScope)
