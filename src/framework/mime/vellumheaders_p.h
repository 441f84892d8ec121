// Private side of the header classes: the encoded value, the link to the
// owning entity and the typed views decoded from the value on first use.
#pragma once

#include "vellumheaders.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Vellum {

class ContentPrivate;

namespace Headers {

class BasePrivate
{
public:
    virtual ~BasePrivate();

    // Text of the value; default: unstructured text with encoded words.
    virtual QString decodeText() const;
    // Encoded value for text; default: unstructured text.
    virtual QByteArray encodeText(const QString &text) const;
    // Drops the typed views after the value changed.
    virtual void resetViews() const {}
    // Structured headers fold at their separators, others at white space.
    virtual bool isStructured() const { return false; }

    // The one place where a header's value changes: keeps the views, the
    // owner's dirty state and a content type's children in step.
    void setValue(const Base *header, const QByteArray &value);

    static bool has8Bit(const QByteArray &text);
    // The charset raw 8-bit text of this header is tried in (see
    // ContentPrivate::declaredCharset()); empty for a header on its own.
    QByteArray declaredCharset() const;
    // Text with raw 8-bit bytes converted to UTF-8 as decodeText() reads
    // them, for parsers that expect UTF-8; ASCII text is returned as is.
    QByteArray rawTextAsUtf8(const QByteArray &text) const;

    QByteArray value; // encoded, possibly folded, without the final line break
    ContentPrivate *owner = nullptr;
    bool modified = false; // written from value rather than from source bytes
    mutable std::optional<QString> text;
};

} // namespace Headers
} // namespace Vellum
