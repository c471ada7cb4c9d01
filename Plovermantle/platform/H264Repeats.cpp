#include "platform/H264Repeats.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace platform {

namespace {

// ---- Bits -------------------------------------------------------------------------------------

// Reads a unit's payload with its emulation-prevention bytes taken out. Reading past the end sets
// `overrun` and gives zeros, so one check after a run of reads is enough.
class BitReader {
public:
    BitReader(const uint8_t *data, size_t size, size_t limit) {
        m_bytes.reserve(std::min(size, limit));
        int zeros = 0;
        for (size_t i = 0; i < size && m_bytes.size() < limit; ++i) {
            const uint8_t b = data[i];
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            m_bytes.push_back(b);
        }
    }

    uint32_t u(int bits) {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i)
            value = (value << 1) | bit();
        return value;
    }
    bool flag() { return bit() != 0; }
    uint32_t ue() {
        int leading = 0;
        while (!bit()) {
            if (++leading > 31 || overrun) {
                overrun = true;
                return 0;
            }
        }
        return leading == 0 ? 0 : (uint32_t(1) << leading) - 1 + u(leading);
    }
    int32_t se() {
        const uint32_t k = ue();
        return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }
    // A field the standard bounds. A value outside the bounds marks the unit as one the maker does
    // not read, and comes back clamped, so that no wild value reaches the arithmetic after it.
    uint32_t ue(uint32_t max) {
        const uint32_t value = ue();
        if (value > max)
            outOfRange = true;
        return std::min(value, max);
    }
    int32_t se(int32_t min, int32_t max) {
        const int32_t value = se();
        if (value < min || value > max)
            outOfRange = true;
        return std::clamp(value, min, max);
    }
    bool failed() const { return overrun || outOfRange; }

    bool overrun = false;
    bool outOfRange = false;

private:
    uint32_t bit() {
        if (m_at >= m_bytes.size() * 8) {
            overrun = true;
            return 0;
        }
        const uint32_t b = (m_bytes[m_at / 8] >> (7 - m_at % 8)) & 1;
        ++m_at;
        return b;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
};

class BitWriter {
public:
    void u(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void ue(uint32_t value) {
        const uint64_t coded = uint64_t(value) + 1;
        int length = 0;
        while ((coded >> length) > 1)
            ++length;
        u(0, length);
        for (int i = length; i >= 0; --i)
            bit(uint32_t(coded >> i) & 1);
    }
    void se(int32_t value) { ue(value > 0 ? uint32_t(2 * value - 1) : uint32_t(-2 * int64_t(value))); }
    void bit(uint32_t b) {
        if (m_used == 0)
            m_bytes.push_back(0);
        if (b)
            m_bytes.back() = uint8_t(m_bytes.back() | (0x80 >> m_used));
        m_used = (m_used + 1) % 8;
    }
    bool aligned() const { return m_used == 0; }
    void appendBytes(const QByteArray &bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void trailingBits() {
        bit(1);
        while (!aligned())
            bit(0);
    }
    const std::vector<uint8_t> &bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0; // bits of the last byte in use
};

// ---- Arithmetic coding of the skip flags ------------------------------------------------------

// The probability states' ranges for the least probable symbol, by state and quarter of the range.
constexpr uint8_t kRangeLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};
// The state after coding the least probable symbol.
constexpr uint8_t kNextStateLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};
// The starting state of the skip flag whose neighbours are both skipped (or missing), in P slices,
// for each cabac_init_idc: the slope and offset over the slice's quantiser.
constexpr int kSkipFlagInit[3][2] = {{23, 33}, {22, 25}, {29, 16}};

class ArithmeticEncoder {
public:
    explicit ArithmeticEncoder(BitWriter &out)
        : m_out(out) {}

    void decision(int &state, int &mps, int bin) {
        const int lps = kRangeLps[state][(m_range >> 6) & 3];
        m_range -= lps;
        if (bin != mps) {
            m_low += m_range;
            m_range = lps;
            if (state == 0)
                mps = 1 - mps;
            state = kNextStateLps[state];
        } else if (state < 62) {
            ++state;
        }
        renormalise();
    }

