// Writers of the start, skip, plane-set and form-feed commands into the context's blocks.
#include "commands/command_writers.h"

#include <cstring>

#include "context/buffer_blocks.h"
#include "platform/checks.h"

namespace bandjet {
namespace {

// Copies fixed command bytes into buffer blocks at their cursors and queues the filled blocks as
// chunks. The writers that take a changeable context draw a reserved control block, fill it and
// pass it to AppendChunk; when they get no block they return without writing. WriteStartCommands
// and WriteBandHeader fill a block the caller supplies and append nothing.
constexpr uint8_t kStartCommands[kStartCommandsSize] = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01,
                                                        0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10};
// The two bytes left off are the band count, which WriteSkipCommands adds to each command.
constexpr uint8_t kSkipCommand[kSkipCommandSize - 2] = {0x1B, 0x28, 0x65, 0x02, 0x00};

// Only the first size bytes are written out; shorter forms leave the rest of the array zero.
struct PlaneSetForm {
    uint8_t size;
    uint8_t bytes[13];
};

constexpr PlaneSetForm kSmallK = {6, {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x6B}};
constexpr PlaneSetForm kBothK = {7, {0x1B, 0x28, 0x4C, 0x02, 0x00, 0x4B, 0x6B}};
constexpr PlaneSetForm kK = {6, {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B}};

// The full form of plane set 4, by colour mode.
constexpr PlaneSetForm kAllPlanes[6] = {
    {0, {}},
    {9, {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x43, 0x4D, 0x59, 0x6B}},
    {6, {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B}},
    {9, {0x1B, 0x28, 0x4C, 0x04, 0x00, 0x43, 0x4D, 0x59, 0x4B}},
    {10, {0x1B, 0x28, 0x4C, 0x05, 0x00, 0x43, 0x4D, 0x59, 0x4B, 0x6B}},
    {13, {0x1B, 0x28, 0x4C, 0x08, 0x00, 0x43, 0x4D, 0x59, 0x6B, 0xC3, 0xCD, 0xD9, 0xEB}},
};

const PlaneSetForm* FormOf(int16_t planeSet, int16_t colorMode) {
    switch (planeSet) {
        case kPlaneSetK: return &kK;
        case kPlaneSetSmallK: return &kSmallK;
        case kPlaneSetBothK: return &kBothK;
        // The range test precedes the indexing, so an unknown colour mode yields null and the
        // empty entry 0 is never returned.
        case kPlaneSetAll: return colorMode >= 1 && colorMode <= 5 ? &kAllPlanes[colorMode] : nullptr;
        default: return nullptr;
    }
}

// Room is not tested here: the block must have size bytes free from its cursor on.
inline void Put(BufferBlock* block, const uint8_t* bytes, size_t size) {
    std::memcpy(block->cursor, bytes, size);
    block->cursor += size;
}

}  // namespace

void WriteStartCommands(const OutputContext& context, BufferBlock* block) {
    Put(block, kStartCommands, kStartCommandsSize);
    // Put has moved the cursor past the 12 bytes, so index -1 is the last of them; 16 lines per
    // band store 0x10.
    block->cursor[-1] = static_cast<uint8_t>(context.linesPerBand & 0xFF);
}

void WriteSkipCommands(OutputContext& context, int32_t count) {
    while (count > 0) {
        const int32_t bands = count > kMaxSkipCount ? kMaxSkipCount : count;
        BufferBlock* block = ReservedControlBlock(context);
        if (block == nullptr) return;
        Put(block, kSkipCommand, sizeof kSkipCommand);
        // High byte first: 40000 bands go out as 32767 (7F FF) and then 7233 (1C 41).
        const uint8_t big[2] = {static_cast<uint8_t>(bands >> 8), static_cast<uint8_t>(bands & 0xFF)};
        Put(block, big, 2);
        AppendChunk(context, block);
        count -= bands;
    }
}

void WritePlaneSetCommand(OutputContext& context, int16_t planeSet) {
    const PlaneSetForm* form = FormOf(planeSet, context.colorMode);
    BANDJET_CHECK(form != nullptr);
    BufferBlock* block = ReservedControlBlock(context);
    if (form == nullptr || block == nullptr) return;
    Put(block, form->bytes, form->size);
    AppendChunk(context, block);
}

void WriteFormFeed(OutputContext& context) {
    BufferBlock* block = ReservedControlBlock(context);
    if (block == nullptr) return;
    Put(block, &kFormFeed, 1);
    AppendChunk(context, block);
}

void WriteStartChunk(OutputContext& context) {
    BufferBlock* block = ReservedControlBlock(context);
    if (block == nullptr) return;
    WriteStartCommands(context, block);
    AppendChunk(context, block);
}

void WriteBandHeader(BufferBlock* block) {
    // Rewinding to the start discards whatever the block held.
    block->cursor = block->start;
    Put(block, kBandHeader, kBandHeaderSize);
}

}  // namespace bandjet
