// Run-length coding of raster lines: the coders directly, then every example as a one-line page.
#include <random>

#include "commands/line_encoder.h"
#include "cpu_paths.h"
#include "job_fixture.h"
#include "plain_line_coder.h"

namespace bjtest {
namespace {

// Checks the raster line coder from single spans up to whole pages. Helpers build byte patterns,
// the coder writes into a buffer prefilled with 0xEE, and the result is compared with hand-written
// bytes, with a plain reference coder, or with the source after decoding. The span examples serve
// twice: they are coded directly, then wrapped as records and sent through a job as one-line
// pages. The comparison with the reference coder is repeated on every CPU path. The record tests
// share one block whose cursor and header length move on with each appended record, so their calls
// depend on order.
Bytes Distinct(int n, int from = 1) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(from + i % 200));
    return b;
}

// The buffer allows one extra header per 126 source bytes plus some slack, and the returned count
// cuts it to the coded bytes. If the coder claimed more than it wrote, the 0xEE filler would show
// up in the comparison.
Bytes Span(const Bytes& source) {
    Bytes out(source.size() + source.size() / 126 + 8, 0xEE);
    const uint16_t n = bandjet::CodeSpan(out.data(), static_cast<int32_t>(out.size()), source.data(),
                                         static_cast<uint16_t>(source.size()));
    out.resize(n);
    return out;
}

// In coded bytes, a header h below 0x80 is followed by h + 1 literal bytes, and one above 0x80
// repeats the next byte 257 - h times. So 0xFE 0x05 stands for three bytes of 0x05.
struct SpanCase {
    const char* name;
    Bytes source, coded;
};

// The cases pin the choices a decoder would not notice. A pair joins an open literal but becomes a
// run when none is open, and three equal bytes close the literal. A pair joins a literal of 125
// (header 0x7E, 127 bytes), but after 126 the literal is closed with 0x7D and the pair starts a
// new one, although 128 would fit. Singles may fill a literal up to 128, header 0x7F.
std::vector<SpanCase> SpanCases() {
    const uint8_t x = 0x33;
    return {
        {"run literal", {0x05, 0x05, 0x05, 0x01, 0x02}, {0xFE, 0x05, 0x01, 0x01, 0x02}},
        {"pair without literal", {0x07, 0x07, 0x08, 0x09}, {0xFF, 0x07, 0x01, 0x08, 0x09}},
        {"a b b", {0x01, 0x02, 0x02}, {0x02, 0x01, 0x02, 0x02}},
        {"b b a", {0x02, 0x02, 0x01}, {0xFF, 0x02, 0x00, 0x01}},
        {"a b b b", {0x01, 0x02, 0x02, 0x02}, {0x00, 0x01, 0xFE, 0x02}},
        {"one byte", {0x80}, {0x00, 0x80}},
        {"literal 125 then pair", Cat({Distinct(125), {200, 200}}), Cat({{0x7E}, Distinct(125), {200, 200}})},
        {"literal 126 then pair", Cat({Distinct(126), {200, 200}}),
         Cat({{0x7D}, Distinct(126), {0x01, 200, 200}})},
        {"fresh literal takes singles", Cat({Distinct(126), {200, 200, 201}}),
         Cat({{0x7D}, Distinct(126), {0x02, 200, 200, 201}})},
        {"literal of 127 closed by a single", Cat({Distinct(125), {200, 200, 201, 202}}),
         Cat({{0x7F}, Distinct(125), {200, 200, 201, 0x00, 202}})},
        {"128 singles", Distinct(128), Cat({{0x7F}, Distinct(128)})},
        {"129 singles", Distinct(129), Cat({{0x7F}, Distinct(128), {0x00, 129}})},
        {"pair after a closed literal", Cat({Distinct(128), {200, 200}}), Cat({{0x7F}, Distinct(128), {0xFF, 200}})},
        {"run of 128", Repeat(x, 128), {0x81, x}},
        {"run of 129", Repeat(x, 129), {0x81, x, 0x00, x}},
        {"run of 130", Repeat(x, 130), {0x81, x, 0xFF, x}},
        {"run of 256", Repeat(x, 256), {0x81, x, 0x81, x}},
        {"run of 257", Repeat(x, 257), {0x81, x, 0x81, x, 0x00, x}},
        {"run closes a literal", {0x01, 0x02, x, x, x}, {0x01, 0x01, 0x02, 0xFE, x}},
        {"empty", {}, {}},
    };
}

