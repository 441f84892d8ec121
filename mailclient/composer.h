// Composer: a dialog that writes one plain-text message and queues it in
// the outbox with MessageQueueJob, for one transport, to be sent now, when
// the user sends queued messages, or at a time. Stores nothing but the one
// queued item.
#pragma once

#include <QDialog>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace OrvelMail {

class Composer : public QDialog
{
    Q_OBJECT
public:
    enum When { SendNow = 0, SendLater = 1, SendAt = 2 };

    explicit Composer(QWidget *parent = nullptr);

    // Reloads the transports, keeping the chosen one when it is still there.
    void reloadTransports();

Q_SIGNALS:
    // The message is in the outbox; now is true when it goes out without
    // the user asking again.
    void queued(bool now);

private:
    void send();
    void setBusy(bool busy);
    void showError(const QString &text);

    QComboBox *m_transport;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QLineEdit *m_cc;
    QLineEdit *m_bcc;
    QLineEdit *m_subject;
    QPlainTextEdit *m_body;
    QComboBox *m_when;
    QDateTimeEdit *m_at;
    QLabel *m_error;
    QPushButton *m_send;
};

} // namespace OrvelMail
