// MessageViewer: shows one message of the store, its main headers and its
// text body, read with a fetch job of its own. Reads only.
#pragma once

#include <OrvelVellumStorage/item.h>

#include <QTextBrowser>

class VJob;

namespace OrvelMail {

class MessageViewer : public QTextBrowser
{
    Q_OBJECT
public:
    explicit MessageViewer(QWidget *parent = nullptr);

    // Fetches the whole message and shows it; an invalid item clears the view.
    void showItem(const Orvel::Item &item);
    Orvel::Item item() const;

Q_SIGNALS:
    // The message could not be read.
    void errorOccurred(const QString &text);

private:
    void render(const Orvel::Item &item);

    Orvel::Item m_item;
    // The fetch of the message last asked for; answers of earlier ones are
    // dropped, so a slow fetch never replaces a newer message.
    VJob *m_fetch = nullptr;
};

} // namespace OrvelMail
