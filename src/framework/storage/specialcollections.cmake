# Special collections of the storage framework.
target_sources(OrvelVellumStorage PRIVATE
)
orvel_install_headers(OrvelVellumStorage
)
