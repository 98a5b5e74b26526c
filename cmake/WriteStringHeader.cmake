# varnel_write_string_header(OUTPUT NAME VALUE): a header that defines NAME as a C++ string
# literal holding VALUE byte for byte, every byte written as an octal escape (quotes,
# backslashes, semicolons and non-ASCII text included; a CMake string holds no NUL).
# Runs as a script too: cmake -DOUTPUT=... -DNAME=... -DVALUE=... -P WriteStringHeader.cmake
function(varnel_write_string_header output name value)
  string(HEX "${value}" hex)
  string(LENGTH "${hex}" length)
  set(literal "")
  if(length GREATER 0)
    math(EXPR last "${length} - 2")
    foreach(position RANGE 0 ${last} 2)
      string(SUBSTRING "${hex}" ${position} 2 byte)
      math(EXPR octal_value "0x${byte}" OUTPUT_FORMAT DECIMAL)
      # Three octal digits, so that no following character can extend the escape.
      math(EXPR high "${octal_value} / 64")
      math(EXPR middle "(${octal_value} / 8) % 8")
      math(EXPR low "${octal_value} % 8")
      string(APPEND literal "\\${high}${middle}${low}")
    endforeach()
  endif()
  file(CONFIGURE OUTPUT "${output}" CONTENT
       "// Written by cmake/WriteStringHeader.cmake.\n#pragma once\n#define ${name} \"${literal}\"\n"
       @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OUTPUT)
  varnel_write_string_header("${OUTPUT}" "${NAME}" "${VALUE}")
endif()
