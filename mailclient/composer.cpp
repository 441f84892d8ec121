// Composer: checks what it can before queueing (a transport, a recipient,
// addresses that look like addresses); what the job refuses is shown in
// the dialog, which stays open so that nothing typed is lost.
#include "composer.h"

#include <OrvelVellum/messagequeuejob.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumTransport/transportmanager.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace Orvel;

namespace OrvelMail {

namespace {

// "a@b.c, Name <d@e.f>" → the bare addresses; false when one does not
// look like an address.
bool parseAddresses(const QString &text, QStringList *addresses, QString *bad)
{
    static const QRegularExpression angle(QStringLiteral("<([^<>]*)>\\s*$"));
    // Exactly one "@" with something on both sides and no blanks, commas or brackets. No dot is
    // asked for, so "root@localhost" passes, while "a@b@c" and an empty "<>" do not. send() relies
    // on the single "@" when it cuts out the domain.
    static const QRegularExpression plain(QStringLiteral("^[^@\\s<>,]+@[^@\\s<>,]+$"));
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString part : parts) {
        part = part.trimmed();
        if (part.isEmpty()) {
            continue;
        }
        const QRegularExpressionMatch match = angle.match(part);
        const QString address = match.hasMatch() ? match.captured(1).trimmed() : part;
        // The whole piece goes into bad, name included, so that the user finds it again in the
        // field. Addresses before it are in the list already, so the list is of use only when the
        // result is true.
        if (!plain.match(address).hasMatch()) {
            *bad = part;
            return false;
        }
        addresses->append(address);
    }
    return true;
}

} // namespace

// The time field starts 3600 seconds ahead, so that picking "Send at a time" begins with a time
// send() accepts. The widgets get object names below by which they can be found as children of the
// dialog.
Composer::Composer(QWidget *parent)
    : QDialog(parent)
    , m_transport(new QComboBox(this))
    , m_from(new QLineEdit(this))
    , m_to(new QLineEdit(this))
    , m_cc(new QLineEdit(this))
    , m_bcc(new QLineEdit(this))
    , m_subject(new QLineEdit(this))
    , m_body(new QPlainTextEdit(this))
    , m_when(new QComboBox(this))
    , m_at(new QDateTimeEdit(QDateTime::currentDateTime().addSecs(3600), this))
    , m_error(new QLabel(this))
{
    setWindowTitle(i18nc("@title:window", "New Message"));
    // The dialog deletes itself once closed, so it must be created with new, and callers must not
    // use their pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_transport->setObjectName(QStringLiteral("transport"));
    m_from->setObjectName(QStringLiteral("from"));
    m_to->setObjectName(QStringLiteral("to"));
    m_cc->setObjectName(QStringLiteral("cc"));
    m_bcc->setObjectName(QStringLiteral("bcc"));
    m_subject->setObjectName(QStringLiteral("subject"));
    m_body->setObjectName(QStringLiteral("body"));
    m_when->setObjectName(QStringLiteral("when"));
    m_at->setObjectName(QStringLiteral("sendAt"));
    m_error->setObjectName(QStringLiteral("composerError"));

    auto *form = new QFormLayout;
    form->addRow(i18nc("@label:listbox", "Transport:"), m_transport);
    form->addRow(i18nc("@label:textbox", "From:"), m_from);
    form->addRow(i18nc("@label:textbox", "To:"), m_to);
    form->addRow(i18nc("@label:textbox", "Cc:"), m_cc);
    form->addRow(i18nc("@label:textbox", "Bcc:"), m_bcc);
    form->addRow(i18nc("@label:textbox", "Subject:"), m_subject);
    // Each entry carries its When value as item data. The handler below and send() read that value
    // and not the row, so entries can be reordered without changing what they mean.
    m_when->addItem(i18nc("@item:inlistbox when to send", "Send now"), SendNow);
    m_when->addItem(i18nc("@item:inlistbox when to send", "Send later, with the queued messages"), SendLater);
    m_when->addItem(i18nc("@item:inlistbox when to send", "Send at a time"), SendAt);
    m_at->setCalendarPopup(true);
    // Disabled by hand because "Send now" became current when it was added, before the handler
    // below was connected.
    m_at->setEnabled(false);
    auto *whenRow = new QHBoxLayout;
    whenRow->addWidget(m_when, 1);
    whenRow->addWidget(m_at);
    form->addRow(i18nc("@label:listbox", "When:"), whenRow);
    connect(m_when, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        m_at->setEnabled(m_when->currentData().toInt() == SendAt);
    });

    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00020;"));
    // Hidden until there is something to say, so that the layout keeps no room for it.
    m_error->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_send = buttons->addButton(i18nc("@action:button", "Queue"), QDialogButtonBox::AcceptRole);
    m_send->setObjectName(QStringLiteral("queue"));
    m_send->setDefault(false);
    // The accept button leads to send() and not to accept(): the dialog closes only after the job
    // has succeeded.
    connect(buttons, &QDialogButtonBox::accepted, this, &Composer::send);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
    resize(640, 520);
    reloadTransports();
}

