# Writes a text file as a Windows editor saves it: CR LF line ends and, when
# ENCODING is given (an iconv name such as GBK, the code page of Chinese
# Windows), in that encoding without a byte-order mark.
#
#   cmake -DINPUT=in.txt -DOUTPUT=out.txt [-DENCODING=GBK] -P windows-text.cmake
foreach(name INPUT OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "windows-text.cmake needs -D${name}=...")
  endif()
endforeach()

file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")

if(NOT ENCODING)
  file(WRITE "${OUTPUT}" "${text}")
  return()
endif()

find_program(ICONV_PROGRAM iconv REQUIRED)
set(crlf "${OUTPUT}.crlf")
file(WRITE "${crlf}" "${text}")
# iconv fails on a character the encoding lacks instead of dropping it.
execute_process(
  COMMAND "${ICONV_PROGRAM}" -f UTF-8 -t "${ENCODING}" "${crlf}"
  OUTPUT_FILE "${OUTPUT}.new"
  RESULT_VARIABLE status
  ERROR_VARIABLE error)
file(REMOVE "${crlf}")
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "cannot convert ${INPUT} to ${ENCODING}: ${error}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
