# PCRE 8.x for the target, linked dynamically: Debian's static archive is not
# position-independent and cannot go into a shared object.
find_path(PCRE_INCLUDE_DIR pcre.h)
find_library(PCRE_LIBRARY NAMES pcre)
if(NOT PCRE_INCLUDE_DIR OR NOT PCRE_LIBRARY)
  message(FATAL_ERROR "PCRE 8.x for i386 not found (Debian: libpcre3-dev:i386).")
endif()
file(STRINGS "${PCRE_INCLUDE_DIR}/pcre.h" pcre_major REGEX "^#define PCRE_MAJOR +[0-9]+")
if(NOT pcre_major MATCHES " 8$")
  message(FATAL_ERROR "pcre.h at ${PCRE_INCLUDE_DIR} is not from the 8.x series.")
endif()
add_library(pcre::pcre UNKNOWN IMPORTED)
set_target_properties(pcre::pcre PROPERTIES
  IMPORTED_LOCATION "${PCRE_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${PCRE_INCLUDE_DIR}")
