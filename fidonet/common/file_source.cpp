#include "fidonet/common/file_source.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "fidonet/common/buffered_input.h"

namespace fidonet {

namespace {

bool Seekable(platform::File* file) {
    std::int64_t position = 0;
    return platform::SeekFile(file, 0, platform::SeekOrigin::Current, &position) ==
           platform::ErrorSuccess;
}

}  // namespace

std::unique_ptr<FileSource> FileSource::Open(const std::string& name) {
    platform::File* file = nullptr;
    if (platform::OpenForReading(name, &file) != platform::ErrorSuccess || file == nullptr)
        return nullptr;
    const bool seekable = Seekable(file);
    return std::unique_ptr<FileSource>(
        new FileSource(file, seekable, true, seekable ? 0 : PipeKept));
}

std::unique_ptr<FileSource> FileSource::Over(platform::File* file, std::uint32_t kept) {
    const bool seekable = Seekable(file);
    if (seekable || kept >= ReadAhead) kept = seekable ? 0 : ReadAhead / 2;
    return std::unique_ptr<FileSource>(new FileSource(file, seekable, false, kept));
}

FileSource::FileSource(platform::File* file, bool seekable, bool owned, std::uint32_t kept)
    : file_(file),
      seekable_(seekable),
      owned_(owned),
      kept_(kept),
      block_(std::make_unique<unsigned char[]>(ReadAhead)) {}

FileSource::~FileSource() {
    if (owned_) platform::CloseFile(file_);
}

std::uint32_t FileSource::Read(void* place, std::uint32_t count) {
    auto* out = static_cast<unsigned char*>(place);
    std::uint32_t done = 0;
    while (done < count) {
        if (index_ == fill_ && count - done >= ReadAhead && kept_ == 0) {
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
            // The last kept_ bytes move to the front, for a move back.
            const std::uint32_t held = fill_ < kept_ ? fill_ : kept_;
            if (held != 0) std::memmove(block_.get(), block_.get() + fill_ - held, held);
            blockStart_ += fill_ - held;
            fill_ = index_ = held;
            // The bytes a failed read still delivered are kept: they are the
            // file's, and the next read meets the failure again.
            std::uint32_t n = 0;
            platform::ReadFile(file_, block_.get() + held, ReadAhead - held, &n);
            fill_ += n;
            if (n == 0) break;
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
