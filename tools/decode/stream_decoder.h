// Strict parser of a bandjet printer stream and reconstruction of its pages as packed planes.
//
// The decoder reads the whole stream from memory, checks every byte of every command and stops
// at the first malformed one, reporting its byte offset and what was expected there. The pages
// decoded before an error are still returned. It never reads outside [data, data + size). A
// stream that is still being written can be read as it grows: the caller's moreBytes hands over
// what has come since, and the result is the one the whole stream would have given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bandjet::decode {

// Every supported mode's linesPerBand (the print library's tests check it against the mode table).
inline constexpr int kLinesPerBand = 16;
inline constexpr int kMaxSkipBands = 32767;
inline constexpr int kMaxPlanes = 8;
inline constexpr size_t kMaxStreamLineBytes = 32767;  // raster lines are shorter than 32768 bytes

// Plane letters as the plane-set command names them.
inline constexpr uint8_t kLetterC = 0x43;
inline constexpr uint8_t kLetterM = 0x4D;
inline constexpr uint8_t kLetterY = 0x59;
inline constexpr uint8_t kLetterK = 0x4B;
inline constexpr uint8_t kLetterSmallK = 0x6B;
inline constexpr uint8_t kSecondPlaneBit = 0x80;  // planes 4-7 of colour mode 5

// One band of a page, handed out as soon as every band command of it has been read: for each
// plane of the colour mode, in plane order, kLinesPerBand lines of widthBytes each, all zero for a
// plane the band did not send. Bands come in order of position; skipped ones are not handed out.
struct PageBand {
    int page = 0;        // index of the page within the decoded bytes
    int64_t band = 0;    // position within the page
    size_t widthBytes = 0;
    int planeCount = 0;
    const uint8_t* planes[kMaxPlanes] = {};
};
using BandSink = void (*)(void* context, const PageBand& band);

// Called when the decoder needs bytes past the size it holds: waits (as long as the caller
// likes) for more of the stream and sets *data and *size to all of it so far, the bytes held
// before unchanged though they may have moved; returns false, with *data and *size set all the
// same, once the stream has ended.
using MoreBytes = bool (*)(void* context, const uint8_t** data, size_t* size);

struct DecodeOptions {
    int colorMode = 0;     // 1 to 5; 0 infers it from the plane-set commands
    int bitsPerPixel = 0;  // 1, 2 or 4; 0: 4 in colour mode 5, else 1 (see bitsAssumed)
    int width = 0;         // line width in pixels; 0 takes the longest line of each page
    bool pageMode = false; // a page-mode job: one continuous strip of bands
    bool reconstruct = true;  // build the planes' lines; false checks and counts only
    bool keepCommands = true;  // list every command in the result; false keeps a check's memory flat
    // Refuse to build a page whose lines would take more bytes than this.
    uint64_t maxPageBytes = uint64_t{1} << 30;
    // The memory the decoder may hold for what it collects (commands, pages, bands, rebuilt
    // lines); past it the stream is refused at the command that would exceed it. 0: no bound.
    uint64_t maxMemory = 0;
    uint64_t memoryInUse = 0;  // of maxMemory, what the caller holds already (the stream's bytes)
    // With a sink, each band goes to it as soon as it is complete and its lines are let go, so a
    // page costs one band whatever its height; the pages are then not rebuilt. The colour mode,
    // bits per pixel and width must be given, as the lines are laid out before the page ends.
    BandSink bandSink = nullptr;
    void* sinkContext = nullptr;
    // With moreBytes, data and size are the stream's first bytes (none at all is fine) and the
    // rest comes through it; without, they are the whole stream.
    MoreBytes moreBytes = nullptr;
    void* moreContext = nullptr;
};

enum class CommandKind : uint8_t {
    StartFirst,   // ESC ( I
    StartSecond,  // ESC ( J
    Skip,         // ESC ( e
    PlaneSet,     // ESC ( L
    Band,         // ESC ( F
    FormFeed,     // the byte 0x0C
};

