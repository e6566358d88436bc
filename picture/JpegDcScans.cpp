/*
 * Builds a small preview of a progressive JPEG from its DC coefficients alone, one pixel per 8x8
 * block, after libjpeg has parsed the frame and first scan header into `cinfo`.
 * DecodeProgressiveDc wraps the file descriptor in a Reader seeded with the bytes libjpeg had
 * buffered but not consumed, then DcDecoder::Run takes the frame, decodes each DC scan through a
 * BitReader, passes over AC scans, and reads the markers between scans. It stops once every
 * component's DC is known down to bit 0, or when the input ends. Bytes and block visits are
 * charged to the shared DecodeWork and checked against budgets. Any fault throws Stop, which
 * becomes the returned PictureLoad.
 */
#include "picture/JpegPreview.h"
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace vx::jpegpreview {

namespace {

// Ends the DC reader with a result: Broken for faults of the picture, Unreadable for a
// failed read.
struct Stop {
    // Broken or Unreadable, handed back unchanged by DecodeProgressiveDc's catch.
    PictureLoad result;
};

// Every check in the DC reader ends here, so a fault anywhere unwinds straight to
// DecodeProgressiveDc.
[[noreturn]] void Broken() { throw Stop{PictureLoad::Broken}; }

constexpr int kEnd = -1;   // no more bytes in the file

// Buffered byte source over the descriptor. The first bytes come from the caller's pending data,
// and each refill charges the buffer it replaces to the work count.
class Reader {
public:
    // At most kSize pending bytes are copied and any beyond are dropped; with pos_ at 0 and end_
    // at count, Get returns them before the descriptor is read.
    Reader(int fd, const unsigned char* pending, std::size_t count, DecodeWork& work)
        : fd_(fd), work_(work), buffer_(new unsigned char[kSize])
    {
        count = std::min(count, kSize);
        std::memcpy(buffer_.get(), pending, count);
        end_ = count;
    }

    // Returns 0..255, or kEnd once a refill reads no bytes.
    int Get()
    {
        if (pos_ == end_ && !Fill())
            return kEnd;
        return buffer_[pos_++];
    }

    // Moves past the next 0xFF byte; false at the end of the file.
    bool SkipPastFF()
    {
        // Each pass either finds an 0xFF in [pos_, end_) or consumes the whole remainder and
        // refills.
        for (;;) {
            if (pos_ == end_ && !Fill())
                return false;
            const void* ff = std::memchr(buffer_.get() + pos_, 0xFF, end_ - pos_);
            if (ff) {
                // One past the 0xFF, so the next Get yields the byte that follows it.
                pos_ = static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - buffer_.get()) + 1;
                return true;
            }
            pos_ = end_;
        }
    }

    // What each byte read from now on costs: decoded, or passed over.
    void SetByteWork64(std::uint64_t weight) { byteWork64_ = weight; }

private:
    static constexpr std::size_t kSize = 64 * 1024;

    // Called only when the buffer is used up. The byte cap is checked before the charge, and the
    // charge uses the weight in force when the buffer ran out. For example, 65536 bytes at weight
    // 64 add 65536 units.
    bool Fill()
    {
        if (work_.bytesRead >= kMaxInputBytes)
            Broken();
        // The buffer just used up, by what read it; the blocks were counted as decoded.
        work_.workUnits += end_ * byteWork64_ / 64;
        if (work_.workUnits > kWorkBudget)
            Broken();
        ssize_t n;
        // Reads interrupted by a signal are retried; any other error ends the load as Unreadable.
        do
            n = ::read(fd_, buffer_.get(), kSize);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            throw Stop{PictureLoad::Unreadable};
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        work_.bytesRead += end_;
        // At the end of the file pos_ and end_ are both 0, so a later Get tries to read again and
        // gets kEnd again.
        return n > 0;
    }

    int fd_;
    DecodeWork& work_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t byteWork64_ = kSkippedByteWork64;
};

// Entropy-coded bits: stuffed zero bytes removed, stopping at the first marker.
class BitReader {
public:
    explicit BitReader(Reader& reader) : reader_(reader) {}

    // True when `need` (at most 16) bits are at hand; false when the data ends before.
    bool Ensure(int need)
    {
        // Whole bytes are appended until `need` bits are held. With need at most 16, count_ stays
        // at 23 or below, well inside the 64-bit bits_.
        while (count_ < need) {
            // Once a marker or the end has been seen, no more bytes are taken, so the marker stays
            // for Restart or ReadMarkersToScan.
            if (marker_ != 0)
                return false;
            int c = reader_.Get();
            if (c == kEnd) {
                marker_ = kEnd;
                return false;
            }
            // 0xFF 0x00 is a data 0xFF, and the 0xFF itself is kept. Fill bytes of 0xFF are passed
            // over, and any other code is a marker that stops the data.
            if (c == 0xFF) {
                int d;
                do
                    d = reader_.Get();
                while (d == 0xFF);
                if (d != 0) {
                    marker_ = d == kEnd ? kEnd : d;
                    return false;
                }
            }
            bits_ = (bits_ << 8) | static_cast<unsigned>(c);
            count_ += 8;
        }
        return true;
    }
    // The top n of the count_ held bits, without consuming them; n must not exceed count_. With
    // count_ 12 and n 9, bits_ is shifted right by 3 and masked to 9 bits.
    unsigned Peek(int n) const { return static_cast<unsigned>(bits_ >> (count_ - n)) & ((1u << n) - 1); }
    void Drop(int n) { count_ -= n; }
    unsigned Take(int n)
    {
        const unsigned v = Peek(n);
        Drop(n);
        return v;
    }
    // A restart interval ends on a byte boundary: what is left of the byte is padding.
    void DropPadding() { count_ = 0; }
    int marker() const { return marker_; }
    void ClearMarker() { marker_ = 0; }

private:
    Reader& reader_;
    std::uint64_t bits_ = 0;
    int count_ = 0;
    int marker_ = 0;   // 0 while the data goes on; a marker code or kEnd once it stops
};

// Codes up to kLook bits long are decoded with one lookup into a 512-entry table.
constexpr int kLook = 9;

struct DcTable {
    bool defined = false;
    // bits[l] is the number of codes of length l for l from 1 to 16; bits[0] is unused.
    std::array<std::uint8_t, 17> bits{};
    std::array<std::uint8_t, 256> values{};
    // Derived when a scan uses the table.
    bool derived = false;
    // maxCode[l] is the largest code of length l, or -1 when there is none, so no code can match
    // at that length.
    std::array<int, 18> maxCode{};
    std::array<int, 17> valueIndex{};
    std::array<int, 17> minCode{};
    std::array<std::uint16_t, 1 << kLook> look{};   // length << 8 | value; 0 when longer
};

// Stores the counts and up to 256 values and clears `derived`, so a table redefined between scans
// is rebuilt before use. `values` must hold as many entries as the counts add up to.
void Define(DcTable& t, const std::uint8_t* bits, const std::uint8_t* values)
{
    t.defined = true;
    t.derived = false;
    std::copy(bits, bits + 17, t.bits.begin());
    int count = 0;
    for (int l = 1; l <= 16; ++l)
        count += bits[l];
    std::copy(values, values + std::min(count, 256), t.values.begin());
}

// Assigns canonical codes: consecutive codes within each length, then a shift left for the next
// length. With bits[1]=1 and bits[2]=1 the codes are 0 and 10. With bits[1]=1 and bits[2]=2 the
// second length would reach 11, leaving code at 4, and the table is refused.
void Derive(DcTable& t)
{
    if (!t.defined)
        Broken();
    if (t.derived)
        return;
    int code = 0, index = 0;
    t.look.fill(0);
    for (int l = 1; l <= 16; ++l) {
        t.valueIndex[l] = index;
        t.minCode[l] = code;
        for (int i = 0; i < t.bits[l]; ++i, ++code, ++index) {
            // A DC difference has at most 15 bits; the codes must fit their length.
            if (index >= 256 || t.values[index] > 15 || code >= (1 << l))
                Broken();
            // A code of length l fills the 2^(9-l) entries whose top l bits are that code. Code 10
            // of length 2 fills entries 256 to 383.
            if (l <= kLook)
                for (int k = 0; k < (1 << (kLook - l)); ++k)
                    t.look[(code << (kLook - l)) | k] =
                        static_cast<std::uint16_t>(l << 8 | t.values[index]);
        }
        t.maxCode[l] = t.bits[l] ? code - 1 : -1;
        if (code >= (1 << l))   // the library keeps the all-ones code of each length free
            Broken();
        code <<= 1;
    }
    t.maxCode[17] = INT_MAX;
    t.derived = true;
}

// Returned when the data stops before a code is complete.
constexpr int kMadeUp = -1;

// The fast path needs 9 bits at hand. Near a marker, or for codes longer than 9 bits, it falls
// back to reading one bit at a time, which can still use the bits already held.
int DecodeSymbol(BitReader& b, const DcTable& t)
{
    if (b.Ensure(kLook)) {
        const std::uint16_t e = t.look[b.Peek(kLook)];
        if (e) {
            b.Drop(e >> 8);
            return e & 0xFF;
        }
    }
    int code = 0;
    for (int l = 1; l <= 16; ++l) {
        if (!b.Ensure(1))
            return kMadeUp;
        code = (code << 1) | static_cast<int>(b.Take(1));
        // A code of this length: its value lies at valueIndex[l] plus the code's distance from
        // minCode[l].
        if (code <= t.maxCode[l])
            return t.values[t.valueIndex[l] + code - t.minCode[l]];
    }
    return 0;   // no such code: corrupt data, taken as no change like the library does
}

// The library's defaults for DC tables 0 and 1 that a stream leaves out.
constexpr std::uint8_t kStdLumaBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kStdChromaBits[17] = {0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::uint8_t kStdValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// One component's frame data, its DC plane and its decoding state across scans.
struct Component {
    int id = 0;
    int h = 1, v = 1;
    int quantTable = 0;
    int quant = 0;             // the DC quantizer, latched at the component's first scan
    bool latched = false;
    int dcBits = -1;           // -1: no DC yet; else the bit the DC is known down to
    unsigned widthInBlocks = 0, heightInBlocks = 0;
    std::size_t stride = 0;    // blocks per row in `dc`, padded to whole MCUs
    std::vector<std::int16_t> dc;
    // The running DC sum of a first scan, in units of 2^al. It is reset at each scan start and at
    // each restart.
    long long predictor = 0;
};

// The current scan header: comps holds indexes into comps_, and tables holds DC table numbers 0 to
// 3.
struct Scan {
    int count = 0;
    std::array<int, 4> comps{};
    std::array<int, 4> tables{};
    int ss = 0, se = 0, ah = 0, al = 0;
};

// Decodes the DC scans of one image, reading headers between scans itself rather than through
// libjpeg.
class DcDecoder {
public:
    DcDecoder(const jpeg_decompress_struct& cinfo, Reader& reader, DecodeWork& work)
        : cinfo_(cinfo), reader_(reader), work_(work)
    {
    }

    Decoded Run();

private:
    // The end of the file here throws EndOfData, which Run takes as input ending between scans.
    int Byte()
    {
        const int c = reader_.Get();
        if (c == kEnd)
            throw EndOfData{};
        return c;
    }
    // Big-endian 16-bit value.
    int Word()
    {
        const int hi = Byte();
        return hi << 8 | Byte();
    }
    struct EndOfData {};

    void TakeFrame();
    void CheckScan();
    void DecodeDcScan();
    void DecodeBlock(BitReader& bits, Component& c, std::size_t x, std::size_t y, const DcTable* table);
    void Restart(BitReader& bits);
    int NextMarker(bool restarts = false);
    bool ReadMarkersToScan();   // false at the end of the image
    void ReadHuffmanTables();
    void ReadQuantTables();
    void ReadScanHeader();
    void CountScan();
    bool DcComplete() const;
    bool AnyDcEverywhere() const;
    QImage MakeImage() const;

    const jpeg_decompress_struct& cinfo_;
    Reader& reader_;
    DecodeWork& work_;
    std::vector<Component> comps_;
    std::array<DcTable, 4> tables_{};
    std::array<int, 4> quant_{};
    std::array<bool, 4> quantDefined_{};
    unsigned restartInterval_ = 0;
    std::uint64_t budget_ = 0;   // block visits over all scans
    unsigned mcusX_ = 0, mcusY_ = 0;
    int hMax_ = 1, vMax_ = 1;
    Scan scan_;
    int pendingMarker_ = 0;   // a marker the entropy data of the last scan ended on
};

// Copies the frame and the first scan header. MCU counts round up: a width of 1000 with hMax 2
// gives (1000+15)/16 = 63 MCUs.
void DcDecoder::TakeFrame()
{
    hMax_ = cinfo_.max_h_samp_factor;
    vMax_ = cinfo_.max_v_samp_factor;
    mcusX_ = (cinfo_.image_width + 8 * hMax_ - 1) / (8 * hMax_);
    mcusY_ = (cinfo_.image_height + 8 * vMax_ - 1) / (8 * vMax_);
    comps_.resize(static_cast<std::size_t>(cinfo_.num_components));
    std::uint64_t bytes = 0;
    for (int i = 0; i < cinfo_.num_components; ++i) {
        const jpeg_component_info& info = cinfo_.comp_info[i];
        Component& c = comps_[i];
        c.id = info.component_id;
        c.h = info.h_samp_factor;
        c.v = info.v_samp_factor;
        c.quantTable = info.quant_tbl_no;
        c.widthInBlocks = info.width_in_blocks;
        c.heightInBlocks = info.height_in_blocks;
        // Planes cover whole MCUs so interleaved scans can write edge padding blocks. With h=v=2,
        // 63 by 40 MCUs give a stride of 126 and 126*80 values.
        c.stride = std::size_t{mcusX_} * c.h;
        bytes += std::uint64_t{c.stride} * mcusY_ * c.v * sizeof(std::int16_t);
    }
    work_.coefficientBytes = bytes;
    if (bytes > kMaxCoefficientBytes)
        Broken();
    // A DC pass costs a fraction of a full decode's pass: four over this picture (a DC sent
    // three bits short, then refined) and a few hundred scans' worth of markers, but never
    // more than two over the largest picture allowed.
    const std::uint64_t blocks = bytes / sizeof(std::int16_t);
    budget_ = std::min(4 * blocks, kMaxSamples / 64 * 2) + 256 * kWorkPerScan;
    for (Component& c : comps_)
        c.dc.assign(c.stride * mcusY_ * c.v, 0);

    // Slots 0 and 1 fall back to defaults when the stream gives no table; slots 2 and 3 stay
    // undefined, so Derive refuses a scan that uses them. Only the first quantizer entry, the DC
    // one, is kept.
    for (int t = 0; t < 4; ++t) {
        if (const JHUFF_TBL* h = cinfo_.dc_huff_tbl_ptrs[t])
            Define(tables_[t], h->bits, reinterpret_cast<const std::uint8_t*>(h->huffval));
        else if (t < 2)
            Define(tables_[t], t == 0 ? kStdLumaBits : kStdChromaBits, kStdValues);
        if (const JQUANT_TBL* q = cinfo_.quant_tbl_ptrs[t]) {
            quant_[t] = q->quantval[0];
            quantDefined_[t] = true;
        }
    }
    restartInterval_ = cinfo_.restart_interval;

    // The library has already consumed this scan's header, so Run starts with this scan.
    scan_.count = cinfo_.comps_in_scan;
    if (scan_.count < 1 || scan_.count > MAX_COMPS_IN_SCAN)
        Broken();
    for (int i = 0; i < scan_.count; ++i) {
        scan_.comps[i] = cinfo_.cur_comp_info[i]->component_index;
        scan_.tables[i] = cinfo_.cur_comp_info[i]->dc_tbl_no;
        if (scan_.tables[i] < 0 || scan_.tables[i] > 3)   // the header reader leaves it unchecked
            Broken();
    }
    scan_.ss = cinfo_.Ss;
    scan_.se = cinfo_.Se;
    scan_.ah = cinfo_.Ah;
    scan_.al = cinfo_.Al;
}

// The same checks the library makes of a progressive scan.
void DcDecoder::CheckScan()
{
    bool bad = false;
    if (scan_.ss == 0) {
        bad = scan_.se != 0;
    } else {
        bad = scan_.ss > scan_.se || scan_.se > 63 || scan_.count != 1;
    }
    if (scan_.ah != 0 && scan_.al != scan_.ah - 1)
        bad = true;
    if (scan_.al > 13)
        bad = true;
    if (bad)
        Broken();
    if (scan_.count > 1) {
        int blocks = 0;
        for (int i = 0; i < scan_.count; ++i)
            blocks += comps_[scan_.comps[i]].h * comps_[scan_.comps[i]].v;
        if (blocks > D_MAX_BLOCKS_IN_MCU)
            Broken();
    }
    for (int i = 0; i < scan_.count; ++i) {
        Component& c = comps_[scan_.comps[i]];
        // The quantizer is latched at a component's first scan, so later quantization tables do
        // not change its preview.
        if (!c.latched) {
            if (c.quantTable < 0 || c.quantTable > 3 || !quantDefined_[c.quantTable])
                Broken();
            c.quant = quant_[c.quantTable];
            c.latched = true;
        }
    }
}

// Checks the block visits plus a fixed cost per scan against budget_, and the shared work units
// against kWorkBudget. Run calls it before each scan, and DecodeDcScan calls it after each row.
void DcDecoder::CountScan()
{
    if (work_.blockVisits + std::uint64_t{work_.scansDecoded + work_.scansSkipped} * kWorkPerScan >
            budget_ ||
        work_.workUnits > kWorkBudget)
        Broken();
}

// A first scan decodes a category s, then s extra bits. With s=3, r=2 is below 4, so diff = 2-8+1
// = -5, while r=6 gives 6.
void DcDecoder::DecodeBlock(BitReader& bits, Component& c, std::size_t x, std::size_t y,
                            const DcTable* table)
{
    std::int16_t& coef = c.dc[y * c.stride + x];
    if (table) {   // first DC scan: a Huffman-coded difference
        const int s = DecodeSymbol(bits, *table);
        if (s == kMadeUp)
            Broken();
        long long diff = 0;
        if (s) {
            if (!bits.Ensure(s))
                Broken();
            const int r = static_cast<int>(bits.Take(s));
            diff = r < (1 << (s - 1)) ? r - (1 << s) + 1 : r;
        }
        c.predictor += diff;
        // The sum is range-checked before scaling by 2^al; the cast then keeps the low 16 bits.
        if (c.predictor > INT_MAX || c.predictor < INT_MIN)
            Broken();
        coef = static_cast<std::int16_t>(static_cast<std::uint32_t>(c.predictor) << scan_.al);
    } else {   // refinement: one more bit of every DC value
        // A refinement sends one bit per block, which sets bit al; data that ends early is Broken.
        if (!bits.Ensure(1))
            Broken();
        if (bits.Take(1))
            coef = static_cast<std::int16_t>(coef | (1 << scan_.al));
    }
}

// Drops the partial byte and consumes the restart marker. Any other marker found instead is left
// in pendingMarker_, which DecodeDcScan treats as Broken. Predictors of all components return to
// 0.
void DcDecoder::Restart(BitReader& bits)
{
    bits.DropPadding();
    if (bits.marker() == 0) {
        const int m = NextMarker(true);
        if (m >= 0xD0 && m <= 0xD7)
            bits.ClearMarker();
        else   // the interval's data ended without its restart marker: what follows is made up
            pendingMarker_ = m;
    } else if (bits.marker() >= 0xD0 && bits.marker() <= 0xD7) {
        bits.ClearMarker();
    }
    for (Component& c : comps_)
        c.predictor = 0;
}

// Only first scans (ah 0) derive and use Huffman tables; refinements pass null. Bytes read during
// the scan are charged at the sequential weight and then back at the skipped weight.
void DcDecoder::DecodeDcScan()
{
    const bool first = scan_.ah == 0;
    std::array<const DcTable*, 4> tables{};
    for (int i = 0; i < scan_.count; ++i) {
        if (first) {
            DcTable& t = tables_[scan_.tables[i]];
            Derive(t);
            tables[i] = &t;
        }
        comps_[scan_.comps[i]].predictor = 0;
    }

    reader_.SetByteWork64(kSequentialByteWork64);
    BitReader bits(reader_);
    // toGo counts the MCUs left in the interval. With an interval of 2, MCU 0 takes it to 1 and
    // MCU 1 to 0, so the restart comes before MCU 2.
    unsigned toGo = restartInterval_;
    auto beforeMcu = [&](bool atStart) {
        if (restartInterval_ == 0 || atStart)
            return;
        if (toGo == 0) {
            Restart(bits);
            if (pendingMarker_ != 0)
                Broken();
            toGo = restartInterval_;
        }
        --toGo;
    };
    if (restartInterval_)
        --toGo;

    // Non-interleaved: each block is its own MCU, and only the component's real blocks are coded.
    if (scan_.count == 1) {
        Component& c = comps_[scan_.comps[0]];
        for (std::size_t y = 0; y < c.heightInBlocks; ++y) {
            for (std::size_t x = 0; x < c.widthInBlocks; ++x) {
                beforeMcu(x == 0 && y == 0);
                DecodeBlock(bits, c, x, y, tables[0]);
            }
            work_.blockVisits += c.widthInBlocks;
            work_.workUnits += c.widthInBlocks;
            CountScan();
        }
    } else {
        // Interleaved: each MCU holds v*h blocks of each component, edge padding included.
        for (std::size_t my = 0; my < mcusY_; ++my) {
            for (std::size_t mx = 0; mx < mcusX_; ++mx) {
                beforeMcu(mx == 0 && my == 0);
                for (int i = 0; i < scan_.count; ++i) {
                    Component& c = comps_[scan_.comps[i]];
                    for (int v = 0; v < c.v; ++v)
                        for (int h = 0; h < c.h; ++h) {
                            DecodeBlock(bits, c, mx * c.h + h, my * c.v + v, tables[i]);
                            ++work_.blockVisits;
                            ++work_.workUnits;
                        }
                }
            }
            CountScan();
        }
    }
    for (int i = 0; i < scan_.count; ++i)
        comps_[scan_.comps[i]].dcBits = scan_.al;
    // The marker the data stopped on, or 0 if none was reached, so ReadMarkersToScan knows where
    // to start.
    pendingMarker_ = bits.marker();
    reader_.SetByteWork64(kSkippedByteWork64);
}

// The code of the next marker, passing over whatever is not one (entropy data, stray
// bytes, and restart markers unless asked for); kEnd at the end of the file.
int DcDecoder::NextMarker(bool restarts)
{
    for (;;) {
        if (!reader_.SkipPastFF())
            return kEnd;
        int c;
        do
            c = reader_.Get();
        while (c == 0xFF);
        if (c == kEnd)
            return kEnd;
        if (c == 0 || (!restarts && c >= 0xD0 && c <= 0xD7))
            continue;
        return c;
    }
}

// Each table is a class/index byte, 16 counts and its values. Only class 0 tables are kept, and
// the segment must be used up exactly.
void DcDecoder::ReadHuffmanTables()
{
    int left = Word() - 2;
    while (left > 16) {
        const int index = Byte();
        std::uint8_t bits[17] = {};
        int count = 0;
        for (int l = 1; l <= 16; ++l) {
            bits[l] = static_cast<std::uint8_t>(Byte());
            count += bits[l];
        }
        left -= 17;
        if (count > 256 || count > left)
            Broken();
        std::uint8_t values[256];
        for (int i = 0; i < count; ++i)
            values[i] = static_cast<std::uint8_t>(Byte());
        left -= count;
        if ((index & 0x0F) > 3 || (index >> 4) > 1)
            Broken();
        if ((index >> 4) == 0)
            Define(tables_[index & 0x0F], bits, values);
    }
    if (left != 0)
        Broken();
}

// Each table is one byte plus 64 entries of one or two bytes; only the first entry is kept.
void DcDecoder::ReadQuantTables()
{
    int left = Word() - 2;
    while (left > 0) {
        const int pq = Byte();
        const int table = pq & 0x0F;
        if (table > 3)
            Broken();
        const bool wide = (pq >> 4) != 0;
        const int first = wide ? Word() : Byte();
        for (int i = 1; i < 64; ++i)
            wide ? Word() : Byte();
        quant_[table] = first;
        quantDefined_[table] = true;
        left -= 1 + (wide ? 128 : 64);
    }
    if (left != 0)
        Broken();
}

// The length must match the count, since each component takes two bytes. Component ids map to
// indexes, a repeat is refused, and only the DC table nibble is kept.
void DcDecoder::ReadScanHeader()
{
    const int length = Word();
    const int count = Byte();
    if (count < 1 || count > MAX_COMPS_IN_SCAN || length != count * 2 + 6)
        Broken();
    scan_.count = count;
    for (int i = 0; i < count; ++i) {
        const int id = Byte();
        const int tables = Byte();
        int index = -1;
        for (std::size_t c = 0; c < comps_.size(); ++c)
            if (comps_[c].id == id)
                index = static_cast<int>(c);
        if (index < 0)
            Broken();
        for (int j = 0; j < i; ++j)
            if (scan_.comps[j] == index)
                Broken();
        scan_.comps[i] = index;
        scan_.tables[i] = (tables >> 4) & 0x0F;
        if (scan_.tables[i] > 3)
            Broken();
    }
    scan_.ss = Byte();
    scan_.se = Byte();
    const int a = Byte();
    scan_.ah = a >> 4;
    scan_.al = a & 0x0F;
}

// A marker the last scan's data stopped on is handled first, before searching the file.
bool DcDecoder::ReadMarkersToScan()
{
    for (;;) {
        int m = pendingMarker_;
        pendingMarker_ = 0;
        if (m == 0)
            m = NextMarker();
        if (m == kEnd || m == 0xD9)   // the end of the file or of the image
            return false;
        switch (m) {
        case 0xDA:
            ReadScanHeader();
            return true;
        case 0xC4:
            ReadHuffmanTables();
            break;
        case 0xDB:
            ReadQuantTables();
            break;
        case 0xDD:
            if (Word() != 4)
                Broken();
            restartInterval_ = static_cast<unsigned>(Word());
            break;
        case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
        case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF: case 0xD8:
            Broken();   // a second frame or image start inside the image
        // These carry no length, so nothing follows them to skip.
        case 0x01:
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
            break;
        // The length counts its own two bytes.
        default: {   // application data, comments and markers no one here knows
            const int length = Word();
            if (length < 2)
                Broken();
            for (int i = 2; i < length; ++i)
                Byte();
            break;
        }
        }
    }
}

bool DcDecoder::DcComplete() const
{
    return std::all_of(comps_.begin(), comps_.end(), [](const Component& c) { return c.dcBits == 0; });
}

bool DcDecoder::AnyDcEverywhere() const
{
    return std::all_of(comps_.begin(), comps_.end(), [](const Component& c) { return c.dcBits >= 0; });
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// One pixel per block of the image. Pixel x reads block x*h/hMax, so with hMax 2 and h 1, x=5
// reads block 2. A DC value of 10 with quantizer 16 gives 160, then (164>>3)+128 = 148.
QImage DcDecoder::MakeImage() const
{
    const int width = static_cast<int>((cinfo_.image_width + 7) / 8);
    const int height = static_cast<int>((cinfo_.image_height + 7) / 8);
    const bool grey = cinfo_.jpeg_color_space == JCS_GRAYSCALE;
    QImage image(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull())
        Broken();
    const std::size_t n = comps_.size();
    std::array<int, 4> s{};
    for (int y = 0; y < height; ++y) {
        uchar* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            for (std::size_t i = 0; i < n && i < 4; ++i) {
                const Component& c = comps_[i];
                const std::size_t bx = std::size_t(x) * c.h / hMax_;
                const std::size_t by = std::size_t(y) * c.v / vMax_;
                // What the library's 1x1 inverse DCT makes of the block.
                const long long value = static_cast<long long>(c.dc[by * c.stride + bx]) * c.quant;
                s[i] = Clamp(static_cast<int>(((value + 4) >> 3) + 128));
            }
            switch (cinfo_.jpeg_color_space) {
            case JCS_GRAYSCALE:
                out[x] = static_cast<uchar>(s[0]);
                break;
            case JCS_RGB:
                out[3 * x] = static_cast<uchar>(s[0]);
                out[3 * x + 1] = static_cast<uchar>(s[1]);
                out[3 * x + 2] = static_cast<uchar>(s[2]);
                break;
            default: {   // YCbCr, CMYK, YCCK
                // Fixed-point factors over 65536, rounded by adding half before the shift.
                int r = s[0], g = s[1], b = s[2];
                if (cinfo_.jpeg_color_space != JCS_CMYK) {
                    const int cb = s[1] - 128, cr = s[2] - 128;
                    r = Clamp(s[0] + ((91881 * cr + 32768) >> 16));
                    g = Clamp(s[0] + ((-22554 * cb - 46802 * cr + 32768) >> 16));
                    b = Clamp(s[0] + ((116130 * cb + 32768) >> 16));
                }
                // YCCK is stored inverted, so the converted colour is inverted back before the ink
                // multiply.
                if (cinfo_.jpeg_color_space == JCS_YCCK) {
                    r = 255 - r;
                    g = 255 - g;
                    b = 255 - b;
                }
                if (n == 4) {   // inverted inks, as the library's CMYK output is shown
                    const int k = s[3];
                    r = r * k / 255;
                    g = g * k / 255;
                    b = b * k / 255;
                }
                out[3 * x] = static_cast<uchar>(r);
                out[3 * x + 1] = static_cast<uchar>(g);
                out[3 * x + 2] = static_cast<uchar>(b);
                break;
            }
            }
        }
    }
    return image;
}

// Marks the work as a DC-only decode; the loop ends at the end of the image, at the end of the
// file, or once the DC is complete.
Decoded DcDecoder::Run()
{
    work_.dcOnly = true;
    TakeFrame();
    try {
        for (;;) {
            CheckScan();
            // An AC scan's data is passed over up to its next marker that is not a restart marker.
            if (scan_.ss == 0) {
                ++work_.scansDecoded;
                CountScan();
                DecodeDcScan();
                // Nothing after this point in the file is read.
                if (DcComplete())
                    break;
            } else {
                ++work_.scansSkipped;
                CountScan();
                pendingMarker_ = NextMarker();
            }
            if (!ReadMarkersToScan())
                break;
        }
    } catch (const EndOfData&) {
        // The file ends inside a marker segment, between scans.
    }
    // Data that ends between scans leaves DC values of less precision, still a picture;
    // a component without any DC has nothing to show.
    if (!AnyDcEverywhere())
        Broken();
    return {PictureLoad::Loaded, MakeImage()};
}

} // namespace

// Only colour spaces whose component count matches the channels MakeImage reads.
bool DcReaderFits(const jpeg_decompress_struct& cinfo)
{
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        return cinfo.num_components == 1;
    case JCS_YCbCr:
    case JCS_RGB:
        return cinfo.num_components == 3;
    case JCS_CMYK:
    case JCS_YCCK:
        return cinfo.num_components == 4;
    default:
        return false;
    }
}

// `pending` holds the bytes libjpeg had buffered but not consumed, so reading resumes where its
// header parse stopped. Allocation failures end the load as Broken.
Decoded DecodeProgressiveDc(const jpeg_decompress_struct& cinfo, int fd,
                            const unsigned char* pending, std::size_t pendingCount,
                            DecodeWork& work)
{
    try {
        Reader reader(fd, pending, pendingCount, work);
        DcDecoder decoder(cinfo, reader, work);
        return decoder.Run();
    } catch (const Stop& stop) {
        return {stop.result, {}};
    } catch (const std::bad_alloc&) {
        return {PictureLoad::Broken, {}};
    }
}

} // namespace vx::jpegpreview
