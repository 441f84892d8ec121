// The IMAP resource of this build: it registers for its instance, keeps the
// account's root folder and serves the account's settings at "/Settings"
// (ImapSettings), but cannot reach a server, so it says it is not
// configured.
#include "imapsettings.h"
#include "imapsettingsadaptor.h"

#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/resourcebase.h>

#include <QDBusConnection>

namespace {

class ImapResource : public Orvel::ResourceBase
{
public:
    explicit ImapResource(const QString &identifier)
        : ResourceBase(identifier)
        , m_settings(new ImapSettings(settings(), this))
    {
        new ImapSettingsAdaptor(m_settings);
        // Registered before the service name (AgentBase does that after
        // this), so a client that sees the name finds the settings too. A
        // setup run has no bus and serves nothing.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            bus.registerObject(QStringLiteral("/Settings"), m_settings, QDBusConnection::ExportAdaptors);
        }
    }

protected:
    void rootCollectionReady(const Orvel::Collection &) override
    {
        setStatus(Orvel::AgentInstance::NotConfigured,
                  i18nc("@info agent status", "This build of the library cannot reach IMAP servers."));
    }

private:
    ImapSettings *const m_settings; // child of the resource
};

} // namespace

int main(int argc, char **argv)
{
    return Orvel::AgentBase::init<ImapResource>(argc, argv);
}
