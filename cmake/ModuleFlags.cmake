# Compile options of everything that goes into the module file, and its link options.
# The module carries no C++ runtime: no exceptions, no RTTI, no thread-safe statics (which
# would need the runtime's guard functions), and every delete goes to the unsized operator.
# Its own operator new returns null on failure instead of throwing, so new-expressions, and
# the containers' direct calls of operator new, must test the result (-fcheck-new) rather
# than assume it is never null.
add_library(regex_module_flags INTERFACE)
target_compile_options(regex_module_flags INTERFACE
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-sized-deallocation
  -fvisibility=hidden -fvisibility-inlines-hidden)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcheck-new REGEX_HAVE_FCHECK_NEW)
if(REGEX_HAVE_FCHECK_NEW)
  target_compile_options(regex_module_flags INTERFACE -fcheck-new)
endif()
# Every function the module imports is bound when it is loaded (-z now), whatever flags
# the host loads it with: on a server whose PCRE is too old to have one of them, the
# module fails to load with "undefined symbol", rather than taking the server down at
# the first call that needs the missing function.
target_link_options(regex_module_flags INTERFACE -Wl,-z,now)
