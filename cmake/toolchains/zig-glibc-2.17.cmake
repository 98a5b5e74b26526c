# The manylinux wheel's compiler: zig's Clang (PyPI's ziglang) for glibc 2.17 on this
# machine's processor, with zig's libc++ linked into each module and the tool, so that the
# wheel needs nothing newer than manylinux2014 has. VARNEL_ZIG names the zig program
# (scripts/wheel). Not a cross-build: what it makes runs here.
if(NOT DEFINED ENV{VARNEL_ZIG})
  message(FATAL_ERROR "zig-glibc-2.17.cmake: set VARNEL_ZIG to the zig program")
endif()
set(CMAKE_CXX_COMPILER "$ENV{VARNEL_ZIG}" c++ -target "${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu.2.17")

# One unwinder in the interpreter's process: glibc ends a thread (CPython's daemon threads at
# exit) by an unwind through the system's libgcc_s, which calls the modules' personality
# routine, and that must read the unwind's state with the same library. So the modules link
# libgcc_s, which every manylinux system has, ahead of zig's own libunwind, which then goes
# unused. (The tool, a program of its own, keeps zig's.)
find_file(VARNEL_LIBGCC_S libgcc_s.so.1
          PATHS "/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu"
                "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu" /lib64 /usr/lib64
          NO_DEFAULT_PATH)
if(NOT VARNEL_LIBGCC_S)
  message(FATAL_ERROR "zig-glibc-2.17.cmake: the system's libgcc_s.so.1 was not found")
endif()
foreach(kind SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${VARNEL_LIBGCC_S}")
endforeach()
