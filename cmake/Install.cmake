# The server tree that `cmake --install` lays out and CPack packs: the module file where
# the host looks for modules, the include where the plugin compiler looks for includes,
# and the docs for the people who install and use them (docs/server.md becomes their
# README). The tree mirrors the host's own folder, so the archives have no top folder:
# they unpack into it.
#
# Two components, one archive each:
#   server  the stripped module file, the include and the docs: what `cmake --install`
#           installs when no component is named;
#   debug   the module's debug information, regex_zorven_i386.so.debug beside the module
#           file, where a debugger looks for it by the module's debug link
#           (`cmake --install BUILD --component debug`).
set(REGEX_INSTALL_MODULE_DIR "modules" CACHE STRING "Folder of the module file in the install tree")
set(REGEX_INSTALL_INCLUDE_DIR "scripting/include" CACHE STRING "Folder of the Pawn include in the install tree")
set(REGEX_INSTALL_DOC_DIR "docs/regex" CACHE STRING "Folder of the docs in the install tree")
set(REGEX_INSTALL_TOOL_DIR "scripting" CACHE STRING "Folder of regex-try in the install tree")

# The shipped module file is the built one without its symbol table and debug
# information (a fifth of the size), and with a debug link to the file that keeps them.
# The built file stays whole for the tests and tools.
if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
  message(FATAL_ERROR "objcopy and strip (binutils) are needed to make the shipped module file.")
endif()
set(shipped_dir "${PROJECT_BINARY_DIR}/shipped")
set(shipped_module "${shipped_dir}/regex_zorven_i386.so")
add_custom_command(OUTPUT "${shipped_module}" "${shipped_module}.debug"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${shipped_dir}"
  COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:regex_module>" "${shipped_module}.debug"
  COMMAND "${CMAKE_STRIP}" -o "${shipped_module}" "$<TARGET_FILE:regex_module>"
  COMMAND "${CMAKE_OBJCOPY}" "--add-gnu-debuglink=${shipped_module}.debug" "${shipped_module}"
  DEPENDS regex_module
  COMMENT "Stripping the module file for shipping, its debug information kept apart"
  VERBATIM)
add_custom_target(regex_module_shipped ALL DEPENDS "${shipped_module}" "${shipped_module}.debug")

install(PROGRAMS "${shipped_module}" DESTINATION "${REGEX_INSTALL_MODULE_DIR}" COMPONENT server)

# regex-try, stripped too; installed, it loads the module file of its own tree
# (../modules/ from its folder).
if(TARGET regex_try)
  set(shipped_tool "${shipped_dir}/regex-try")
  add_custom_command(OUTPUT "${shipped_tool}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${shipped_dir}"
    COMMAND "${CMAKE_STRIP}" -o "${shipped_tool}" "$<TARGET_FILE:regex_try>"
    DEPENDS regex_try
    COMMENT "Stripping regex-try for shipping"
    VERBATIM)
  add_custom_target(regex_try_shipped ALL DEPENDS "${shipped_tool}")
  install(PROGRAMS "${shipped_tool}" DESTINATION "${REGEX_INSTALL_TOOL_DIR}" COMPONENT server)
endif()
install(FILES "${shipped_module}.debug" DESTINATION "${REGEX_INSTALL_MODULE_DIR}"
  COMPONENT debug EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_SOURCE_DIR}/scripting/include/regex.inc"
  DESTINATION "${REGEX_INSTALL_INCLUDE_DIR}" COMPONENT server)
install(FILES "${PROJECT_SOURCE_DIR}/docs/server.md"
  DESTINATION "${REGEX_INSTALL_DOC_DIR}" RENAME README.md COMPONENT server)
install(FILES "${PROJECT_SOURCE_DIR}/docs/guide.md" "${PROJECT_SOURCE_DIR}/docs/templates.md"
  "${PROJECT_SOURCE_DIR}/docs/natives.md" "${PROJECT_SOURCE_DIR}/docs/regex-try.md"
  DESTINATION "${REGEX_INSTALL_DOC_DIR}" COMPONENT server)

# The archives land in BUILD/package/, named after the module file's full version:
# cmake/PackageVersion.cmake works it out when CPack runs, as the build does.
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME "regex_zorven")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Regular expressions for Zorven plugins")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server debug)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_REGEX_VERSION_SCRIPT "${PROJECT_SOURCE_DIR}/support/versionlib/version.cmake")
set(CPACK_REGEX_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_REGEX_PROJECT_VERSION "${PROJECT_VERSION}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/PackageVersion.cmake")
include(CPack)
