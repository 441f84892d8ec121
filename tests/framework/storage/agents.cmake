# Tests of the agent types, the instance registry and its jobs, and the server manager.
orvel_add_test(servermanagertest SOURCES servermanagertest.cpp LIBS OrvelVellum::OrvelStorage)
orvel_add_test(agentmanagertest SOURCES agentmanagertest.cpp agenttestfixture.h LIBS OrvelVellum::OrvelStorage)
orvel_add_test(agentinstancecreatejobtest SOURCES agentinstancecreatejobtest.cpp agenttestfixture.h
  LIBS OrvelVellum::OrvelStorage)
orvel_add_test(agentinstanceremovejobtest SOURCES agentinstanceremovejobtest.cpp agenttestfixture.h
  LIBS OrvelVellum::OrvelStorage)
