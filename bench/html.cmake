# The HTML filter on a large real page, beside a plain memory scan of the
# same bytes.
lexivo_add_benchmark(html_bench SOURCES html_bench.cpp LIBS html_core)
