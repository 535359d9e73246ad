# The server-ready tree that `cmake --install` lays out and CPack packs into one
# archive: the module file where the host looks for modules, the include where the
# plugin compiler looks for includes, and the docs.
set(REGEX_INSTALL_MODULE_DIR "modules" CACHE STRING "Folder of the module file in the install tree")
set(REGEX_INSTALL_INCLUDE_DIR "scripting/include" CACHE STRING "Folder of the Pawn include in the install tree")
set(REGEX_INSTALL_DOC_DIR "docs/regex" CACHE STRING "Folder of the docs in the install tree")

install(TARGETS regex_module LIBRARY DESTINATION "${REGEX_INSTALL_MODULE_DIR}")
install(FILES "${PROJECT_SOURCE_DIR}/scripting/include/regex.inc"
  DESTINATION "${REGEX_INSTALL_INCLUDE_DIR}")
install(FILES
  "${PROJECT_SOURCE_DIR}/README.md"
  "${PROJECT_SOURCE_DIR}/docs/templates.md"
  "${PROJECT_SOURCE_DIR}/docs/natives.md"
  DESTINATION "${REGEX_INSTALL_DOC_DIR}")

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME "regex_zorven")
set(CPACK_PACKAGE_FILE_NAME "regex_zorven-${PROJECT_VERSION}-i386")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Regular expressions for Zorven plugins")
include(CPack)
