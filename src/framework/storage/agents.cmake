# Agents: agent types, the instance registry and its jobs, the server manager.
target_sources(OrvelVellumStorage PRIVATE
  agentinstance.cpp
  agentinstancecreatejob.cpp
  agentinstanceremovejob.cpp
  agentmanager.cpp
  agenttype.cpp
  servermanager.cpp
)
orvel_install_headers(OrvelVellumStorage
  agentinstance.h
  agentinstancecreatejob.h
  agentinstanceremovejob.h
  agentmanager.h
  agenttype.h
  servermanager.h
)
