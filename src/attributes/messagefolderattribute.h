// Marks a folder as one that holds outgoing mail ("outbound") or not.
#pragma once

#include <memory>

#include "orvelvellum_export.h"
#include <OrvelVellumStorage/attribute.h>

namespace Orvel {

// Exposes a single outbound flag through the Attribute interface, with the flag itself kept in a
// private object.
class MessageFolderAttributePrivate;

class ORVELVELLUM_EXPORT MessageFolderAttribute : public Attribute
{
public:
    MessageFolderAttribute();
    // Needed by clone(); the unique_ptr member rules out a generated copy constructor.
    MessageFolderAttribute(const MessageFolderAttribute &other);
    ~MessageFolderAttribute() override;

    QByteArray type() const override;
    MessageFolderAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

    bool isOutboundFolder() const;
    void setOutboundFolder(bool outbound);

private:
    MessageFolderAttribute &operator=(const MessageFolderAttribute &) = delete;

    // Its type is complete only in the source file, so the destructor is defined there.
    std::unique_ptr<MessageFolderAttributePrivate> d;
};

} // namespace Orvel
