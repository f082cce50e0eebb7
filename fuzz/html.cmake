# The HTML filter's four exports on any bytes, with fuzzer-chosen output room
# and input block sizes.
lexivo_add_fuzzer(html_fuzz SOURCES html_fuzz.cpp LIBS html_core)
