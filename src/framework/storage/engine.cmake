# The embedded store and its jobs.
target_sources(OrvelVellumStorage PRIVATE
)
orvel_install_headers(OrvelVellumStorage
)
