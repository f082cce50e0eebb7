#include "fidonet/common/file_source.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "fidonet/common/buffered_input.h"

namespace fidonet {

std::unique_ptr<FileSource> FileSource::Open(const std::string& name) {
    platform::File* file = nullptr;
    if (platform::OpenForReading(name, &file) != platform::ErrorSuccess || file == nullptr)
        return nullptr;
    std::int64_t position = 0;
    const bool seekable = platform::SeekFile(file, 0, platform::SeekOrigin::Current, &position) ==
                          platform::ErrorSuccess;
    return std::unique_ptr<FileSource>(new FileSource(file, seekable));
}

FileSource::FileSource(platform::File* file, bool seekable)
    : file_(file), seekable_(seekable), block_(std::make_unique<unsigned char[]>(ReadAhead)) {}

FileSource::~FileSource() { platform::CloseFile(file_); }

std::uint32_t FileSource::Read(void* place, std::uint32_t count) {
    auto* out = static_cast<unsigned char*>(place);
    std::uint32_t done = 0;
    while (done < count) {
        if (index_ == fill_ && count - done >= ReadAhead) {
            // A large read: straight into place, the block left empty at the
            // offset after the bytes read (as if they had passed through it).
            blockStart_ += fill_;
            fill_ = index_ = 0;
            std::uint32_t n = 0;
            platform::ReadFile(file_, out + done, count - done, &n);
            if (n == 0) break;
            blockStart_ += n;
            done += n;
            continue;
        }
        if (index_ == fill_) {
            blockStart_ += fill_;
            fill_ = index_ = 0;
            // The bytes a failed read still delivered are kept: they are the
            // file's, and the next read meets the failure again.
            platform::ReadFile(file_, block_.get(), ReadAhead, &fill_);
            if (fill_ == 0) break;
        }
        std::uint32_t n = fill_ - index_;
        if (n > count - done) n = count - done;
        std::memcpy(out + done, block_.get() + index_, n);
        index_ += n;
        done += n;
    }
    return done;
}

bool FileSource::Seek(std::uint64_t offset) {
    // File offsets are signed 64-bit numbers; no file reaches beyond them.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    if (offset >= blockStart_ && offset - blockStart_ <= fill_) {
        index_ = static_cast<std::uint32_t>(offset - blockStart_);
        return true;
    }
    std::int64_t position = 0;
    if (platform::SeekFile(file_, static_cast<std::int64_t>(offset), platform::SeekOrigin::Begin,
                           &position) != platform::ErrorSuccess)
        return false;
    blockStart_ = offset;
    fill_ = index_ = 0;
    return true;
}

std::unique_ptr<BufferedInput> BufferedInput::Open(const std::string& name) {
    std::unique_ptr<FileSource> file = FileSource::Open(name);
    if (!file) return std::make_unique<BufferedInput>();
    auto input = std::make_unique<BufferedInput>(file.get());
    input->owned_ = std::move(file);
    return input;
}

}  // namespace fidonet
