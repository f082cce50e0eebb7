// Words of the benchmarks' RTF documents.
#pragma once

namespace lexivo::bench {

// Russian words in code page 1251, as \'hh escapes.
inline const char* const CyrillicRtfWords[] = {"\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2",
                                               "\\'ec\\'e8\\'f0",
                                               "\\'e4\\'ee\\'ec",
                                               "\\'ea\\'ee\\'f8\\'ea\\'e0",
                                               "\\'e8",
                                               "\\'e2",
                                               "\\'ed\\'e0",
                                               "\\'f1\\'eb\\'ee\\'e2\\'ee"};

}  // namespace lexivo::bench
