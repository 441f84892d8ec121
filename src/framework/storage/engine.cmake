# The embedded store and its jobs: SQLite through Qt SQL on a store thread.
find_package(SQLite3 REQUIRED)
target_link_libraries(OrvelVellumStorage PRIVATE SQLite::SQLite3)
target_sources(OrvelVellumStorage PRIVATE
  collectioncreatejob.cpp
  collectiondeletejob.cpp
  collectionfetchjob.cpp
  collectionfetchscope.cpp
  collectionmodifyjob.cpp
  collectionstatisticsjob.cpp
  itemcreatejob.cpp
  itemdeletejob.cpp
  itemfetchjob.cpp
  itemfetchscope.cpp
  itemmodifyjob.cpp
  itemmovejob.cpp
  job.cpp
  monitor.cpp
  session.cpp
  store.cpp
  storedb.cpp
  storerecords.cpp
  storeserver.cpp
  storewrite.cpp
  transactionsequence.cpp
)
orvel_install_headers(OrvelVellumStorage
  collectioncreatejob.h
  collectiondeletejob.h
  collectionfetchjob.h
  collectionfetchscope.h
  collectionmodifyjob.h
  collectionstatisticsjob.h
  itemcreatejob.h
  itemdeletejob.h
  itemfetchjob.h
  itemfetchscope.h
  itemmodifyjob.h
  itemmovejob.h
  job.h
  monitor.h
  session.h
  store.h
  transactionsequence.h
)
