# Special collections of the storage framework.
target_sources(OrvelVellumStorage PRIVATE
  entitydisplayattribute.cpp
  specialcollectionattribute.cpp
  specialcollections.cpp
  specialcollections_debug.cpp
  specialcollectionsdiscoveryjob.cpp
  specialcollectionsrequestjob.cpp
)
orvel_install_headers(OrvelVellumStorage
  entitydisplayattribute.h
  specialcollectionattribute.h
  specialcollections.h
  specialcollectionsdiscoveryjob.h
  specialcollectionsrequestjob.h
)
