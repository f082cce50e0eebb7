// Words of the benchmarks' documents.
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

// Latin and Russian words in UTF-8, for pages and the recoder.
inline const char* const Utf8Words[] = {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                                        "harbour",
                                        "\xD0\xB4\xD0\xBE\xD0\xBC",
                                        "tide",
                                        "caf\xC3\xA9",
                                        "and",
                                        "\xE2\x80\x9Cquoted\xE2\x80\x9D",
                                        "the",
                                        "pier",
                                        "of"};

}  // namespace lexivo::bench
