// Build version strings, generated when the module is built.
#ifndef ZORVEN_VERSIONLIB_H
#define ZORVEN_VERSIONLIB_H

extern "C" {
// major.minor.release.localrev, four decimal numbers joined by dots
extern const char* ZORVEN_VERSION;
// the local revision alone: the last field of ZORVEN_VERSION
extern const char* ZORVEN_LOCAL_REV;
// the source changeset id, eight lower-case hexadecimal digits
extern const char* ZORVEN_SHA;
// the compiler's date and time stamps joined by one blank
extern const char* ZORVEN_BUILD_TIME;
}

#endif