    void terminate(int bin) {
        m_range -= 2;
        if (bin) {
            m_low += m_range;
            // Flush: the last bit written is the slice data's stop bit.
            m_range = 2;
            renormalise();
            put((m_low >> 9) & 1);
            m_out.u(((m_low >> 7) & 3) | 1, 2);
        } else {
            renormalise();
        }
    }

private:
    void renormalise() {
        while (m_range < 256) {
            if (m_low < 256) {
                put(0);
            } else if (m_low >= 512) {
                m_low -= 512;
                put(1);
            } else {
                m_low -= 256;
                ++m_outstanding;
            }
            m_range <<= 1;
            m_low <<= 1;
        }
    }
    void put(int b) {
        if (m_first)
            m_first = false;
        else
            m_out.bit(uint32_t(b));
        for (; m_outstanding > 0; --m_outstanding)
            m_out.bit(uint32_t(1 - b));
    }

    BitWriter &m_out;
    int m_low = 0;
    int m_range = 510;
    int m_outstanding = 0;
    bool m_first = true;
};

// The slice data of a picture whose every macroblock is skipped, arithmetic-coded: a skip flag and
// an end-of-slice flag for each macroblock, the stop bit and the byte alignment.
QByteArray skippedSliceData(int macroblocks, int sliceQp, int cabacInitIdc) {
    const int qp = std::clamp(sliceQp, 0, 51);
    const int pre =
        std::clamp(((kSkipFlagInit[cabacInitIdc][0] * qp) >> 4) + kSkipFlagInit[cabacInitIdc][1], 1, 126);
    int state = pre <= 63 ? 63 - pre : pre - 64;
    int mps = pre <= 63 ? 0 : 1;
    BitWriter out;
    ArithmeticEncoder coder(out);
    for (int mb = 0; mb < macroblocks; ++mb) {
        coder.decision(state, mps, 1);
        coder.terminate(mb + 1 == macroblocks ? 1 : 0);
    }
    while (!out.aligned())
        out.bit(0);
    return QByteArray(reinterpret_cast<const char *>(out.bytes().data()), qsizetype(out.bytes().size()));
}

// ---- Parameter sets ---------------------------------------------------------------------------

struct Sps {
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    int maxRefFrames = 1;
    int chromaArrayType = 1;
    qint64 macroblocks = 0;
    bool usable = false;
};

struct Pps {
    int spsId = 0;
    bool cabac = false;
    bool bottomFieldPoc = false;
    int refIdxL0Default = 0; // minus one
    int refIdxL1Default = 0;
    bool weightedPred = false;
    int weightedBipred = 0;
    int initQp = 26;
    bool deblockingControl = false;
    bool redundantPicCnt = false;
    bool usable = false;
};

void skipScalingList(BitReader &r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0)
            next = (last + r.se(-128, 127) + 256) % 256;
        last = next == 0 ? last : next;
    }
}

