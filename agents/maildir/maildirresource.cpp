// The local mail folders resource: owns the folders of one "Local Mail
// Folders" instance. It keeps its root folder in existence (ResourceBase),
// its remote id the folder path of the "Path" setting, and tells how many
// folders it holds; the mail itself lives in the store.
#include <OrvelVellumDesktop/vconfiggroup.h>
#include <OrvelVellumDesktop/vi18n.h>
#include <OrvelVellumStorage/collectionfetchjob.h>
#include <OrvelVellumStorage/collectionfetchscope.h>
#include <OrvelVellumStorage/resourcebase.h>

namespace {

class MaildirResource : public Orvel::ResourceBase
{
public:
    explicit MaildirResource(const QString &identifier)
        : ResourceBase(identifier)
    {
    }

protected:
    void rootCollectionReady(const Orvel::Collection &root) override
    {
        auto *fetch = new Orvel::CollectionFetchJob(root, Orvel::CollectionFetchJob::Recursive, session());
        fetch->fetchScope().setResource(identifier());
        connect(fetch, &VJob::result, this, [this, fetch] {
            if (fetch->error()) {
                setStatus(Orvel::AgentInstance::Broken,
                          i18nc("@info agent status", "Could not read the folders: %1", fetch->errorString()));
                return;
            }
            // The root counts as a folder of its own.
            const int folders = fetch->collections().size() + 1;
            setStatus(Orvel::AgentInstance::Idle,
                      i18ncp("@info agent status", "Ready: one folder.", "Ready: %1 folders.", folders));
        });
    }

    QString rootRemoteId() const override
    {
        return settings()->group(QStringLiteral("General")).readEntry(QStringLiteral("Path"), QString());
    }

    void reconfigure() override
    {
        if (rootCollection().isValid()) {
            rootCollectionReady(rootCollection());
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    return Orvel::AgentBase::init<MaildirResource>(argc, argv);
}