TEST(CodeSpan, Examples) {
    for (const SpanCase& c : SpanCases()) {
        EXPECT_EQ(Span(c.source), c.coded) << c.name;
        // The length function has to predict the coder's output exactly, since both must take the
        // same decisions about pairs and limits.
        EXPECT_EQ(bandjet::CodedSpanLength(c.source.data(), static_cast<uint16_t>(c.source.size())),
                  static_cast<int32_t>(c.coded.size()))
            << c.name;
    }
}

// A white run is split into pieces of at most 128 zero bytes, each coded in two bytes. For 300 the
// pieces are 128, 128 and 44, and the last header is 257 - 44 = 213, or 0xD5.
TEST(CodeWhiteRun, Examples) {
    const struct {
        int32_t n;
        Bytes coded;
    } cases[] = {
        {1, {0x00, 0x00}},
        {2, {0xFF, 0x00}},
        {4, {0xFD, 0x00}},
        {128, {0x81, 0x00}},
        {129, {0x81, 0x00, 0x00, 0x00}},
        {300, {0x81, 0x00, 0x81, 0x00, 0xD5, 0x00}},
    };
    for (const auto& c : cases) {
        // Sixteen bytes are ample, as the longest case here codes to six.
        Bytes out(16, 0xEE);
        out.resize(bandjet::CodeWhiteRun(out.data(), c.n));
        EXPECT_EQ(out, c.coded) << c.n;
    }
}

// A PackBits reader for the records of a band: expands one line record and reports where it ends.
bool DecodeRecord(const Bytes& band, size_t& at, Bytes& line) {
    // The output is emptied first, so a caller can reuse one vector. After a false return it may
    // hold the part that was expanded before the input ran out.
    line.clear();
    // A record has to open with 0x00; otherwise the position is left where it was.
    if (at >= band.size() || band[at] != 0x00) return false;
    ++at;
    while (at < band.size()) {
        const uint8_t h = band[at++];
        // 0x80 ends the record only where a header is expected. The same value inside a literal or
        // as the repeated byte is consumed as data below and never reaches this test.
        if (h == 0x80) return true;
        if (h < 0x80) {
            // The whole literal must lie inside the band before it is copied; a header of 0x02
            // needs three more bytes.
            if (at + h + 1 > band.size()) return false;
            line.insert(line.end(), band.begin() + static_cast<long>(at), band.begin() + static_cast<long>(at + h + 1));
            at += h + 1u;
        } else {
            if (at >= band.size()) return false;
            line.insert(line.end(), 257u - h, band[at++]);
        }
    }
    // The input ended without the closing 0x80, so the record is incomplete.
    return false;
}

Bytes ReferenceSpan(const Bytes& s) { return PlainCodeSpan(s.data(), static_cast<int32_t>(s.size())); }

