// TransportDialog: each button stores at once; the dialog holds no state
// of its own beyond the form being edited.
#include "transportdialog.h"

#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumTransport/passwordstore.h>
#include <OrvelVellumTransport/transportmanager.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Orvel;

namespace OrvelMail {

// Edits the mail transports held by TransportManager, with a list on the left and one form for the
// selected entry. List rows carry the transport's id, and saving, removing and making default find
// their target through currentId. After a change the manager accepted, reload rebuilds the list
// and showTransport refills the form from the manager, which discards what was typed. Failures
// appear in the label below the buttons. Close only ends the dialog, since nothing waits to be
// stored.
TransportDialog::TransportDialog(QWidget *parent)
    : QDialog(parent)
    , m_list(new QListWidget(this))
    , m_name(new QLineEdit(this))
    , m_host(new QLineEdit(this))
    , m_port(new QSpinBox(this))
    , m_encryption(new QComboBox(this))
    , m_authentication(new QComboBox(this))
    , m_user(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_storePassword(new QCheckBox(i18nc("@option:check", "Keep the password in the keyring"), this))
    , m_message(new QLabel(this))
{
    setWindowTitle(i18nc("@title:window", "Transports"));
    m_list->setObjectName(QStringLiteral("transports"));
    m_name->setObjectName(QStringLiteral("name"));
    m_host->setObjectName(QStringLiteral("host"));
    m_port->setObjectName(QStringLiteral("port"));
    m_user->setObjectName(QStringLiteral("user"));
    m_password->setObjectName(QStringLiteral("password"));
    m_message->setObjectName(QStringLiteral("transportMessage"));

    m_port->setRange(0, 65535);
    // At 0, the lowest value, the spin box shows this text instead of a number; applyChanges
    // stores the 0 as it is.
    m_port->setSpecialValueText(i18nc("@item:inlistbox port", "Usual port"));
    m_encryption->addItem(i18nc("@item:inlistbox encryption", "None"), Transport::NoEncryption);
    m_encryption->addItem(i18nc("@item:inlistbox encryption", "STARTTLS"), Transport::StartTls);
    m_encryption->addItem(i18nc("@item:inlistbox encryption", "TLS"), Transport::Tls);
    m_authentication->addItem(i18nc("@item:inlistbox login", "No login"), Transport::NoAuthentication);
    m_authentication->addItem(i18nc("@item:inlistbox login", "Best the server offers"), Transport::AnyMethod);
    m_authentication->addItem(QStringLiteral("PLAIN"), Transport::Plain);
    m_authentication->addItem(QStringLiteral("LOGIN"), Transport::Login);
    m_authentication->addItem(QStringLiteral("CRAM-MD5"), Transport::CramMd5);
    m_password->setEchoMode(QLineEdit::Password);
    // The field is not filled with the stored password. Left empty, it makes applyChanges leave
    // that password alone, as long as keeping it is switched on.
    m_password->setPlaceholderText(i18nc("@info:placeholder", "Unchanged"));
    m_storePassword->setChecked(true);
    m_message->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(i18nc("@label:textbox", "Name:"), m_name);
    form->addRow(i18nc("@label:textbox", "Server:"), m_host);
    form->addRow(i18nc("@label:spinbox", "Port:"), m_port);
    form->addRow(i18nc("@label:listbox", "Encryption:"), m_encryption);
    form->addRow(i18nc("@label:listbox", "Login:"), m_authentication);
    form->addRow(i18nc("@label:textbox", "User name:"), m_user);
    form->addRow(i18nc("@label:textbox", "Password:"), m_password);
    form->addRow(QString(), m_storePassword);

    auto *add = new QPushButton(i18nc("@action:button", "Add"), this);
    add->setObjectName(QStringLiteral("addTransport"));
    m_apply = new QPushButton(i18nc("@action:button", "Save"), this);
    m_apply->setObjectName(QStringLiteral("saveTransport"));
    m_remove = new QPushButton(i18nc("@action:button", "Remove"), this);
    m_remove->setObjectName(QStringLiteral("removeTransport"));
    m_default = new QPushButton(i18nc("@action:button", "Make Default"), this);
    m_default->setObjectName(QStringLiteral("defaultTransport"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_default);
    buttons->addStretch();

    auto *right = new QVBoxLayout;
    right->addLayout(form);
    right->addLayout(buttons);
    right->addWidget(m_message);
    right->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(m_list, 1);
    top->addLayout(right, 2);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(close);

    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentRowChanged, this, &TransportDialog::showTransport);
    connect(add, &QPushButton::clicked, this, &TransportDialog::addTransport);
    connect(m_apply, &QPushButton::clicked, this, &TransportDialog::applyChanges);
    connect(m_remove, &QPushButton::clicked, this, &TransportDialog::removeTransport);
    connect(m_default, &QPushButton::clicked, this, &TransportDialog::makeDefault);
    // Has to come after the widgets are built: reload ends in showTransport, which sets the form
    // fields and the three buttons that depend on a selection.
    reload(TransportManager::self()->defaultTransportId());
    resize(640, 360);
}

int TransportDialog::currentId() const
{
    const QListWidgetItem *item = m_list->currentItem();
    // 0 means that no row is selected; removeTransport turns that value away.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

// Rebuilds the list from the manager and selects the row of selectId. An id without a row, such as
// the 0 passed after a removal, falls back to the first row; an empty list leaves nothing
// selected.
void TransportDialog::reload(int selectId)
{
    TransportManager *manager = TransportManager::self();
    const int defaultId = manager->defaultTransportId();
    // Clearing and filling the list move its current row. With its signals blocked, showTransport
    // does not run on a half-built list but once, by the call at the end.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const Transport &t : manager->transports()) {
        auto *item = new QListWidgetItem(
            t.id() == defaultId ? i18nc("@item the default transport", "%1 (default)", t.name()) : t.name(), m_list);
        item->setData(Qt::UserRole, t.id());
        if (t.id() == selectId) {
            m_list->setCurrentItem(item);
        }
    }
    if (!m_list->currentItem() && m_list->count() > 0) {
        m_list->setCurrentRow(0);
    }
    showTransport();
}

void TransportDialog::showTransport()
{
    const Transport t = TransportManager::self()->transport(currentId());
    const bool have = t.isValid();
    m_apply->setEnabled(have);
    m_remove->setEnabled(have);
    m_default->setEnabled(have);
    m_name->setText(t.name());
    m_host->setText(t.host());
    m_port->setValue(have ? t.port() : 0);
    // findData gives -1 for a value the box does not offer; qMax turns that into index 0, so the
    // first entry is shown: None here, No login for the box below.
    m_encryption->setCurrentIndex(qMax(0, m_encryption->findData(have ? t.encryption() : Transport::NoEncryption)));
    m_authentication->setCurrentIndex(
        qMax(0, m_authentication->findData(have ? t.authentication() : Transport::NoAuthentication)));
    m_user->setText(t.userName());
    // Emptied at each change of selection, so a password typed for one transport is not saved with
    // the next.
    m_password->clear();
    // Without a transport the box is ticked, the same start as in the constructor.
    m_storePassword->setChecked(!have || t.storePassword());
}

void TransportDialog::showError(const QString &text)
{
    m_message->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_message->setText(text);
}

void TransportDialog::showInfo(const QString &text)
{
    // The label is shared with showError; an empty style sheet takes back the red set there.
    m_message->setStyleSheet(QString());
    m_message->setText(text);
}

void TransportDialog::addTransport()
{
    Transport t;
    t.setName(m_name->text().trimmed().isEmpty() ? i18nc("@item name of a new transport", "New transport")
                                                 : m_name->text().trimmed());
    // applyChanges refuses an empty server, so a blank field becomes localhost here.
    t.setHost(m_host->text().trimmed().isEmpty() ? QStringLiteral("localhost") : m_host->text().trimmed());
    const Transport stored = TransportManager::self()->addTransport(t);
    // On failure the list is not reloaded, so the form keeps what was typed for another try.
    if (!stored.isValid()) {
        showError(i18n("Could not add the transport: %1", TransportManager::self()->lastError()));
        return;
    }
    reload(stored.id());
    // The form shows the new transport; saving it stores the rest.
    applyChanges();
}

void TransportDialog::applyChanges()
{
    // Starting from the manager's transport, not a new one, keeps its id and whatever the form
    // does not show.
    Transport t = TransportManager::self()->transport(currentId());
    if (!t.isValid()) {
        return;
    }
    if (m_host->text().trimmed().isEmpty()) {
        showError(i18n("Give the name or address of the mail server."));
        return;
    }
    // A blank name keeps the old one, whereas a blank server has already stopped the save above.
    t.setName(m_name->text().trimmed().isEmpty() ? t.name() : m_name->text().trimmed());
    t.setHost(m_host->text().trimmed());
    t.setPort(m_port->value());
    t.setEncryption(Transport::Encryption(m_encryption->currentData().toInt()));
    t.setAuthentication(Transport::Authentication(m_authentication->currentData().toInt()));
    t.setUserName(m_user->text().trimmed());
    t.setStorePassword(m_storePassword->isChecked());
    // Taken before reload, which ends in showTransport and empties the field; read after it, the
    // password would be blank.
    const QString password = m_password->text();
    if (!TransportManager::self()->updateTransport(t)) {
        showError(i18n("Could not save the transport: %1", TransportManager::self()->lastError()));
        return;
    }
    reload(t.id());
    PasswordStore *passwords = TransportManager::self()->passwordStore();
    // Used for both writing and deleting; an empty error text means success. The transport itself
    // is stored by then, so a failure here concerns the password alone.
    const auto done = [this](const QString &error) {
        if (error.isEmpty()) {
            showInfo(i18n("Saved."));
        } else {
            showError(i18n("The transport was saved, but not its password: %1", error));
        }
    };
    // With keeping switched off the stored password is deleted, whatever the field held. Otherwise
    // a typed password is written, and an empty field leaves the password store untouched.
    if (!t.storePassword()) {
        passwords->deletePassword(t.passwordKey(), this, done);
    } else if (!password.isEmpty()) {
        passwords->writePassword(t.passwordKey(), password, this, done);
    } else {
        showInfo(i18n("Saved."));
    }
}

void TransportDialog::removeTransport()
{
    const int id = currentId();
    if (id <= 0) {
        return;
    }
    if (!TransportManager::self()->removeTransport(id)) {
        showError(i18n("Could not remove the transport: %1", TransportManager::self()->lastError()));
        return;
    }
    // Removes the message of an earlier action, which could speak of the transport just removed.
    showInfo(QString());
    reload(0);
}

void TransportDialog::makeDefault()
{
    const int id = currentId();
    if (!TransportManager::self()->setDefaultTransportId(id)) {
        showError(i18n("Could not make the transport the default: %1", TransportManager::self()->lastError()));
        return;
    }
    // The default mark is part of the row text, so the list is rebuilt to move it; passing id
    // keeps the same row selected.
    reload(id);
}

} // namespace OrvelMail
