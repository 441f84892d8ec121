# Value classes of the storage seam: items, collections, attributes, payloads.
target_sources(OrvelVellumStorage PRIVATE
  attribute.cpp
  attributefactory.cpp
  attributestorage.cpp
  collection.cpp
  collectionstatistics.cpp
  item.cpp
  itempayloadinternals.cpp
)
orvel_install_headers(OrvelVellumStorage
  attribute.h
  attributefactory.h
  collection.h
  collectionstatistics.h
  item.h
  itempayloadinternals_p.h
)