// Three checks complement each other: the reference fixes the exact bytes, the bound limits the
// growth, and decoding proves that nothing was lost. The fixed seed makes a failing round
// repeatable.
TEST(CodeSpan, RandomSpansDecodeBackAndFollowTheRules) {
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        Bytes source;
        const int pieces = static_cast<int>(random() % 60) + 1;
        for (int p = 0; p < pieces; ++p) {
            // A quarter of the pieces use 0x80, the value that also ends a record, to show that it
            // passes through as data. The few other values let neighbouring pieces merge into
            // longer runs.
            const uint8_t value = static_cast<uint8_t>(random() % 4 == 0 ? 0x80 : random() % 6);
            const auto kind = static_cast<uint32_t>(random() % 10);
            // Six in ten pieces are singles and two in ten are pairs; the rest are runs of 3 to 7
            // or of 100 to 399, which cross the 128 limit. Sixty pieces of 399 make 23940 bytes,
            // still within the 16-bit length.
            const size_t length = kind < 6 ? 1 : kind < 8 ? 2 : kind < 9 ? 3 + random() % 5 : 100 + random() % 300;
            source.insert(source.end(), length, value);
        }
        const Bytes coded = Span(source);
        ASSERT_EQ(coded, ReferenceSpan(source)) << "round " << round;
        // A literal closed early because a pair follows holds 126 bytes, so the headers add at
        // most one byte per 126, plus one for the last piece.
        EXPECT_LE(coded.size(), source.size() + 1 + source.size() / 126);
        Bytes record = Cat({{0x00}, coded, {0x80}}), line;
        size_t at = 0;
        ASSERT_TRUE(DecodeRecord(record, at, line)) << "0x80 header inside the record, round " << round;
        // A stray 0x80 header would end decoding early yet still return true; the position and the
        // expanded line reveal it.
        EXPECT_EQ(at, record.size());
        EXPECT_EQ(line, source);
    }
}

// The coder against the plain byte-by-byte coder on spans built to meet every limit: the
// destination is exactly as large as a span can code to, so a write past it is caught.
void ExpectSameAsPlain(const uint8_t* source, size_t n, const std::string& name) {
    Bytes out(n + 1 + n / 126, 0xEE);
    const uint16_t written =
        bandjet::CodeSpan(out.data(), static_cast<int32_t>(out.size()), source, static_cast<uint16_t>(n));
    // Only the written part is compared. A fatal assertion here leaves just this helper, so the
    // caller's loops go on and can report further cases.
    out.resize(written);
    ASSERT_EQ(out, PlainCodeSpan(source, static_cast<int32_t>(n))) << name;
    ASSERT_EQ(bandjet::CodedSpanLength(source, static_cast<uint16_t>(n)), written) << name;
}
void ExpectSameAsPlain(const Bytes& source, const std::string& name) {
    ExpectSameAsPlain(source.data(), source.size(), name);
}

