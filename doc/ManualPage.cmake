# Makes the manual page from its template, when installing: `template` in, `page` out, the
# print helper named where `helper` says it is installed; with `helper` empty (built without
# the print service) the FILES section, which names only the helper, is left out.
file(READ "${template}" text)
if(helper)
  string(REPLACE "@MORVEL_HELPER_PATH@" "${helper}" text "${text}")
else()
  string(FIND "${text}" "\n.SH FILES\n" start)
  math(EXPR start "${start} + 1")
  string(SUBSTRING "${text}" 0 ${start} before)
  string(SUBSTRING "${text}" ${start} -1 section)
  string(FIND "${section}" "\n.SH " end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${section}" ${end} -1 after)
  set(text "${before}${after}")
endif()
file(WRITE "${page}" "${text}")
