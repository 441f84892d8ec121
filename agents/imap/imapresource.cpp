// The IMAP resource of this build: it registers for its instance and keeps
// the account's root folder, but cannot reach a server, so it says it is
// not configured. Clients then skip it (no settings object on the bus).
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/resourcebase.h>

namespace {

class ImapResource : public Orvel::ResourceBase
{
public:
    explicit ImapResource(const QString &identifier)
        : ResourceBase(identifier)
    {
    }

protected:
    void rootCollectionReady(const Orvel::Collection &) override
    {
        setStatus(Orvel::AgentInstance::NotConfigured,
                  i18nc("@info agent status", "This build of the library cannot reach IMAP servers."));
    }
};

} // namespace

int main(int argc, char **argv)
{
    return Orvel::AgentBase::init<ImapResource>(argc, argv);
}
