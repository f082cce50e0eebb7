// A ByteSource over a file of the platform layer, opened for reading only.
#pragma once

#include <memory>
#include <string>

#include "fidonet/common/byte_source.h"
#include "platform/platform.h"

namespace fidonet {

class FileSource final : public ByteSource {
  public:
    // Null when the file cannot be opened, whatever the reason.
    static std::unique_ptr<FileSource> Open(const std::string& name);
    ~FileSource() override;

    std::uint32_t Read(void* place, std::uint32_t count) override;
    bool Seek(std::uint64_t offset) override;

  private:
    explicit FileSource(platform::File* file) : file_(file) {}
    platform::File* file_;
};

}  // namespace fidonet
