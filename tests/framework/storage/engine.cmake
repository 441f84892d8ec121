# Tests of the store, its jobs, transactions and the monitor, each on a real
# store in a temporary directory.
set(_engine_libs OrvelVellum::OrvelStorage OrvelVellum::OrvelMime OrvelVellum::OrvelDesktop)

# The second process of the monitor and store tests.
add_executable(storetesthelper storetesthelper.cpp)
target_link_libraries(storetesthelper PRIVATE ${_engine_libs})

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
    jobtest
    monitortest
    sessiontest
    storetest
    transactionsequencetest
)
  orvel_add_test(${_test} SOURCES ${_test}.cpp storefixture.h LIBS ${_engine_libs})
endforeach()
foreach(_test monitortest storetest)
  target_compile_definitions(${_test} PRIVATE STORE_TEST_HELPER="$<TARGET_FILE:storetesthelper>")
  target_link_libraries(${_test} PRIVATE Qt5::Sql)
  add_dependencies(${_test} storetesthelper)
endforeach()
# Tests that put a store's file into states the store never writes itself.
foreach(_test itemfetchjobtest storetest)
  target_sources(${_test} PRIVATE foreigndatabase.h)
  target_link_libraries(${_test} PRIVATE Qt5::Sql)
endforeach()
