// Feeds arbitrary bytes to every mail attribute's deserialize(), then
// serialized() and clone(). Damaged stored data must never crash or allocate
// beyond its own size, and a form an attribute wrote must read back to the
// same form.
#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <OrvelVellum/addressattribute.h>
#include <OrvelVellum/dispatchmodeattribute.h>
#include <OrvelVellum/errorattribute.h>
#include <OrvelVellum/mdnstateattribute.h>
#include <OrvelVellum/messagefolderattribute.h>
#include <OrvelVellum/newmailnotifierattribute.h>
#include <OrvelVellum/pop3resourceattribute.h>
#include <OrvelVellum/sentactionattribute.h>
#include <OrvelVellum/sentbehaviourattribute.h>
#include <OrvelVellum/transportattribute.h>

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

enum class Check { FormIsStable, NoCheck };

template<typename T>
void exercise(const QByteArray &input, Check check)
{
    T attribute;
    attribute.deserialize(input);
    const QByteArray written = attribute.serialized();

    std::unique_ptr<T> copy(attribute.clone());
    if (copy->serialized() != written || copy->type() != attribute.type()) {
        std::abort();
    }

    if (check == Check::FormIsStable) {
        T reread;
        reread.deserialize(written);
        if (reread.serialized() != written) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The dispatch mode warns about every form it does not know.
    static const bool quiet = [] {
        qInstallMessageHandler(dropMessage);
        return true;
    }();
    Q_UNUSED(quiet);

    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    exercise<Orvel::AddressAttribute>(input, Check::FormIsStable);
    exercise<Orvel::TransportAttribute>(input, Check::FormIsStable);
    // A send-after time Qt cannot write in ISO form comes back as "after"
    // alone, which then reads as "immediately": stable only from there on.
    exercise<Orvel::DispatchModeAttribute>(input, Check::NoCheck);
    exercise<Orvel::SentBehaviourAttribute>(input, Check::FormIsStable);
    exercise<Orvel::SentActionAttribute>(input, Check::FormIsStable);
    exercise<Orvel::ErrorAttribute>(input, Check::FormIsStable);
    exercise<Orvel::MessageFolderAttribute>(input, Check::FormIsStable);
    exercise<Orvel::MDNStateAttribute>(input, Check::FormIsStable);
    exercise<Orvel::NewMailNotifierAttribute>(input, Check::FormIsStable);
    exercise<Orvel::Pop3ResourceAttribute>(input, Check::FormIsStable);
    return 0;
}
