// Prints one status through the installed headers and libraries, including a
// flag name, which is data exported by the library.
#include <OrvelVellum/messageflags.h>
#include <OrvelVellum/messagepart.h>
#include <OrvelVellum/messagestatus.h>

// The seams' headers come along by plain name.
#include <OrvelVellumDesktop/vjob.h>

#include <QTextStream>

int main()
{
    Orvel::MessageStatus status = Orvel::MessageStatus::statusRead();
    status.setImportant(true);
    QTextStream out(stdout);
    out << status.statusStr() << ' ' << status.toQInt32() << ' ' << Orvel::MessageFlags::Flagged << ' '
        << Orvel::MessagePart::Envelope << '\n';
    return 0;
}