// The generator is created inside, so each CPU path is given the same inputs.
void CompareWithThePlainCoder() {
    std::mt19937 random(2026);
    auto randomBytes = [&](size_t n, unsigned values) {
        Bytes b(n);
        for (auto& v : b) v = static_cast<uint8_t>(random() % values);
        return b;
    };
    // Lengths from zero to 300 pass the 126 and 128 limits and go beyond two full pieces of 128,
    // covering the leftover bytes at each length.
    for (size_t n = 0; n <= 300; ++n) {
        const std::string length = " of " + std::to_string(n);
        ExpectSameAsPlain(randomBytes(n, 256), "random bytes" + length);
        ExpectSameAsPlain(randomBytes(n, 3), "three values" + length);
        ExpectSameAsPlain(Repeat(0x5A, n), "all equal" + length);
        Bytes alternating(n);
        // Neighbours always differ, so this codes as literals only.
        for (size_t i = 0; i < n; ++i) alternating[i] = i % 2 ? 0xAA : 0x55;
        ExpectSameAsPlain(alternating, "alternating" + length);
        // Pairs all the way, and pairs after a single byte, so every literal length meets a pair.
        Bytes pairs(n), shifted(n);
        for (size_t i = 0; i < n; ++i) pairs[i] = static_cast<uint8_t>(i / 2);
        for (size_t i = 0; i < n; ++i) shifted[i] = static_cast<uint8_t>((i + 1) / 2);
        ExpectSameAsPlain(pairs, "pairs" + length);
        ExpectSameAsPlain(shifted, "pairs after one" + length);
    }
    for (int run = 1; run <= 260; ++run) {
        // The bytes before the run stay below 0xF0 and the tail is 7, 8, 9, so the run has exactly
        // the intended length. The prefixes leave a literal absent, short, nearly full, just full,
        // or newly begun.
        for (int before : {0, 1, 2, 5, 124, 127, 128, 129}) {
            const Bytes source = Cat({Distinct(before), Repeat(0xF0, static_cast<size_t>(run)), Distinct(3, 7)});
            ExpectSameAsPlain(source, "run of " + std::to_string(run) + " after " + std::to_string(before));
        }
    }
    // This range surrounds the switch at 125 and 126, where a pair stops joining the literal. What
    // follows then shows whether the literal goes on, fills up or is closed.
    for (int literal = 118; literal <= 130; ++literal) {
        for (const Bytes& after : {Bytes{}, Bytes{9}, Bytes{9, 10}, Bytes{9, 9}, Bytes{9, 9, 9}, Distinct(140, 3),
                                   Bytes{201, 201, 9, 9, 10, 10, 11}}) {
            const Bytes source = Cat({Distinct(literal), {200, 200}, after});
            ExpectSameAsPlain(source, "pair after a literal of " + std::to_string(literal));
            // The prefix makes the literal start later in the source, so its limit is counted from
            // its own start and not from the start of the span.
            ExpectSameAsPlain(Cat({{200, 200, 1}, source}), "pair, then a literal of " + std::to_string(literal));
        }
    }
    // Mixed pieces of every kind, at every offset of the source in memory.
    for (int round = 0; round < 2000; ++round) {
        Bytes source;
        const int pieces = static_cast<int>(random() % 40) + 1;
        for (int p = 0; p < pieces; ++p) {
            const auto kind = random() % 12;
            const size_t length = kind < 5 ? 1 : kind < 8 ? 2 : kind < 10 ? 3 + random() % 4
                                  : kind < 11 ? 120 + random() % 10 : 126 + random() % 140;
            // Half of the long pieces hold random bytes and give long literals; the others repeat
            // one value.
            const Bytes piece = kind >= 10 && random() % 2 ? randomBytes(length, 256)
                                                           : Repeat(static_cast<uint8_t>(random() % 5), length);
            source.insert(source.end(), piece.begin(), piece.end());
        }
        const size_t offset = random() % 16;
        Bytes shiftedSource(offset, 0x11);
        shiftedSource.insert(shiftedSource.end(), source.begin(), source.end());
        // The span starts after the filler, so the result must not depend on the bytes before it
        // or on the starting offset.
        ExpectSameAsPlain(shiftedSource.data() + offset, source.size(), "round " + std::to_string(round));
    }
}

TEST(CodeSpan, SameBytesAsThePlainCoder) { OnEveryCpuPath(CompareWithThePlainCoder); }

// A block of the given size with an empty band header, as the page setup leaves it.
struct LocalBlock {
    Bytes area;
    // The block points into the vector beside it, so a copy of this struct would still refer to
    // the original's storage.
    bandjet::BufferBlock block{};
    explicit LocalBlock(size_t size = 1024) : area(size, 0) {
        std::copy(kEmptyBand.begin(), kEmptyBand.end(), area.begin());
        block.start = area.data();
        // Records start after the five header bytes; a lower cursor would overwrite the header.
        block.cursor = area.data() + 5;
        block.capacity = static_cast<int32_t>(size);
    }
};

