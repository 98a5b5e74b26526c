# The instruction sets beyond the target's baseline that the stream paths use: each compiled
# in translation units of its own, which run only where the processor has it (the paths ask
# it, core/stream_path.cpp), while everything else stays on the baseline.
# VARNEL_INSTRUCTION_SETS is ON where this target and compiler build them: x86-64 with MSVC,
# GCC or Clang.
set(VARNEL_INSTRUCTION_SETS OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8
   AND (MSVC OR CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"))
  set(VARNEL_INSTRUCTION_SETS ON)
endif()

# varnel_compile_for(SET SOURCE...): the SOURCE files of the current folder compiled for SET:
# avx2, avx512 (AVX-512 F) or bmi2 (BMI2 and POPCNT).
function(varnel_compile_for instruction_set)
  if(MSVC)
    set(options_avx2 /arch:AVX2)
    set(options_avx512 /arch:AVX512)
    set(options_bmi2 /arch:AVX2)
  else()
    set(options_avx2 -mavx2)
    set(options_avx512 -mavx512f)
    set(options_bmi2 -mbmi2 -mpopcnt)
  endif()
  if(NOT DEFINED options_${instruction_set})
    message(FATAL_ERROR "varnel_compile_for: no instruction set '${instruction_set}'")
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${options_${instruction_set}}")
endfunction()