bool highProfile(uint32_t profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

// The largest picture of the highest level, in macroblocks.
constexpr uint32_t kMaxMacroblocks = 139264;

// Reads the usability information as far as the timing it may ask of every picture. Such a stream
// needs timing messages the maker does not write (x264 with nal-hrd or pic-struct, for one): false.
bool vuiAllowsRepeats(BitReader &r) {
    if (r.flag()) { // aspect ratio
        if (r.u(8) == 255)
            r.u(32); // its width and height
    }
    if (r.flag()) // overscan
        r.flag();
    if (r.flag()) { // video signal
        r.u(4);
        if (r.flag())
            r.u(24); // primaries, transfer, matrix
    }
    if (r.flag()) { // chroma sample places
        r.ue(5);
        r.ue(5);
    }
    if (r.flag()) { // timing
        const uint32_t tick = r.u(32);
        const uint32_t scale = r.u(32);
        if (tick == 0 || scale == 0)
            r.outOfRange = true;
        r.flag();
    }
    // Parameters of the hypothetical reference decoder, for the stream's units or its slices.
    if (r.flag())
        return false;
    if (r.flag())
        return false;
    return !r.flag(); // the picture structure in every picture's timing
}

std::optional<std::pair<uint32_t, Sps>> parseSps(BitReader r) {
    r.u(8); // the unit's header
    const uint32_t profile = r.u(8);
    r.u(16); // constraints, level
    const uint32_t id = r.ue(31);
    Sps sps;
    bool supported = true;
    uint32_t chroma = 1;
    bool separatePlanes = false;
    if (highProfile(profile)) {
        chroma = r.ue(3);
        if (chroma == 3)
            separatePlanes = r.flag();
        sps.chromaArrayType = separatePlanes ? 0 : int(chroma);
        supported = !separatePlanes;
        r.ue(6); // bit depths
        r.ue(6);
        r.flag();
        if (r.flag()) {
            for (int i = 0; i < (chroma != 3 ? 8 : 12) && !r.failed(); ++i)
                if (r.flag())
                    skipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    sps.log2MaxFrameNum = int(r.ue(12)) + 4;
    sps.pocType = int(r.ue(2));
    if (sps.pocType == 0) {
        sps.log2MaxPocLsb = int(r.ue(12)) + 4;
    } else if (sps.pocType == 1) {
        r.flag();
        r.se();
        r.se();
        const uint32_t cycle = r.ue(255);
        for (uint32_t i = 0; i < cycle && !r.failed(); ++i)
            r.se();
    }
    sps.maxRefFrames = int(r.ue(16));
    r.flag(); // gaps in frame_num: ours never leave any
    const qint64 width = qint64(r.ue(kMaxMacroblocks - 1)) + 1;
    const qint64 mapHeight = qint64(r.ue(kMaxMacroblocks - 1)) + 1;
    const bool frames = r.flag();
    const qint64 height = frames ? mapHeight : 2 * mapHeight;
    if (!frames)
        r.flag(); // frame and field macroblocks
    r.flag();     // direct 8x8 inference
    if (r.flag()) {
        // The cropping, in units of the chroma samples, leaves some of the picture.
        const qint64 unitX = sps.chromaArrayType == 1 || sps.chromaArrayType == 2 ? 2 : 1;
        const qint64 unitY = (sps.chromaArrayType == 1 ? 2 : 1) * (frames ? 1 : 2);
        const qint64 left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
        if (unitX * (left + right) >= 16 * width || unitY * (top + bottom) >= 16 * height)
            r.outOfRange = true;
    }
    bool timingAllowsRepeats = true;
    if (r.flag())
        timingAllowsRepeats = vuiAllowsRepeats(r);
    sps.macroblocks = width * height;
    if (r.failed())
        return std::nullopt;
    // Fields and the picture-order kind that needs per-picture offsets are not followed.
    sps.usable = supported && frames && (sps.pocType == 0 || sps.pocType == 2) && sps.maxRefFrames >= 1 &&
                 sps.macroblocks <= kMaxMacroblocks && timingAllowsRepeats;
    return std::make_pair(id, sps);
}

std::optional<std::pair<uint32_t, Pps>> parsePps(BitReader r) {
    r.u(8);
    const uint32_t id = r.ue(255);
    Pps pps;
    pps.spsId = int(r.ue(31));
    pps.cabac = r.flag();
    pps.bottomFieldPoc = r.flag();
    const uint32_t sliceGroups = r.ue(7);
    if (sliceGroups != 0) {
        // Their maps are not read: the set is known, and no picture of it is followed.
        if (r.failed())
            return std::nullopt;
        return std::make_pair(id, pps);
    }
    pps.refIdxL0Default = int(r.ue(31));
    pps.refIdxL1Default = int(r.ue(31));
    pps.weightedPred = r.flag();
    pps.weightedBipred = int(r.u(2));
    if (pps.weightedBipred > 2)
        r.outOfRange = true;
    // The lowest starting quantiser is that of the highest bit depth, 14 bits.
    pps.initQp = 26 + r.se(-26 - 36, 25);
    r.se(-26, 25); // for SP slices
    r.se(-12, 12); // chroma offset
    pps.deblockingControl = r.flag();
    r.flag(); // constrained intra
    pps.redundantPicCnt = r.flag();
    if (r.failed())
        return std::nullopt;
    pps.usable = pps.initQp >= 0 && pps.initQp <= 51;
    return std::make_pair(id, pps);
}

// ---- Units ------------------------------------------------------------------------------------

struct Unit {
    const uint8_t *data;
    size_t size;
};

bool startsWithStartCode(const uint8_t *data, size_t size) {
    return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

std::vector<Unit> annexBUnits(const uint8_t *data, size_t size) {
    std::vector<Unit> units;
    size_t i = 0;
    auto nextStart = [&](size_t from) {
        for (size_t j = from; j + 2 < size; ++j)
            if (data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 1)
                return j;
        return size;
    };
    i = nextStart(0);
    while (i < size) {
        const size_t begin = i + 3;
        size_t end = nextStart(begin);
        const size_t following = end;
        while (end > begin && data[end - 1] == 0) // the next start code's leading zero, trailing zeros
            --end;
        if (end > begin)
            units.push_back({data + begin, end - begin});
        i = following;
    }
    return units;
}

std::optional<std::vector<Unit>> lengthUnits(const uint8_t *data, size_t size, int lengthSize) {
    std::vector<Unit> units;
    size_t i = 0;
    while (i < size) {
        if (size - i < size_t(lengthSize))
            return std::nullopt;
        size_t length = 0;
        for (int k = 0; k < lengthSize; ++k)
            length = (length << 8) | data[i + size_t(k)];
        i += size_t(lengthSize);
        if (length > size - i)
            return std::nullopt;
        if (length > 0)
            units.push_back({data + i, length});
        i += length;
    }
    return units;
}

constexpr size_t kHeaderBytes = 1024;            // more than any slice header we read
constexpr size_t kParameterSetBytes = 64 * 1024; // more than any parameter set

} // namespace

// ---- The maker --------------------------------------------------------------------------------

struct H264Repeats::State {
    std::map<uint32_t, Sps> sps;
    std::map<uint32_t, Pps> pps;
    bool broken = false;
    // The framing of every packet, as the parameter sets given at the start show it: a start code
    // before each unit, or a length of lengthSize bytes.
    bool annexB = true;
    int lengthSize = 4;

    struct Reference {
        int frameNum = 0;
        int pocLsb = 0;
        qint64 place = 0;
    };
    std::vector<Reference> shortTerm; // in the order decoded
    bool seenPicture = false;
    int prevRefFrameNum = 0;
    uint32_t ppsId = 0; // of the last picture
    qint64 lastShown = -1;

    std::optional<std::array<int, 3>> cachedKey;
    QByteArray cachedData;

    void takeParameterSets(const std::vector<Unit> &units) {
        for (const Unit &unit : units) {
            const int type = unit.data[0] & 0x1f;
            if (type == 7) {
                const auto parsed = parseSps(BitReader(unit.data, unit.size, kParameterSetBytes));
                if (!parsed)
                    broken = true;
                else
                    sps[parsed->first] = parsed->second;
            } else if (type == 8) {
                const auto parsed = parsePps(BitReader(unit.data, unit.size, kParameterSetBytes));
                if (!parsed)
                    broken = true;
                else
                    pps[parsed->first] = parsed->second;
            }
        }
    }

    const Pps *picturePps(uint32_t id) const {
        const auto p = pps.find(id);
        if (p == pps.end() || !p->second.usable)
            return nullptr;
        const auto s = sps.find(uint32_t(p->second.spsId));
        if (s == sps.end() || !s->second.usable)
            return nullptr;
        return &p->second;
    }
    const Sps &spsOf(const Pps &p) const { return sps.at(uint32_t(p.spsId)); }

    int frameNumWrap(int frameNum, int current, int maxFrameNum) const {
        return frameNum > current ? frameNum - maxFrameNum : frameNum;
    }

    // A reference picture decoded: the decoder's marking, then the picture joins the list.
    void markReference(const Sps &s, int frameNum, int pocLsb, qint64 place, bool idr,
                       const std::vector<uint32_t> &dropped) {
        const int maxFrameNum = 1 << s.log2MaxFrameNum;
        if (idr) {
            shortTerm.clear();
        } else if (!dropped.empty()) {
            for (uint32_t difference : dropped) {
                const int picNum = frameNum - int(difference + 1);
                std::erase_if(shortTerm, [&](const Reference &ref) {
                    return frameNumWrap(ref.frameNum, frameNum, maxFrameNum) == picNum;
                });
            }
        } else if (int(shortTerm.size()) >= std::max(s.maxRefFrames, 1)) {
            const auto oldest =
                std::min_element(shortTerm.begin(), shortTerm.end(), [&](const auto &a, const auto &b) {
                    return frameNumWrap(a.frameNum, frameNum, maxFrameNum) <
                           frameNumWrap(b.frameNum, frameNum, maxFrameNum);
                });
            shortTerm.erase(oldest);
        }
        shortTerm.push_back({frameNum, pocLsb, place});
        prevRefFrameNum = frameNum;
    }

    bool followSlice(const Unit &unit, qint64 place) {
        const int refIdc = (unit.data[0] >> 5) & 3;
        const bool idr = (unit.data[0] & 0x1f) == 5;
        BitReader r(unit.data, unit.size, kHeaderBytes);
        r.u(8);
        if (r.ue() != 0)
            return !r.failed(); // a later slice of a picture already followed
        const uint32_t sliceType = r.ue(9) % 5;
        const uint32_t id = r.ue(255);
        if (r.failed())
            return false;
        const Pps *p = picturePps(id);
        if (!p)
            return false;
        const Sps &s = spsOf(*p);
        const uint32_t maxFrameNum = uint32_t(1) << s.log2MaxFrameNum;
        const int frameNum = int(r.u(s.log2MaxFrameNum));
        if (idr)
            r.ue(65535);
        int pocLsb = 0;
        if (s.pocType == 0) {
            pocLsb = int(r.u(s.log2MaxPocLsb));
            if (p->bottomFieldPoc)
                r.se();
        }
        if (p->redundantPicCnt && r.ue(127) != 0)
            return false;
        const bool b = sliceType == 1, pLike = sliceType == 0 || sliceType == 3;
        if (b)
            r.flag();
        // A frame refers to at most 16 pictures in each list.
        uint32_t refsL0 = uint32_t(p->refIdxL0Default) + 1, refsL1 = uint32_t(p->refIdxL1Default) + 1;
        if (pLike || b) {
            if (r.flag()) {
                refsL0 = r.ue(15) + 1;
                if (b)
                    refsL1 = r.ue(15) + 1;
            }
            if (refsL0 > 16 || (b && refsL1 > 16))
                return false;
        }
        auto listModification = [&] {
            if (!r.flag())
                return;
            for (int guard = 0; guard < 100 && !r.failed(); ++guard) {
                const uint32_t idc = r.ue(3);
                if (idc == 3)
                    return;
                if (idc == 2) {
                    r.outOfRange = true; // a long-term picture, where none is kept
                    return;
                }
                r.ue(maxFrameNum - 1);
            }
            r.overrun = true;
        };
        if (sliceType != 2 && sliceType != 4)
            listModification();
        if (b)
            listModification();
        if ((p->weightedPred && pLike) || (p->weightedBipred == 1 && b)) {
            r.ue(7); // the denominators
            if (s.chromaArrayType != 0)
                r.ue(7);
            for (int list = 0; list < (b ? 2 : 1); ++list) {
                for (uint32_t i = 0; i < (list == 0 ? refsL0 : refsL1) && !r.failed(); ++i) {
                    if (r.flag()) {
                        r.se(-128, 127);
                        r.se(-128, 127);
                    }
                    if (s.chromaArrayType != 0 && r.flag())
                        for (int k = 0; k < 4; ++k)
                            r.se(-128, 127);
                }
            }
        }
        std::vector<uint32_t> dropped;
        if (refIdc != 0) {
            if (idr) {
                r.flag();
                if (r.flag())
                    return false; // a long-term reference
            } else if (r.flag()) {
                for (int guard = 0; guard < 100; ++guard) {
                    const uint32_t op = r.ue(6);
                    if (r.failed())
                        return false;
                    if (op == 0)
                        break;
                    if (op != 1)
                        return false; // long-term pictures, or a reset of the numbering
                    // The picture dropped is one of the numbers before this picture's.
                    dropped.push_back(r.ue(maxFrameNum - 2));
                }
            }
        }
        if (r.failed())
            return false;
        if (refIdc != 0)
            markReference(s, frameNum, pocLsb, place, idr, dropped);
        seenPicture = true;
        ppsId = id;
        lastShown = std::max(lastShown, place);
        return true;
    }
};

H264Repeats::H264Repeats(const QByteArray &parameterSets)
    : d(std::make_unique<State>()) {
    const auto *data = reinterpret_cast<const uint8_t *>(parameterSets.constData());
    const size_t size = size_t(parameterSets.size());
    if (size == 0)
        return; // they come in the stream, which then has start codes
    if (data[0] == 1) {
        // avcC: the lengths' size, then the sequence and picture parameter sets, each with its length.
        if (size < 7) {
            d->broken = true;
            return;
        }
        d->lengthSize = (data[4] & 3) + 1;
        d->annexB = false;
        std::vector<Unit> units;
        size_t i = 5;
        for (int kind = 0; kind < 2 && !d->broken; ++kind) {
            if (i >= size) {
                d->broken = true;
                break;
            }
            const int count = kind == 0 ? (data[i] & 0x1f) : data[i];
            ++i;
            for (int k = 0; k < count; ++k) {
                if (i + 2 > size) {
                    d->broken = true;
                    break;
                }
                const size_t length = size_t(data[i]) << 8 | data[i + 1];
                i += 2;
                if (length == 0 || length > size - i) {
                    d->broken = true;
                    break;
                }
                units.push_back({data + i, length});
                i += length;
            }
        }
        d->takeParameterSets(units);
    } else if (startsWithStartCode(data, size)) {
        d->takeParameterSets(annexBUnits(data, size));
    } else {
        d->broken = true; // neither form
    }
}

H264Repeats::~H264Repeats() = default;
H264Repeats::H264Repeats(H264Repeats &&) noexcept = default;
H264Repeats &H264Repeats::operator=(H264Repeats &&) noexcept = default;

bool H264Repeats::usable() const {
    return !d->broken;
}

bool H264Repeats::follow(const uint8_t *data, size_t size, qint64 place) {
    // A place past any movie's length could not be counted on from.
    constexpr qint64 kLastPlace = qint64(1) << 53;
    if (d->broken || place < 0 || place > kLastPlace) {
        d->broken = true;
        return false;
    }
    // The framing is the one the parameter sets showed: a length that begins 00 00 01 (a first
    // unit of 256 to 511 bytes) is a length, not a start code.
    std::optional<std::vector<Unit>> framed;
    if (!d->annexB)
        framed = lengthUnits(data, size, d->lengthSize);
    else if (startsWithStartCode(data, size))
        framed = annexBUnits(data, size);
    if (!framed) {
        d->broken = true;
        return false;
    }
    const std::vector<Unit> &units = *framed;
    d->takeParameterSets(units);
    bool followed = false;
    for (const Unit &unit : units) {
        const int type = unit.data[0] & 0x1f;
        if (type == 1 || type == 5) {
            if (followed)
                continue; // the picture's other slices say the same
            if (!d->followSlice(unit, place)) {
                d->broken = true;
                return false;
            }
            followed = true;
        } else if (type >= 2 && type <= 4) {
            d->broken = true; // data partitions
            return false;
        }
    }
    return !d->broken;
}

QByteArray H264Repeats::next(SliceForm form) {
    if (d->broken || !d->seenPicture || form.cabacInitIdc < 0 || form.cabacInitIdc > 2)
        return {};
    const Pps *p = d->picturePps(d->ppsId);
    if (!p)
        return {};
    const Sps &s = d->spsOf(*p);
    const auto target = std::find_if(d->shortTerm.begin(), d->shortTerm.end(),
                                     [&](const State::Reference &ref) { return ref.place == d->lastShown; });
    if (target == d->shortTerm.end())
        return {}; // the last picture shown is not one the decoder keeps
    const int maxFrameNum = 1 << s.log2MaxFrameNum;
    const int frameNum = (d->prevRefFrameNum + 1) % maxFrameNum;
    const int difference = frameNum - d->frameNumWrap(target->frameNum, frameNum, maxFrameNum);
    if (form.qpDelta < -51 || form.qpDelta > 51)
        return {};
    const int sliceQp = p->initQp + form.qpDelta;
    if (difference < 1 || difference > maxFrameNum || sliceQp < 0 || sliceQp > 51)
        return {};
    const int pocLsb = (target->pocLsb + 2) % (1 << s.log2MaxPocLsb);

    BitWriter w;
    w.u(0x41, 8); // a reference picture's slice, not an instantaneous refresh
    w.ue(0);      // first macroblock
    w.ue(5);      // P, as every slice of the picture
    w.ue(d->ppsId);
    w.u(uint32_t(frameNum), s.log2MaxFrameNum);
    if (s.pocType == 0) {
        w.u(uint32_t(pocLsb), s.log2MaxPocLsb);
        if (p->bottomFieldPoc)
            w.se(0);
    }
    if (p->redundantPicCnt)
        w.ue(0);
    w.bit(1); // one reference picture in the list...
    w.ue(0);
    w.bit(1); // ...and that is the last picture shown
    w.ue(0);
    w.ue(uint32_t(difference - 1));
    w.ue(3);
    if (p->weightedPred) {
        w.ue(0); // the default weights
        if (s.chromaArrayType != 0)
            w.ue(0);
        w.bit(0);
        if (s.chromaArrayType != 0)
            w.bit(0);
    }
    w.bit(0); // the sliding window marks the references
    if (p->cabac)
        w.ue(uint32_t(form.cabacInitIdc));
    w.se(form.qpDelta);
    if (p->deblockingControl)
        w.ue(1); // nothing to smooth: every block is copied whole
    if (p->cabac) {
        while (!w.aligned())
            w.bit(1);
        const std::array<int, 3> key{int(s.macroblocks), sliceQp, form.cabacInitIdc};
        if (d->cachedKey != key) {
            d->cachedData = skippedSliceData(int(s.macroblocks), sliceQp, form.cabacInitIdc);
            d->cachedKey = key;
        }
        w.appendBytes(d->cachedData);
    } else {
        w.ue(uint32_t(s.macroblocks)); // one run of skipped macroblocks
        w.trailingBits();
    }

    // The unit with emulation prevention, behind its start code or length.
    const std::vector<uint8_t> &raw = w.bytes();
    QByteArray unit;
    unit.reserve(qsizetype(raw.size() + raw.size() / 64 + 8));
    int zeros = 0;
    for (uint8_t b : raw) {
        if (zeros >= 2 && b <= 3) {
            unit.append(char(3));
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        unit.append(char(b));
    }
    QByteArray packet;
    if (d->annexB) {
        packet = QByteArray("\0\0\0\1", 4);
    } else {
        if (d->lengthSize < 4 && unit.size() >= (qsizetype(1) << (8 * d->lengthSize)))
            return {}; // longer than the stream's lengths can say
        for (int k = d->lengthSize - 1; k >= 0; --k)
            packet.append(char((unit.size() >> (8 * k)) & 0xff));
    }
    packet.append(unit);

    d->markReference(s, frameNum, pocLsb, d->lastShown + 1, false, {});
    ++d->lastShown;
    return packet;
}

} // namespace platform
