// MessageViewer: the text is escaped before it is shown; nothing in a
// message is taken as markup or followed as a link.
#include "messageviewer.h"

#include <OrvelVellum/messagestatus.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/itemfetchjob.h>
#include <OrvelVellumStorage/itemfetchscope.h>

#include <QLocale>

using namespace Orvel;

namespace OrvelMail {

namespace {

// Shows one stored message at a time as rich text built here: showItem remembers the item and
// starts an asynchronous fetch, whose result handler passes the item it brought back to render.
// m_fetch marks the one fetch still wanted, so asking for another item makes earlier answers, and
// their errors, count for nothing. render builds the header table row by row, then the body, and
// escapes what it takes from the message.
QString headerRow(const QString &name, const QString &value)
{
    if (value.isEmpty()) {
        return QString();
    }
    // The two-value form of arg fills both places in one pass, so a subject that holds %2 is shown
    // as written.
    return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(name.toHtmlEscaped(), value.toHtmlEscaped());
}

} // namespace

MessageViewer::MessageViewer(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

void MessageViewer::showItem(const Item &item)
{
    m_item = item;
    // Must come before the validity check: an invalid item starts no new job, and a late answer
    // then finds null here and is dropped.
    m_fetch = nullptr;
    clear();
    if (!item.isValid()) {
        return;
    }
    auto *job = new ItemFetchJob(item, this);
    job->fetchScope().fetchFullPayload();
    m_fetch = job;
    connect(job, &VJob::result, this, [this, job] {
        if (job != m_fetch) {
            return;
        }
        m_fetch = nullptr;
        if (job->error()) {
            Q_EMIT errorOccurred(i18n("Could not read the message: %1", job->errorString()));
            return;
        }
        if (!job->items().isEmpty()) {
            render(job->items().first());
        }
    });
}

Item MessageViewer::item() const
{
    // The item asked for, not the fetched one; it stays set when the fetch fails.
    return m_item;
}

void MessageViewer::render(const Item &item)
{
    if (!item.hasPayload<Vellum::Message::Ptr>()) {
        setPlainText(i18n("This message has no content in the store."));
        return;
    }
    const Vellum::Message::Ptr message = item.payload<Vellum::Message::Ptr>();
    QString html = QStringLiteral("<table>");
    if (const auto *h = message->subject(false)) {
        html += headerRow(i18nc("@label message header", "Subject:"), h->asUnicodeString());
    }
    if (const auto *h = message->from(false)) {
        html += headerRow(i18nc("@label message header", "From:"), h->prettyAddresses().join(QLatin1String(", ")));
    }
    if (const auto *h = message->to(false)) {
        html += headerRow(i18nc("@label message header", "To:"), h->prettyAddresses().join(QLatin1String(", ")));
    }
    if (const auto *h = message->cc(false)) {
        html += headerRow(i18nc("@label message header", "Cc:"), h->prettyAddresses().join(QLatin1String(", ")));
    }
    if (const auto *h = message->date(false)) {
        const QDateTime date = h->dateTime();
        // A date that cannot be parsed is shown as the header's own text.
        html += headerRow(i18nc("@label message header", "Date:"),
                          date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::LongFormat)
                                         : h->asUnicodeString());
    }
    html += QStringLiteral("</table><hr/>");
    // A missing text part and one that decodes to nothing both end in the notice below.
    const Vellum::Content *text = message->textContent();
    const QString body = text ? text->decodedText() : QString();
    if (body.isEmpty()) {
        html += QStringLiteral("<p><i>%1</i></p>").arg(i18n("This message has no text.").toHtmlEscaped());
    } else {
        html += QStringLiteral("<pre style=\"white-space: pre-wrap\">%1</pre>").arg(body.toHtmlEscaped());
    }
    setHtml(html);
}

} // namespace OrvelMail
