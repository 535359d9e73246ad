# Read by CPack before it packs (CPACK_PROJECT_CONFIG_FILE): the archives are named after
# the full version of the module file they hold, major.minor.release.revision, as the
# build last wrote it.
if(NOT EXISTS "${CPACK_REGEX_VERSION_FILE}")
  message(FATAL_ERROR "No version file ${CPACK_REGEX_VERSION_FILE}: build before packing.")
endif()
file(STRINGS "${CPACK_REGEX_VERSION_FILE}" regex_version LIMIT_COUNT 1)
set(CPACK_PACKAGE_VERSION "${regex_version}")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${regex_version}-i386")
set(CPACK_ARCHIVE_SERVER_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
set(CPACK_ARCHIVE_DEBUG_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-debug")
