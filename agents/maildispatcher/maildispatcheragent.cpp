// The mail dispatcher agent: one instance ("orvel_maildispatcher_agent"),
// started with the first client. It registers on the bus and reports idle;
// sending the queued messages is not part of it yet.
#include <OrvelVellumStorage/agentbase.h>

namespace {

class MailDispatcherAgent : public Orvel::AgentBase
{
public:
    explicit MailDispatcherAgent(const QString &identifier)
        : AgentBase(identifier)
    {
    }
};

} // namespace

int main(int argc, char **argv)
{
    return Orvel::AgentBase::init<MailDispatcherAgent>(argc, argv);
}
