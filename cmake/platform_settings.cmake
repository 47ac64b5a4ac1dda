# SPDX-License-Identifier: MIT
# Platform settings of vek's libraries, decided at configure time from what
# the compiler, its flags and the linker actually do (never from header
# macros of the C library):
#
#   vek_platform_compile_settings(<object library>)
#     double-rounded arithmetic (SSE2 math where the default is x87, or a
#     configure error), and the kernel dispatch that the toolchain supports.
#   vek_platform_link_settings(<library> [SHARED])
#     for the shared library: exports limited to the public names (ELF
#     version script with versioned symbols, macOS exported-symbols list,
#     Windows dllexport and a distinct import-library name), the hardening
#     options the linker takes, no C++ runtime on the link line, and no
#     crtfastmath.o (a configure error where the flags force it in).
#
#   vek_instrumentation(<var>)
#     which instrumentation the build's flags ask for (sanitizer, coverage,
#     profile), the one place where instrumented builds are recognised.
#
# Sanitizer, coverage and profiling builds need no project option: with
# their flags in CMAKE_<LANG>_FLAGS the same checks pick fewer link options
# (e.g. no -z defs where the sanitizer runtime lives in the executable).

include_guard(GLOBAL)
include(CheckCSourceCompiles)
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

# The public names, in one place: cmake/vek_exports.txt, one line
# "<name> <version node>" per exported function, '#' starting a comment. From
# it come VEK_EXPORTS_FILE (its path, for tests/abi_check.sh),
# VEK_EXPORTED_SYMBOLS (every name), VEK_SYMBOL_VERSIONS (the nodes, oldest
# first) and VEK_EXPORTS_<node> (the names of one node); the version script
# and the macOS list are written from these.
set(VEK_EXPORTS_FILE ${CMAKE_CURRENT_LIST_DIR}/vek_exports.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEK_EXPORTS_FILE})
file(STRINGS ${VEK_EXPORTS_FILE} _vek_export_lines)
set(VEK_EXPORTED_SYMBOLS)
set(VEK_SYMBOL_VERSIONS)
foreach(_line IN LISTS _vek_export_lines)
  if(_line MATCHES "^[ \t]*(#.*)?$")
    continue()
  endif()
  if(NOT _line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]+(VEK_[0-9]+\\.[0-9]+)[ \t]*(#.*)?$")
    message(FATAL_ERROR "vek: ${VEK_EXPORTS_FILE}: not \"<name> VEK_<major>.<minor>\": ${_line}")
  endif()
  if(CMAKE_MATCH_1 IN_LIST VEK_EXPORTED_SYMBOLS)
    message(FATAL_ERROR "vek: ${VEK_EXPORTS_FILE}: ${CMAKE_MATCH_1} listed twice")
  endif()
  list(APPEND VEK_EXPORTED_SYMBOLS ${CMAKE_MATCH_1})
  list(APPEND VEK_EXPORTS_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
  list(APPEND VEK_SYMBOL_VERSIONS ${CMAKE_MATCH_2})
endforeach()
list(REMOVE_DUPLICATES VEK_SYMBOL_VERSIONS)
list(SORT VEK_SYMBOL_VERSIONS COMPARE NATURAL)
if(NOT VEK_EXPORTED_SYMBOLS)
  message(FATAL_ERROR "vek: ${VEK_EXPORTS_FILE} lists no function")
endif()
unset(_vek_export_lines)

# --- Instrumented builds ------------------------------------------------------

# The kinds of instrumentation in the C, C++ and linker flags (with those of
# the build type): "sanitizer" (-fsanitize=...), "coverage" (--coverage,
# -fprofile-arcs), "profile" (-fprofile-generate, -fprofile-instr-generate);
# empty for an ordinary build. Their runtimes bring data, libraries and
# link requirements of their own.
function(vek_instrumentation var)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _type)
  set(_flags "")
  foreach(_v CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS)
    string(APPEND _flags " ${${_v}} ${${_v}_${_type}}")
  endforeach()
  set(_kinds "")
  if(_flags MATCHES "(^| )-fsanitize=")
    list(APPEND _kinds sanitizer)
  endif()
  if(_flags MATCHES "(^| )(--coverage|-fprofile-arcs)")
    list(APPEND _kinds coverage)
  endif()
  if(_flags MATCHES "(^| )-fprofile-(generate|instr-generate)")
    list(APPEND _kinds profile)
  endif()
  set(${var} "${_kinds}" PARENT_SCOPE)
endfunction()

# --- Compile settings ---------------------------------------------------------

# The kernel's exact products and the rounding-to-integer shifts need every
# operation rounded to double (FLT_EVAL_METHOD == 0). 32-bit x86 compilers
# default to x87 arithmetic with 80-bit intermediates; there the library's own
# sources get SSE2 math, which every x86 CPU since 2001 has. Callers keep
# their own flags: a double returned in st(0) is the exact double.
function(_vek_check_double_rounding out)
  set(_src "#include <cfloat>
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error wide intermediates
#endif
int main() { return 0; }")
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("${_src}" VEK_HAVE_DOUBLE_EVAL)
  if(VEK_HAVE_DOUBLE_EVAL)
    set(${out} "" PARENT_SCOPE)
    cmake_pop_check_state()
    return()
  endif()
  set(CMAKE_REQUIRED_FLAGS "-msse2 -mfpmath=sse")
  check_cxx_source_compiles("${_src}" VEK_HAVE_DOUBLE_EVAL_SSE2)
  cmake_pop_check_state()
  if(NOT VEK_HAVE_DOUBLE_EVAL_SSE2)
    message(FATAL_ERROR
      "vek: this compiler evaluates double arithmetic in wider precision "
      "(FLT_EVAL_METHOD != 0) and does not take -msse2 -mfpmath=sse; the kernel "
      "would return wrong values. Use a compiler and flags with FLT_EVAL_METHOD == 0.")
  endif()
  get_property(_said GLOBAL PROPERTY _vek_said_x87)
  if(NOT _said)
    set_property(GLOBAL PROPERTY _vek_said_x87 ON)
    message(STATUS "vek: x87 arithmetic by default; vek's sources get SSE2 math")
  endif()
  set(${out} -msse2 -mfpmath=sse PARENT_SCOPE)
endfunction()

# Run-time choice between the FMA and the portable kernel exists for x86 only,
# where the baseline lacks FMA. It needs target("fma") and cpuid/xgetbv; the
# choice is made by ordinary code through a pointer (see src/ugaussian.cpp),
# so it works the same in static, LTO and instrumented builds and on musl.
function(_vek_check_dispatch out)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_FLAGS "${_vek_fp_math}")
  check_cxx_source_compiles("#include <cfloat>
#include <cpuid.h>
#if defined(__FMA__) || defined(__FP_FAST_FMA)
#error the compiler targets FMA hardware: no dispatch
#endif
__attribute__((target(\"fma\"))) double f(double a, double b, double c) {
  return __builtin_fma(a, b, c);
}
int main() {
  unsigned a, b, c, d, lo, hi;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  __asm__(\"xgetbv\" : \"=a\"(lo), \"=d\"(hi) : \"c\"(0));
  return (int)f(lo, hi, (double)(c & bit_FMA));
}" VEK_HAVE_X86_FMA_DISPATCH)
  cmake_pop_check_state()
  set(${out} ${VEK_HAVE_X86_FMA_DISPATCH} PARENT_SCOPE)
endfunction()

function(vek_platform_compile_settings target)
  _vek_check_double_rounding(_vek_fp_math)
  _vek_check_dispatch(_dispatch)
  target_compile_options(${target} PRIVATE ${_vek_fp_math})
  # For the tests, whose own reference arithmetic must be double too.
  set(VEK_DOUBLE_MATH_OPTIONS ${_vek_fp_math} PARENT_SCOPE)
  if(_dispatch)
    target_compile_definitions(${target} PRIVATE VEK_X86_FMA_DISPATCH)
  endif()
  get_property(_said GLOBAL PROPERTY _vek_said_dispatch)
  if(NOT _said)
    set_property(GLOBAL PROPERTY _vek_said_dispatch ON)
    if(_dispatch)
      message(STATUS "vek: portable and FMA kernels, chosen on first call from cpuid")
    else()
      message(STATUS "vek: one kernel (fma where the target has FMA, portable elsewhere)")
    endif()
  endif()
endfunction()

# --- Link settings ------------------------------------------------------------

# Whether a shared library links with OPTION: a small position-independent
# library, compiled with the current flags, linked the way vek_shared is
# (check_linker_flag would link an executable with CMAKE_EXE_LINKER_FLAGS,
# e.g. -static-pie, which is not what the option meets). The code touches
# data, so that instrumentation shows: sanitizer runtimes that live in the
# executable (clang's ASan and TSan) leave __asan_* / __tsan_* undefined in a
# shared library, and -z defs then fails and is left out.
function(_vek_check_shared_link_option var option)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_FLAGS "${CMAKE_C_COMPILE_OPTIONS_PIC}")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${CMAKE_SHARED_LIBRARY_CREATE_C_FLAGS} "${option}")
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS}")
  check_c_source_compiles("double g[4];
double f(int i, double x) { g[i & 3] = x; return g[(i + 1) & 3] * x; }
int main(void) { return 0; }" ${var})
  cmake_pop_check_state()
endfunction()

function(_vek_linker_option target var option)
  _vek_check_shared_link_option(${var} "${option}")
  if(${var})
    target_link_options(${target} PRIVATE "${option}")
  endif()
endfunction()

# Whether a shared library linked with the current flags and OPTIONS pulls
# in crtfastmath.o: the driver's -v output names every file it links.
function(_vek_check_crtfastmath var)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _type)
  set(_src ${CMAKE_CURRENT_BINARY_DIR}/vek_platform/fp_mode_check.c)
  file(WRITE ${_src} "double vek_check(double x) { return x * 0.5; }\nint main(void) { return 0; }\n")
  # try_compile passes these on (the build type's own flags added by hand).
  set(CMAKE_C_FLAGS "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${_type}}")
  set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS_${_type}}")
  try_compile(_linked ${CMAKE_CURRENT_BINARY_DIR}/vek_platform/fp_mode_check ${_src}
    COMPILE_DEFINITIONS ${CMAKE_C_COMPILE_OPTIONS_PIC}
    LINK_OPTIONS ${CMAKE_SHARED_LIBRARY_CREATE_C_FLAGS} -v
    LINK_LIBRARIES ${ARGN}
    OUTPUT_VARIABLE _out)
  if(NOT _linked)
    message(FATAL_ERROR "vek: a shared library does not link with the current flags:\n${_out}")
  endif()
  if(_out MATCHES "[/\\\\]crtfastmath\\.o")
    set(${var} ON PARENT_SCOPE)
  else()
    set(${var} OFF PARENT_SCOPE)
  endif()
endfunction()

function(vek_platform_link_settings target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "SHARED" "" "")
  if(NOT _arg_SHARED)
    return()
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/vek_platform)

  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    # Versioned exports, everything else local (also what a compiler or the
    # start files would export, e.g. an out-of-line std::signbit at -O0).
    # One node per version, oldest first; the oldest also makes everything
    # else local, and each later node inherits the one before it.
    set(_script "")
    set(_previous "")
    foreach(_node IN LISTS VEK_SYMBOL_VERSIONS)
      list(JOIN VEK_EXPORTS_${_node} ";\n    " _names)
      string(APPEND _script "${_node} {\n  global:\n    ${_names};\n")
      if(_previous STREQUAL "")
        string(APPEND _script "  local:\n    *;\n};\n")
      else()
        string(APPEND _script "} ${_previous};\n")
      endif()
      set(_previous ${_node})
    endforeach()
    file(CONFIGURE OUTPUT ${_dir}/vek.map CONTENT "${_script}")
    _vek_linker_option(${target} VEK_LINKER_HAS_VERSION_SCRIPT
                       "LINKER:--version-script=${_dir}/vek.map")
    if(NOT VEK_LINKER_HAS_VERSION_SCRIPT)
      message(FATAL_ERROR "vek: the linker takes no version script; exports cannot be limited")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_dir}/vek.map)
    # Calls from the lognormal layer to the normal tails bind inside the
    # library: a direct call, no PLT slot in front of the dispatch pointer.
    _vek_linker_option(${target} VEK_LINKER_HAS_BSYMBOLIC_FUNCTIONS "LINKER:-Bsymbolic-functions")
    # Hardening and tidiness, where the linker knows them.
    _vek_linker_option(${target} VEK_LINKER_HAS_Z_RELRO "LINKER:-z,relro")
    _vek_linker_option(${target} VEK_LINKER_HAS_Z_NOW "LINKER:-z,now")
    _vek_linker_option(${target} VEK_LINKER_HAS_AS_NEEDED "LINKER:--as-needed")
    _vek_linker_option(${target} VEK_LINKER_HAS_Z_DEFS "LINKER:-z,defs")
  elseif(APPLE)
    list(TRANSFORM VEK_EXPORTED_SYMBOLS PREPEND "_" OUTPUT_VARIABLE _names)
    list(JOIN _names "\n" _names)
    file(CONFIGURE OUTPUT ${_dir}/vek.exp CONTENT "${_names}\n")
    target_link_options(${target} PRIVATE "LINKER:-exported_symbols_list,${_dir}/vek.exp")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_dir}/vek.exp)
  elseif(WIN32)
    # The DLL exports what the header marks dllexport, and nothing else (with
    # no dllexport at all, MinGW's linker would export every function). The
    # objects are shared with the static library, where the marks only matter
    # to a program that is itself linked as a DLL.
    get_target_property(_sources ${target} SOURCES)
    string(REGEX MATCHALL "\\$<TARGET_OBJECTS:[^>]+>" _objects "${_sources}")
    foreach(_o IN LISTS _objects)
      string(REGEX REPLACE "^\\$<TARGET_OBJECTS:([^>]+)>$" "\\1" _o "${_o}")
      target_compile_definitions(${_o} PRIVATE VEK_SHARED_BUILD)
    endforeach()
    target_compile_definitions(${target} PRIVATE VEK_SHARED_BUILD)
    if(NOT MINGW)
      # vek.lib is the static library; the DLL's import library is
      # vek_dll.lib. (MinGW names them libvek.a and libvek.dll.a already.)
      set_target_properties(${target} PROPERTIES ARCHIVE_OUTPUT_NAME vek_dll)
    endif()
  endif()

  # No floating-point mode set by loading the library. With -ffast-math,
  # -Ofast or -funsafe-math-optimizations on the link line
  # (CMAKE_SHARED_LINKER_FLAGS, or CMAKE_C_FLAGS, which the link gets too),
  # g++ and clang link crtfastmath.o into a shared library, whose
  # constructor sets flush-to-zero and denormals-are-zero in every process
  # that loads it: subnormal results, the library's and the caller's, become
  # 0. The options that cancel it go last on the link line; -Ofast cannot be
  # cancelled, so a check links a shared library the same way and the
  # configure stops if crtfastmath.o still comes in.
  if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
    # As link-library items, which come after every flag on the link line.
    set(_no_fast_math -fno-fast-math -fno-unsafe-math-optimizations)
    target_link_libraries(${target} PRIVATE ${_no_fast_math})
    _vek_check_crtfastmath(_crtfastmath ${_no_fast_math})
    if(_crtfastmath)
      message(FATAL_ERROR
        "vek: with these flags the shared library would link crtfastmath.o, which sets "
        "flush-to-zero in every process that loads it (subnormal results become 0). "
        "Remove -Ofast, -ffast-math and -funsafe-math-optimizations from CMAKE_C_FLAGS, "
        "CMAKE_C_FLAGS_<CONFIG> and CMAKE_SHARED_LINKER_FLAGS (or build with "
        "-DVEK_BUILD_SHARED=OFF).")
    endif()
  endif()

  # No unwinder: the library throws nothing, so libgcc goes in statically
  # (only helper routines, if any) where the driver takes the option.
  if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
    _vek_linker_option(${target} VEK_LINKER_HAS_STATIC_LIBGCC "-static-libgcc")
  endif()

  # No C++ runtime: the code uses no exceptions, RTTI, operator new or
  # library classes, so the C driver's libc and libm are all it needs. CMake
  # would otherwise add the C++ compiler's implicit libraries (-lstdc++,
  # -lgcc_s) to this C-linked target; they are a property of the directory,
  # and only mixed-language C-linked targets use them. Sanitized C++ code is
  # the exception: clang's -fsanitize=function puts each function's C++ type
  # information in front of it, which needs the C++ runtime.
  vek_instrumentation(_instrumented)
  if(NOT "sanitizer" IN_LIST _instrumented)
    set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "" PARENT_SCOPE)
    set(CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "" PARENT_SCOPE)
  endif()
endfunction()
