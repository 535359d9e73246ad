# Writes versionlib.cpp from its template. Run as a build step (cmake -P) so that every
# build picks up the current revision; the output is rewritten only when it changes.
#
# Inputs: SOURCE_DIR, TEMPLATE, OUTPUT, PROJECT_VERSION (major.minor.release).
include("${CMAKE_CURRENT_LIST_DIR}/version.cmake")
zorven_version("${SOURCE_DIR}" "${PROJECT_VERSION}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
