#include "fidonet/common/file_source.h"

#include <cstdint>
#include <memory>

#include "fidonet/common/buffered_input.h"

namespace fidonet {

std::unique_ptr<FileSource> FileSource::Open(const std::string& name) {
    platform::File* file = nullptr;
    if (platform::OpenForReading(name, &file) != platform::ErrorSuccess || file == nullptr)
        return nullptr;
    return std::unique_ptr<FileSource>(new FileSource(file));
}

FileSource::~FileSource() { platform::CloseFile(file_); }

std::uint32_t FileSource::Read(void* place, std::uint32_t count) {
    std::uint32_t read = 0;
    if (platform::ReadFile(file_, place, count, &read) != platform::ErrorSuccess) return 0;
    return read;
}

bool FileSource::Seek(std::uint64_t offset) {
    // File offsets are signed 64-bit numbers; no file reaches beyond them.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    std::int64_t position = 0;
    return platform::SeekFile(file_, static_cast<std::int64_t>(offset), platform::SeekOrigin::Begin,
                              &position) == platform::ErrorSuccess;
}

std::unique_ptr<BufferedInput> BufferedInput::Open(const std::string& name) {
    std::unique_ptr<FileSource> file = FileSource::Open(name);
    if (!file) return std::make_unique<BufferedInput>();
    auto input = std::make_unique<BufferedInput>(file.get());
    input->owned_ = std::move(file);
    return input;
}

}  // namespace fidonet
