// TransportDialog: the user's mail transports (SMTP servers): add, change,
// remove, choose the default. Settings go to TransportManager; a password
// goes to its password store (the keyring), never to the settings file.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace OrvelMail {

class TransportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TransportDialog(QWidget *parent = nullptr);

private:
    void reload(int selectId);
    void showTransport();
    void addTransport();
    void applyChanges();
    void removeTransport();
    void makeDefault();
    void showError(const QString &text);
    void showInfo(const QString &text);
    int currentId() const;

    QListWidget *m_list;
    QLineEdit *m_name;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QComboBox *m_encryption;
    QComboBox *m_authentication;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QCheckBox *m_storePassword;
    QLabel *m_message;
    QPushButton *m_apply;
    QPushButton *m_remove;
    QPushButton *m_default;
};

} // namespace OrvelMail