TEST(EncodeLine, RecordsAndHeaderLength) {
    LocalBlock b;
    const Bytes line = {0x00, 0x00, 0x00, 0x00, 0x05, 0x05, 0x05, 0x01, 0x02, 0x00, 0x00, 0x00};
    // The mark gives 4 and 8 as the first and last inked byte. The four zeros before become the
    // run 0xFD 0x00, while the three zeros after are left out of the record.
    bandjet::LineMark inked{4, 8, 0, 0, 0, bandjet::kLineInked};
    bandjet::EncodeLine(inked, &b.block, line.data());
    const Bytes record = {0x00, 0xFD, 0x00, 0xFE, 0x05, 0x01, 0x01, 0x02, 0x80};
    EXPECT_EQ(BlockBytes(b.block), Band(record));
    bandjet::LineMark blank{0, 0, 1, 1, 0, bandjet::kLineBlank};
    // A line marked blank adds the same record as the explicit call below, whatever its bytes
    // hold.
    bandjet::EncodeLine(blank, &b.block, line.data());
    bandjet::AppendBlankRecord(&b.block);
    EXPECT_EQ(BlockBytes(b.block), Band(Cat({record, kBlank, kBlank})));
    // Nine bytes for the inked record and two for each blank one make 13; the five header bytes
    // are not counted.
    EXPECT_EQ(bandjet::BandLength(&b.block), 13);
    EXPECT_EQ(bandjet::RecordSize(inked, line.data(), true), 9);
    // With false the size may be an estimate, but it must not fall below the exact nine bytes.
    EXPECT_GE(bandjet::RecordSize(inked, line.data(), false), 9);
}

TEST(EncodeLine, BandLengthWrapsAtSixteenBits) {
    LocalBlock b;
    // The length is stored low byte first. Starting at 0xFFFF, adding 2 gives 0x10001, of which
    // 0x0001 remains; adding 0x1234 then gives 0x1235.
    b.area[3] = 0xFF;
    b.area[4] = 0xFF;
    bandjet::AddBandLength(2, &b.block);
    EXPECT_EQ(b.area[3], 0x01);
    EXPECT_EQ(b.area[4], 0x00);
    bandjet::AddBandLength(0x1234, &b.block);
    EXPECT_EQ(b.area[3], 0x35);
    EXPECT_EQ(b.area[4], 0x12);
}

// Each example as the only line of a page of the K-only colour mode: the flush sends the plane
// set and the band with the line's record first and fifteen blank records after it.
TEST(EncodeLine, OneLinePages) {
    struct PageCase {
        const char* name;
        Bytes line;
        Bytes record;
    };
    std::vector<PageCase> cases = {
        {"white run, repeat, literal", {0x00, 0x00, 0x00, 0x00, 0x05, 0x05, 0x05, 0x01, 0x02, 0x00, 0x00, 0x00},
         {0x00, 0xFD, 0x00, 0xFE, 0x05, 0x01, 0x01, 0x02, 0x80}},
        {"white run of one", {0x00, 0x11}, {0x00, 0x00, 0x00, 0x00, 0x11, 0x80}},
        {"white run of 128", Cat({Repeat(0, 128), {0x11}}), {0x00, 0x81, 0x00, 0x00, 0x11, 0x80}},
        {"white run of 129", Cat({Repeat(0, 129), {0x11}}), {0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x11, 0x80}},
        {"smallest inked record", {0x80}, {0x00, 0x00, 0x80, 0x80}},
    };
    // The span examples begin and end with nonzero bytes, so no white run is added and nothing is
    // trimmed: the record is the coded span between 0x00 and 0x80.
    for (const SpanCase& c : SpanCases()) {
        // An empty line has no inked bytes and so no inked record to expect.
        if (c.source.empty()) continue;
        cases.push_back({c.name, c.source, Cat({{0x00}, c.coded, {0x80}})});
    }
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.Start(kCm2Bits1, 4096);
        Line line(0);
        line.Full(0, c.line, 1);
        // Producing the line sends only the start chunk; its record stays in the band until the
        // flush.
        EXPECT_EQ(job.ProduceAcked(line).chunks, Chunks{kStart});
        const Output out = job.FlushAcked();
        EXPECT_EQ(out.chunks, (Chunks{kSetK, BandWithLine(0, c.record)}));
    }
}

}  // namespace
}  // namespace bjtest
