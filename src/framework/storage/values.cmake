# Value classes of the storage seam.
target_sources(OrvelVellumStorage PRIVATE
  placeholder.cpp
)
orvel_install_headers(OrvelVellumStorage
)
