// Text of a filter or a FidoNet printer into UTF-8 with LF line ends, in
// constant memory: bytes come in blocks of any size and leave in blocks of
// OutputRoom bytes, the last one shorter.
//
// CR LF and a lone CR both become LF, also when the CR ends one block and its
// LF begins the next. A single-byte set is decoded through a 256-entry table
// that glibc's iconv fills once, a multi-byte set through iconv itself.
// UTF-8 needs no conversion, only a check, which is made here (the rules of
// RFC 3629; glibc's iconv would let four-byte forms above U+10FFFF through):
// ASCII runs are copied in groups of 16 bytes, well-formed sequences as they
// are. Every byte that is not part of a character becomes U+FFFD, as iconv
// reports them one by one; so do the bytes of a sequence that the end of the
// text (or a CR) cuts off.
//
// No control from a document reaches a terminal: C0 controls other than TAB
// and LF, and DEL, are written in caret notation (ESC as "^[", DEL as "^?"),
// the C1 controls U+0080-U+009F as U+FFFD. A byte-order mark (U+FEFF) that
// begins the text is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

// Where the decoded text goes.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // false when the bytes could not be taken; nothing more is sent then.
    virtual bool Write(const char* bytes, std::size_t count) = 0;
};

class Recoder {
  public:
    static constexpr std::size_t OutputRoom = 65536;
    // The most output one step of decoding reserves beyond OutputRoom.
    static constexpr std::size_t Reserve = 16 * 1024 + 64;
    static constexpr std::size_t Capacity = OutputRoom + Reserve;

    explicit Recoder(ByteSink& sink);
    ~Recoder();
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    // Decodes what follows as the named set (an iconv name). The bytes of a
    // sequence left incomplete in the set before become U+FFFD first. false when
    // iconv cannot decode the set; the one before stays. When iconv lacks the
    // memory to open it, the new handler is called as by operator new (or
    // std::bad_alloc thrown).
    bool SetCharset(std::string_view iconvName);

    // Decodes the next bytes; false once the sink has failed.
    bool Take(const unsigned char* bytes, std::size_t count);

    // The text has ended: the bytes of an incomplete sequence become U+FFFD
    // and everything held goes to the sink. false when the sink has failed.
    bool Finish();

    bool Failed() const { return failed; }

  private:
    struct Decoder;

    void TakeTable(const unsigned char* p, const unsigned char* end);
    void TakeUtf8(const unsigned char* p, const unsigned char* end);
    void TakeMultiByte(const unsigned char* p, const unsigned char* end);
    // Runs iconv over the bytes; undecodable bytes become U+FFFD, and so do
    // those of an incomplete sequence at their end when final; otherwise its
    // length is returned and nothing of it is consumed.
    std::size_t Convert(const unsigned char* in, std::size_t count, bool final);
    // Appends iconv's UTF-8 with its controls in their shown forms.
    void PutScreened(const char* text, std::size_t count);
    // Feeds the bytes held from the last block one by one with what follows
    // until they decode; returns the first byte not used.
    const unsigned char* FinishCarry(const unsigned char* p, const unsigned char* end);
    const unsigned char* FinishUtf8Carry(const unsigned char* p, const unsigned char* end);
    void FlushCarry();
    void Replacement();
    // Room for bytes (at most Reserve) at the end of the output, sending a
    // whole block of OutputRoom bytes to the sink when needed.
    void EnsureRoom(std::size_t bytes);
    // Before the first bytes go to the sink: a leading U+FEFF leaves.
    void DropLeadingMark();
    void Flush();

    ByteSink& sink;
    std::vector<std::unique_ptr<Decoder>> decoders;  // every set used so far
    Decoder* decoder = nullptr;
    std::unique_ptr<char[]> output;
    std::size_t used = 0;
    bool failed = false;
    bool started = false;       // bytes have gone to the sink
    bool skipLineFeed = false;  // the last byte taken was a CR
    unsigned char carry[16];    // an incomplete sequence at the end of a block
    std::size_t carried = 0;
};

}  // namespace viewer
