# Tests of the storage seam's value classes.
set(_values_libs OrvelVellum::OrvelStorage OrvelVellum::OrvelMime)
orvel_add_test(attributefactorytest SOURCES attributefactorytest.cpp testattribute.h LIBS ${_values_libs})
orvel_add_test(collectiontest SOURCES collectiontest.cpp testattribute.h LIBS ${_values_libs})
orvel_add_test(itemtest SOURCES itemtest.cpp testattribute.h LIBS ${_values_libs})
orvel_add_test(itempayloadtest SOURCES itempayloadtest.cpp LIBS ${_values_libs})
