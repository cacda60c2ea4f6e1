# A text file made from another, in script mode:
#   cmake -DIN=FILE -DOUT=FILE -DFORM=crlf -P TextFile.cmake       its lines ended by CR LF, as
#                                                                  Windows's own files are
#   cmake -DIN=README.md -DOUT=FILE -DFORM=unpictured -P ...       a Markdown file without the
#                                                                  pictures it shows, for a copy
#                                                                  installed without them
file(READ "${IN}" text)
if(FORM STREQUAL "crlf")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
elseif(FORM STREQUAL "unpictured")
  string(REGEX REPLACE "!\\[[^]\n]*\\]\\([^)\n]*\\)\n\n?" "" text "${text}")
else()
  message(FATAL_ERROR "TextFile.cmake: FORM is crlf or unpictured, not '${FORM}'")
endif()
file(WRITE "${OUT}" "${text}")
