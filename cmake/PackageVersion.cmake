# Read by CPack before it packs (CPACK_PROJECT_CONFIG_FILE): the archives are named after
# the module file's full version, major.minor.release.revision, worked out the same way
# as for the module's version strings. CPack builds the project before it installs it
# into the archives, so the module file it packs carries this version too, even when a
# commit came after the last build.
include("${CPACK_REGEX_VERSION_SCRIPT}")
zorven_version("${CPACK_REGEX_SOURCE_DIR}" "${CPACK_REGEX_PROJECT_VERSION}")
set(CPACK_PACKAGE_VERSION "${ZORVEN_VERSION_STRING}")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${ZORVEN_VERSION_STRING}-i386")
set(CPACK_ARCHIVE_SERVER_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}")
set(CPACK_ARCHIVE_DEBUG_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-debug")
