# Tests of the special collections: markers, registry, request and discovery jobs.
set(_special_libs OrvelVellum::OrvelStorage OrvelVellum::OrvelDesktop)
orvel_add_test(specialcollectionattributetest SOURCES specialcollectionattributetest.cpp LIBS ${_special_libs})
orvel_add_test(entitydisplayattributetest SOURCES entitydisplayattributetest.cpp LIBS ${_special_libs})
orvel_add_test(specialcollectionstest SOURCES specialcollectionstest.cpp specialcollectionsfixture.h storefixture.h
  LIBS ${_special_libs})
orvel_add_test(specialcollectionsrequestjobtest SOURCES specialcollectionsrequestjobtest.cpp
  specialcollectionsfixture.h storefixture.h LIBS ${_special_libs})
orvel_add_test(specialcollectionsdiscoveryjobtest SOURCES specialcollectionsdiscoveryjobtest.cpp
  specialcollectionsfixture.h storefixture.h LIBS ${_special_libs})