// One command as it was parsed.
struct Command {
    size_t offset = 0;     // of its first byte
    size_t size = 0;       // bytes in the stream, frame included
    CommandKind kind = CommandKind::FormFeed;
    uint8_t letter = 0;    // frame letter; 0 for the form feed
    uint16_t length = 0;   // parameter length
    uint32_t count = 0;    // Skip: bands; Band: line records; PlaneSet: planes; StartSecond: lines per band
    int page = 0;          // index of the page it belongs to
    int64_t band = 0;      // Skip, Band: band position it applies to
    uint8_t planeLetters[kMaxPlanes] = {};  // PlaneSet: the letters; Band: [0] is its plane's letter
    uint32_t inkedLines = 0;  // Band: records that are not blank
    uint32_t rawBytes = 0;    // Band: bytes the records expand to
};

// Coded and raw sizes of one plane.
struct PlaneStats {
    uint64_t bandCommands = 0;       // band commands sent for the plane
    uint64_t emptyBandCommands = 0;  // of those, the ones without records
    uint64_t codedBytes = 0;         // band command bytes, headers included
    uint64_t inkedLines = 0;
};

struct DecodedPlane {
    uint8_t letter = 0;   // plane-set byte of the plane
    int bitsPerPixel = 1;
    // One entry per raster line of the page, each widthBytes long; lines of bands that were
    // never sent are all zero. Empty when the decoder was asked not to reconstruct.
    std::vector<std::vector<uint8_t>> lines;
    PlaneStats stats;
};

struct PageStats {
    uint64_t bandsSent = 0;      // bands with at least one band command
    uint64_t bandsSkipped = 0;   // bands passed over by skip commands
    uint64_t skipCommands = 0;
    uint64_t planeSetCommands = 0;
    uint64_t codedBytes = 0;     // stream bytes of the page, every command included
    uint64_t rawBytes = 0;       // height x widthBytes x planes: the page uncoded
    uint64_t planeSetBands[5] = {};  // bands sent under plane set 1 (K), 2 (k), 3 (K k), 4 (all)
};

struct DecodedPage {
    size_t offset = 0;       // first byte of the page
    size_t endOffset = 0;    // one past its last byte
    int64_t height = 0;      // lines: up to the end of the last band sent or skipped
    int widthPixels = 0;
    size_t widthBytes = 0;
    bool endsWithFormFeed = false;
    // Page mode: offsets of the start commands within the strip, resent by each form feed of
    // the job just before that page's last band.
    std::vector<size_t> feedOffsets;
    std::vector<DecodedPlane> planes;  // in plane order of the colour mode
    PageStats stats;
};

struct DecodeError {
    size_t offset = 0;
    std::string message;  // "band command holds 15 line records, expected 16"
    bool overBudget = false;  // not a fault of the stream: checking it needs more than maxMemory
};

struct DecodeResult {
    std::vector<DecodedPage> pages;
    std::vector<Command> commands;
    int colorMode = 0;          // as given or inferred; 0 when nothing showed it
    bool colorModeInferred = false;
    bool colorModeAmbiguous = false;  // only K/k plane sets were seen and no mode was given
    int bitsPerPixel = 1;
    bool bitsAssumed = false;   // neither given nor implied by the colour mode
    bool pageMode = false;
    std::optional<DecodeError> error;
};

DecodeResult DecodeStream(const uint8_t* data, size_t size, const DecodeOptions& options);

// "offset 1234: band command holds 15 line records, expected 16"
std::string FormatError(const DecodeError& error);

// Plane letters of a colour mode, plane 0 first; the count is 0 for an unknown mode.
int ColourModePlanes(int colorMode, uint8_t letters[kMaxPlanes]);

// "C", "k", "C'" for the second plane of an ink in colour mode 5.
std::string PlaneName(uint8_t letter);

// The colour-mode-5 level tables: output plane k takes the code levels[level] for the source
// levels below levelCount, and 0 above them. Output planes k and k + 4 share source plane k.
struct LevelSplit {
    int sourcePlane;
    int levelCount;
    uint8_t levels[8];
};
extern const LevelSplit kLevelSplits[kMaxPlanes];

}  // namespace bandjet::decode
