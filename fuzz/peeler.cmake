# peeler: the catalogue fed arbitrary extension lists and source names, and
# the command-line splitter fed arbitrary command tails.
lexivo_add_fuzzer(peeler_catalogue_fuzz SOURCES peeler_catalogue_fuzz.cpp LIBS peeler_core)
