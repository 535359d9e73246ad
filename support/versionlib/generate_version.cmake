# Writes versionlib.cpp from its template. Run as a build step (cmake -P) so that every
# build picks up the current revision; the output is rewritten only when it changes.
#
# Inputs: SOURCE_DIR, TEMPLATE, OUTPUT, PROJECT_VERSION (major.minor.release), and
# optionally VERSION_FILE: a text file that receives the full version alone (the
# package takes its version from it, so that the archive and the module agree).
set(ZORVEN_LOCAL_REV 0)
set(ZORVEN_SHA 00000000)

find_package(Git QUIET)
if(GIT_FOUND)
  # Only the project's own checkout counts, not a repository that happens to enclose it.
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE toplevel
    RESULT_VARIABLE toplevel_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  get_filename_component(source_real "${SOURCE_DIR}" REALPATH)
  if(toplevel_result EQUAL 0)
    get_filename_component(toplevel "${toplevel}" REALPATH)
  endif()
  if(toplevel_result EQUAL 0 AND toplevel STREQUAL source_real)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
      WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE rev
      RESULT_VARIABLE rev_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=8 HEAD
      WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE sha
      RESULT_VARIABLE sha_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rev_result EQUAL 0 AND rev MATCHES "^[0-9]+$")
      set(ZORVEN_LOCAL_REV "${rev}")
    endif()
    if(sha_result EQUAL 0 AND sha MATCHES "^[0-9a-f]+$")
      string(SUBSTRING "${sha}" 0 8 ZORVEN_SHA)
    endif()
  endif()
endif()

set(ZORVEN_VERSION_STRING "${PROJECT_VERSION}.${ZORVEN_LOCAL_REV}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
if(VERSION_FILE)
  file(CONFIGURE OUTPUT "${VERSION_FILE}" CONTENT "${ZORVEN_VERSION_STRING}\n")
endif()
