# peeler's pass-through against a plain read/write copy of the same file.
lexivo_add_benchmark(peeler_bench SOURCES peeler_bench.cpp LIBS peeler_core)
