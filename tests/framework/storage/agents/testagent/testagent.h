// The agent the agent tests run: reports what it is told, crashes when told
// to, and reads two switches from its settings: "CrashAtStart" (dies before
// registering, every time) and "NeverRegister" (runs but never appears on
// the bus).
#pragma once

#include <OrvelVellumStorage/agentbase.h>

class TestAgent : public Orvel::AgentBase
{
    Q_OBJECT
public:
    explicit TestAgent(const QString &identifier);

public Q_SLOTS:
    void setStatus(int status, const QString &message);
    void crash();
    QString setting(const QString &key);
};
