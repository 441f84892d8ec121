// Prints one status through the installed headers and libraries, including a
// flag name, which is data exported by the library.
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/messagepart.h>
#include <OrvelVellum/messagestatus.h>
// The outbox headers stand on their own with the attribute and seam headers.
#include <OrvelVellum/dispatcherinterface.h>
#include <OrvelVellum/filteraction.h>
#include <OrvelVellum/filteractionjob.h>
#include <OrvelVellum/messagequeuejob.h>

// The seams' installed headers, each with its folder.
#include <OrvelVellumDesktop/vjob.h>
#include <OrvelVellumMime/vellummessage.h>
#include <OrvelVellumStorage/item.h>
#include <OrvelVellumStorage/itemfetchjob.h>

#include <QTextStream>

#include <type_traits>

static_assert(std::is_trivially_copyable<Orvel::DispatcherInterface>::value, "a handle without data");

int main()
{
    Orvel::MessageStatus status = Orvel::MessageStatus::statusRead();
    status.setImportant(true);
    QTextStream out(stdout);
    out << status.statusStr() << ' ' << status.toQInt32() << ' ' << Orvel::MessageFlags::Flagged << ' '
        << Orvel::MessagePart::Envelope << '\n';
    return 0;
}
