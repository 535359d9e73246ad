# The build version of the source tree at source_dir, as the module's version strings
# and the package's name carry it: ZORVEN_VERSION_STRING is project_version
# (major.minor.release) and the local revision, ZORVEN_LOCAL_REV, the number of commits
# of the tree's own git checkout; ZORVEN_SHA is the commit's id, eight hexadecimal
# digits. Outside a checkout they are 0 and 00000000.
function(zorven_version source_dir project_version)
  set(ZORVEN_LOCAL_REV 0)
  set(ZORVEN_SHA 00000000)

  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only the project's own checkout counts, not a repository that happens to enclose it.
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
      WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE toplevel
      RESULT_VARIABLE toplevel_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    get_filename_component(source_real "${source_dir}" REALPATH)
    if(toplevel_result EQUAL 0)
      get_filename_component(toplevel "${toplevel}" REALPATH)
    endif()
    if(toplevel_result EQUAL 0 AND toplevel STREQUAL source_real)
      execute_process(COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
        WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE rev
        RESULT_VARIABLE rev_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=8 HEAD
        WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE sha
        RESULT_VARIABLE sha_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(rev_result EQUAL 0 AND rev MATCHES "^[0-9]+$")
        set(ZORVEN_LOCAL_REV "${rev}")
      endif()
      if(sha_result EQUAL 0 AND sha MATCHES "^[0-9a-f]+$")
        string(SUBSTRING "${sha}" 0 8 ZORVEN_SHA)
      endif()
    endif()
  endif()

  set(ZORVEN_VERSION_STRING "${project_version}.${ZORVEN_LOCAL_REV}")
  set(ZORVEN_LOCAL_REV "${ZORVEN_LOCAL_REV}" PARENT_SCOPE)
  set(ZORVEN_SHA "${ZORVEN_SHA}" PARENT_SCOPE)
  set(ZORVEN_VERSION_STRING "${ZORVEN_VERSION_STRING}" PARENT_SCOPE)
endfunction()
