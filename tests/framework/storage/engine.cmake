# Tests of the store, its jobs, transactions and the monitor, each on a real
# store in a temporary directory.
set(_engine_libs OrvelVellum::OrvelStorage OrvelVellum::OrvelMime OrvelVellum::OrvelDesktop)
foreach(_test
    collectioncreatejobtest
    collectiondeletejobtest
    collectionfetchjobtest
    collectionmodifyjobtest
    collectionstatisticsjobtest
    itemcreatejobtest
    itemdeletejobtest
    itemfetchjobtest
    itemmodifyjobtest
    itemmovejobtest
    transactionsequencetest
)
  orvel_add_test(${_test} SOURCES ${_test}.cpp storefixture.h LIBS ${_engine_libs})
endforeach()
