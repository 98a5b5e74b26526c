# Finds CPython 3.12 with its development headers. An interpreter named by the user
# (-DPython3_EXECUTABLE=... or -DPython3_ROOT_DIR=...) wins; otherwise a pyenv-managed 3.12
# is asked for, since such machines often have it only there.
if(NOT Python3_EXECUTABLE AND NOT Python3_ROOT_DIR AND NOT DEFINED ENV{Python3_ROOT_DIR})
  find_program(VARNEL_PYENV pyenv)
  if(VARNEL_PYENV)
    execute_process(COMMAND "${VARNEL_PYENV}" prefix 3.12
                    OUTPUT_VARIABLE _varnel_pyenv_prefix
                    RESULT_VARIABLE _varnel_pyenv_status
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_varnel_pyenv_status EQUAL 0 AND IS_DIRECTORY "${_varnel_pyenv_prefix}")
      set(Python3_ROOT_DIR "${_varnel_pyenv_prefix}")
    endif()
  endif()
endif()

find_package(Python3 3.12 EXACT QUIET COMPONENTS Interpreter Development.Module)
if(NOT Python3_FOUND)
  message(FATAL_ERROR
    "CPython 3.12 with its development headers was not found: name its interpreter with -DPython3_EXECUTABLE=/path/to/python3.12.")
endif()
message(STATUS "Building for ${Python3_EXECUTABLE} (${Python3_VERSION}, ${Python3_SOABI})")
