// The system's one door to the operating system.
//
// Everything that differs between Windows and POSIX sits behind these
// declarations; platform/*_win32.cpp and platform/*_posix.cpp implement them,
// and the build picks one side. Failures come back as Windows system error
// numbers on both sides (0 for success, error_codes.h names them), so
// callers see one set of codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error_codes.h"

namespace platform {

// ---------------------------------------------------------------------------
// Paths

// True for the characters that end a folder or a drive in a path: the slash,
// the backslash and the colon, on every platform.
bool IsPathSeparator(char c);

// The separator this platform puts between a folder and a name.
char PathSeparator();

// The program's own full path as the system reports it; empty when the
// system cannot give an absolute one (on Linux without a readable
// /proc/self/exe, or for a path longer than the system reports).
std::string ProgramPath();

// True for a path that does not depend on the current folder: "/..." on
// POSIX; "X:\..." (or "X:/...") or "\\server\..." on Windows.
bool IsAbsolutePath(std::string_view path);

// ---------------------------------------------------------------------------
// Dynamic libraries

using LibraryHandle = void*;

// Loads a library by its full path; null when it cannot be loaded. What is
// not a library this build can load whole (a folder, a named pipe, another
// kind of file, a truncated library) gives null at once, without being opened
// by the system loader.
LibraryHandle LoadLibraryByPath(const std::string& path);

// The address of an export found by its exact name; null when absent.
void* FindExport(LibraryHandle library, const char* name);

void UnloadLibrary(LibraryHandle library);

// ---------------------------------------------------------------------------
// Folder search by wildcard: "*" and "?" in the last component, letter case
// ignored on every platform, so "FOLDER/*.DLL" finds "tagsieve.dll".

struct FolderSearch;

// Attribute bits of a search result, as Windows numbers them.
inline constexpr std::uint32_t AttributeReadOnly = 0x01;
inline constexpr std::uint32_t AttributeHidden = 0x02;
inline constexpr std::uint32_t AttributeSystem = 0x04;
inline constexpr std::uint32_t AttributeVolumeLabel = 0x08;
inline constexpr std::uint32_t AttributeDirectory = 0x10;
inline constexpr std::uint32_t AttributeArchive = 0x20;
inline constexpr std::uint32_t AttributeAnyFile = 0x3F;

// Starts a search; null when the folder is missing or nothing matches.
// Otherwise *name holds the first match (the entry's name without folder).
// Entries whose attributes are outside attributeMask are passed over.
FolderSearch* FindFirst(const std::string& pattern, std::uint32_t attributeMask, std::string* name);
// The next match into *name; false when there is none.
bool FindNext(FolderSearch* search, std::string* name);
void FindClose(FolderSearch* search);

// True when name matches the wildcard pattern the way Windows matches it
// ("*" any run, "?" any one character, letters compared without case).
bool WildcardMatch(std::string_view pattern, std::string_view name);

// ---------------------------------------------------------------------------
// Files, addressed in single bytes

struct File;

// Where a seek counts its distance from.
enum class SeekOrigin : std::uint32_t { Begin = 0, Current = 1, End = 2 };

// Opens an existing file for reading only, positioned at 0.
ErrorCode OpenForReading(const std::string& path, File** file);
// Creates a file for writing; an existing file of that name is emptied.
// A file that is open for writing through this call elsewhere (in this or
// another process) is refused with ErrorSharingViolation and left as it is.
ErrorCode CreateForWriting(const std::string& path, File** file);
// Reads up to count bytes; *read is 0 at the end of the file (no error).
ErrorCode ReadFile(File* file, void* buffer, std::uint32_t count, std::uint32_t* read);
// Writes up to count bytes; *written tells how many went out.
ErrorCode WriteFile(File* file, const void* buffer, std::uint32_t count, std::uint32_t* written);
// Moves distance bytes from origin; *position (when given) is the new
// position. A position before the start fails with ErrorNegativeSeek, an
// origin that is none of the three with ErrorInvalidParameter; neither moves.
ErrorCode SeekFile(File* file, std::int64_t distance, SeekOrigin origin, std::int64_t* position);
ErrorCode FileSize(File* file, std::uint64_t* size);
void CloseFile(File* file);

// The system's words for an error number of this layer, as a message about
// a file names it ("No such file or directory"), with no full stop or line
// end after them.
std::string ErrorText(ErrorCode code);

// True when path names an existing file that is the very file already open
// (same device and inode, or same volume serial and file index), whatever
// names lead to them.
bool IsSameFile(File* file, const std::string& path);

// ---------------------------------------------------------------------------
// Threads

// A lock with one condition, for threads of one program that hand work to
// each other: BasicMonitor (basic_monitor.h) behind a plain interface, so
// that this header brings in no system header.
class Monitor {
  public:
    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    void Lock();
    void Unlock();
    // Called locked: unlocks, sleeps until woken and locks again. It may
    // also return without a wake-up, so the caller waits in a loop.
    void Wait();
    // Wakes every thread that waits.
    void WakeAll();

  private:
    struct State;
    State* state_;
};

// Threads that run the jobs handed to them: BasicWorkerPool (worker_pool.h,
// which says what each call does) behind a plain interface. A program's
// threads besides its main one are a pool's; the pool's end joins them.
class BasicWorkerPool;
class WorkerPool {
  public:
    // Up to `threads` threads (at least one) and room for `queueSize` jobs;
    // null when no thread or memory can be had.
    static std::unique_ptr<WorkerPool> Create(unsigned threads, std::size_t queueSize);
    ~WorkerPool();  // runs the jobs still queued and joins every thread
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Queues job(context), waiting while the queue is full.
    void Submit(void (*job)(void*), void* context);
    // Returns once every job submitted so far has ended.
    void Wait();
    // The threads that run.
    unsigned Threads() const;

  private:
    explicit WorkerPool(BasicWorkerPool* pool) : pool_(pool) {}
    BasicWorkerPool* pool_;
};

// ---------------------------------------------------------------------------
// Console

// Writes bytes to standard output exactly as given (no newline translation).
// Blocks of LargeOutput bytes or more go to the system in one call each,
// after whatever the stream held; shorter texts are buffered.
inline constexpr std::size_t LargeOutput = 4096;
void WriteOutput(std::string_view text);
void FlushOutput();
// Reads and discards one line of standard input (or until its end).
void ReadInputLine();

// The program's command line after the program name, as typed (the raw
// command tail, for programs that split their arguments themselves).
std::string CommandTail(int argc, char** argv);

// ---------------------------------------------------------------------------
// Processors

// How many processors this process may run on (those of its affinity, which
// a user or a container may narrow), at least 1.
unsigned UsableProcessors();

// ---------------------------------------------------------------------------
// Text

// Upper-cases one byte under the ANSI code page (Windows-1252 on POSIX).
char AnsiUpper(char c);
std::string AnsiUpper(std::string_view text);

// Upper-cases one byte under Windows-1252 on every side: AnsiUpper's rule on
// POSIX, and the case of the names a Wine prefix holds.
char AnsiUpperCp1252(char c);

}  // namespace platform
