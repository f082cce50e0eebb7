// A librevenge input stream over the host's three callbacks, so that libwpd
// reads the document the way every filter does: through SeekSource and
// ReadSource, one 65,536-byte window at a time, never opening a file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <librevenge-stream/librevenge-stream.h>

#include "filters/api/filter_api.h"

namespace lexivo::wordperfect_unicode {

class HostStream final : public librevenge::RVNGInputStream {
  public:
    explicit HostStream(FilteredStream* stream);

    // The first callback failure, passed on by the caller once the library
    // is done; after it every read gives nothing.
    ResultCode Error() const { return error_; }

    bool isStructured() override { return false; }
    unsigned subStreamCount() override { return 0; }
    const char* subStreamName(unsigned) override { return nullptr; }
    bool existsSubStream(const char*) override { return false; }
    librevenge::RVNGInputStream* getSubStreamByName(const char*) override { return nullptr; }
    librevenge::RVNGInputStream* getSubStreamById(unsigned) override { return nullptr; }

    const unsigned char* read(unsigned long numBytes, unsigned long& numBytesRead) override;
    int seek(long offset, librevenge::RVNG_SEEK_TYPE seekType) override;
    long tell() override { return static_cast<long>(position_); }
    bool isEnd() override;

    // WordPerfect 6 and later store a blank as 0x80, and 0x20 there is the
    // character ß of the compact international set; some writers store
    // blanks as 0x20 all the same. This walks the document area's codes from
    // its header, passing over every function, and from then on serves each
    // 0x20 that stands as a code as 0x80, so that it is read as a blank.
    // Nothing for other versions.
    void ServeWp6BlanksAsSpaces();

  private:
    // Makes the window hold the byte at `offset`, if the source has it.
    bool Cover(std::int64_t offset);
    bool Fill(std::int64_t offset);

    FilteredStream* stream_;
    ResultCode error_ = ResultOk;
    // The size the host reported; a source that turns out longer (a pipe
    // reports what it holds so far) raises it.
    std::int64_t size_ = 0;
    bool ended_ = false;  // a read at or past size_ gave nothing
    std::int64_t position_ = 0;
    std::int64_t hostPosition_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;
    std::int64_t windowStart_ = 0;
    std::uint32_t windowCount_ = 0;
    // The offsets, from blanksStart_, of the 0x20 codes served as 0x80.
    std::int64_t blanksStart_ = 0;
    std::vector<bool> blanks_;
    // A read that crosses the window's end is gathered here.
    std::vector<std::uint8_t> gathered_;
};

}  // namespace lexivo::wordperfect_unicode