// The choice is remembered by transport id, since rows may shift when the list is refilled.
void Composer::reloadTransports()
{
    // An empty list has no current data, which reads as 0. On the first call this selects the
    // default transport below.
    const int chosen = m_transport->currentData().toInt();
    m_transport->clear();
    TransportManager *manager = TransportManager::self();
    for (const Transport &t : manager->transports()) {
        m_transport->addItem(i18nc("@item:inlistbox transport name and server", "%1 (%2)", t.name(), t.host()), t.id());
    }
    const int index = m_transport->findData(chosen > 0 ? chosen : manager->defaultTransport().id());
    // findData() gives -1 for an id that is gone; qMax() turns that into the first row. A chosen
    // transport that was removed is thus replaced by the first one, not by the default.
    m_transport->setCurrentIndex(qMax(0, index));
}

// An empty text clears the message and hides the label, which is how send() removes the error of
// an earlier try.
void Composer::showError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

// Only the queue button is locked, against queueing the same message twice. The fields can stay
// editable because the message is built before the job starts.
void Composer::setBusy(bool busy)
{
    m_send->setEnabled(!busy);
}

// Each check shows its error and returns before anything is built, so a refused message leaves the
// fields as typed. The job's result arrives later, in the lambda at the end.
void Composer::send()
{
    showError(QString());
    if (m_transport->count() == 0) {
        showError(i18n("There is no transport to send with. Add one under Settings, Transports."));
        return;
    }
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString bad;
    // Evaluation stops at the first field that fails, so bad holds the piece from To, Cc or Bcc
    // that the error quotes.
    if (!parseAddresses(m_to->text(), &to, &bad) || !parseAddresses(m_cc->text(), &cc, &bad)
        || !parseAddresses(m_bcc->text(), &bcc, &bad)) {
        showError(i18n("\"%1\" is not an e-mail address.", bad));
        return;
    }
    // One recipient in any of the three fields is enough; a message with only Bcc recipients goes
    // through.
    if (to.isEmpty() && cc.isEmpty() && bcc.isEmpty()) {
        showError(i18n("Say whom the message is for."));
        return;
    }
    QStringList from;
    if (!parseAddresses(m_from->text(), &from, &bad) || from.size() != 1) {
        showError(i18n("Give one sender address."));
        return;
    }
    const When when = When(m_when->currentData().toInt());
    // Compared when the button is pressed, as the dialog may have been open past the time chosen;
    // a time equal to now counts as passed.
    if (when == SendAt && m_at->dateTime() <= QDateTime::currentDateTime()) {
        showError(i18n("The time to send at has passed already."));
        return;
    }

    Vellum::Message::Ptr message(new Vellum::Message);
    // The headers get the text as typed, with display names, while the job further down gets the
    // bare addresses that parseAddresses() took out. Bcc recipients are given to the job alone and
    // get no header, so the others do not see them in the message.
    message->from()->fromUnicodeString(m_from->text().trimmed());
    message->to()->fromUnicodeString(m_to->text().trimmed());
    if (!cc.isEmpty()) {
        message->cc()->fromUnicodeString(m_cc->text().trimmed());
    }
    message->subject()->fromUnicodeString(m_subject->text());
    message->date()->setDateTime(QDateTime::currentDateTime());
    message->messageID()->generate(from.first().section(QLatin1Char('@'), 1).toUtf8());
    message->contentType()->setMimeType("text/plain");
    message->contentType()->setCharset("utf-8");
    message->fromUnicodeString(m_body->toPlainText());
    // Comes after all headers and the body are set, and before the message is handed to the job.
    message->assemble();

    auto *job = new MessageQueueJob(this);
    job->setMessage(message);
    job->transportAttribute().setTransportId(m_transport->currentData().toInt());
    job->addressAttribute().setFrom(from.first());
    job->addressAttribute().setTo(to);
    job->addressAttribute().setCc(cc);
    job->addressAttribute().setBcc(bcc);
    // Only "Send later" waits for a manual dispatch. "Send at a time" is automatic dispatch as
    // well, with the earliest time added.
    if (when == SendLater) {
        job->dispatchModeAttribute().setDispatchMode(DispatchModeAttribute::DispatchManually);
    } else {
        job->dispatchModeAttribute().setDispatchMode(DispatchModeAttribute::DispatchAutomatically);
        if (when == SendAt) {
            job->dispatchModeAttribute().setSendAfter(m_at->dateTime());
        }
    }
    setBusy(true);
    // Connected before start(), so that the result cannot be missed. With the dialog as context,
    // the lambda does not run once the dialog is gone.
    connect(job, &VJob::result, this, [this, job, when] {
        setBusy(false);
        // On failure the dialog stays open with the button enabled again, so the user can correct
        // the message and retry.
        if (job->error()) {
            showError(i18n("Could not queue the message: %1", job->errorString()));
            return;
        }
        // Emitted before accept(), because closing sets off the dialog's deletion.
        Q_EMIT queued(when == SendNow);
        accept();
    });
    job->start();
}

} // namespace OrvelMail
