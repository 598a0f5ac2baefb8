/*
 * Turns the bands collected by the parser into decoded pages. Colour mode and bits per pixel are
 * settled once for the whole stream, because the plane list and line width of a page depend on
 * them. Each page then gets its size and statistics and, if asked for and within the limits, its
 * rows, copied from the bands by plane and position. A page that fails a check still joins the
 * result, and the error with the lowest offset is the one kept.
 */
#include "decode/page_assembly.h"
#include "decode/memory_budget.h"
#include "decode/plane_sets.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace bandjet::decode {

namespace {

// Only K forms leave modes 2, 3 and 4 open, only k forms modes 1, 4 and 5. The K plane is the
// whole of mode 2 and the k plane a plane of mode 1, so those are taken.
void SettleColourMode(unsigned modeMask, const DecodeOptions& options, DecodeResult& result) {
    if (options.colorMode >= 1 && options.colorMode <= 5) {
        result.colorMode = options.colorMode;
    } else if (std::popcount(modeMask) == 1) {
        // The one bit left is the mode itself: mask 0x08 gives mode 3.
        result.colorMode = std::countr_zero(modeMask);
        result.colorModeInferred = true;
    } else if (modeMask != kAllModes) {
        // Only K forms leave mask 0x1C and settle on mode 2; only k forms leave 0x32 and settle on
        // mode 1. With kAllModes nothing was narrowed down, so this branch is passed over and no
        // mode is inferred.
        result.colorMode = (modeMask & (1u << 2)) ? 2 : 1;
        result.colorModeInferred = true;
        result.colorModeAmbiguous = true;
    }
    if (options.bitsPerPixel > 0) {
        result.bitsPerPixel = options.bitsPerPixel;
    } else if (result.colorMode == 5) {
        result.bitsPerPixel = 4;
    } else {
        result.bitsPerPixel = 1;
        result.bitsAssumed = true;
    }
}

void SetErrorIfFirst(DecodeResult& result, size_t offset, const char* text, bool overBudget = false) {
    // Pages are assembled even after the parser has stopped with an error, so one may be set
    // already; at equal offsets it stays.
    if (result.error && result.error->offset <= offset) return;
    result.error = DecodeError{offset, text, overBudget};
}

}  // namespace

void AssemblePages(std::vector<PageBuild>& builds, unsigned modeMask, const DecodeOptions& options,
                   DecodeResult& result) {
    SettleColourMode(modeMask, options, result);
    const int bits = result.bitsPerPixel;
    uint8_t letters[kMaxPlanes] = {};
    const int planeCount = ColourModePlanes(result.colorMode, letters);

    for (size_t index = 0; index < builds.size(); ++index) {
        PageBuild& build = builds[index];
        DecodedPage page;
        page.offset = build.offset;
        page.endOffset = build.endOffset;
        // bands is a position, so skipped bands count too: a skip of 3 and then 2 sent bands give
        // 5 * 16 = 80 lines.
        page.height = build.bands * kLinesPerBand;
        page.endsWithFormFeed = build.endsWithFormFeed;
        page.feedOffsets = build.feedOffsets;
        page.stats = build.stats;

        if (options.width > 0) {
            page.widthPixels = options.width;
            // Rounds up to whole bytes: 2550 pixels at 1 bit give 2557 / 8 = 319.
            page.widthBytes = (static_cast<size_t>(options.width) * bits + 7) / 8;
            for (const SentBand& sent : build.sent) {
                if (sent.longestLine <= page.widthBytes) continue;
                char text[160];
                std::snprintf(text, sizeof text,
                              "band command holds a line of %zu bytes, longer than the %zu bytes "
                              "of a %d-pixel line at %d bits per pixel",
                              sent.longestLine, page.widthBytes, options.width, bits);
                SetErrorIfFirst(result, sent.offset, text);
                // Bands are kept in stream order, so the first one too long has the lowest offset
                // of its page.
                break;
            }
        } else {
            for (const SentBand& sent : build.sent) {
                if (sent.longestLine > page.widthBytes) page.widthBytes = sent.longestLine;
            }
            // Padding bits count as pixels here: 319 bytes at 1 bit read as 2552 pixels.
            page.widthPixels = static_cast<int>(page.widthBytes * 8 / static_cast<size_t>(bits));
        }

        for (int p = 0; p < planeCount; ++p) {
            DecodedPlane plane;
            plane.letter = letters[p];
            plane.bitsPerPixel = bits;
            plane.stats = build.planeStats[StatsSlot(letters[p])];
            page.planes.push_back(std::move(plane));
        }
        const uint64_t height = static_cast<uint64_t>(page.height);
        page.stats.rawBytes = height * page.widthBytes * static_cast<uint64_t>(planeCount);

        if (options.reconstruct && planeCount > 0) {
            // Each row is a vector of its own, so its vector object is counted along with its
            // bytes.
            const uint64_t need = height * (page.widthBytes + sizeof(std::vector<uint8_t>)) *
                                  static_cast<uint64_t>(planeCount);
            if (need > options.maxPageBytes) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "page %zu is too large to rebuild: %lld lines of %zu bytes in %d planes",
                              index + 1, static_cast<long long>(page.height), page.widthBytes,
                              planeCount);
                SetErrorIfFirst(result, page.offset, text);
            } else if (!WithinBudget(need, options.maxMemory)) {
                char what[160];
                std::snprintf(what, sizeof what, "rebuilding page %zu (%lld lines of %zu bytes in %d planes)", index + 1,
                              static_cast<long long>(page.height), page.widthBytes, planeCount);
                SetErrorIfFirst(result, page.offset, BudgetRefusal(what, need, options.maxMemory).c_str(), true);
            } else {
                for (DecodedPlane& plane : page.planes) {
                    // The zeros remain wherever nothing is copied: skipped bands, planes sent
                    // without records and the ends of short lines.
                    plane.lines.assign(height, std::vector<uint8_t>(page.widthBytes, 0));
                }
                for (const SentBand& sent : build.sent) {
                    // A band cut off by an error never became part of the page.
                    if (sent.band >= build.bands || sent.lines.empty()) continue;
                    int p = 0;
                    while (p < planeCount && letters[p] != sent.letter) ++p;
                    if (p == planeCount) continue;
                    for (size_t i = 0; i < sent.lines.size() && i < kLinesPerBand; ++i) {
                        const std::vector<uint8_t>& line = sent.lines[i];
                        std::vector<uint8_t>& row =
                            page.planes[p].lines[static_cast<size_t>(sent.band) * kLinesPerBand + i];
                        const size_t bytes = line.size() < row.size() ? line.size() : row.size();
                        // An empty vector may return a null pointer, which memcpy must not be
                        // given even for 0 bytes.
                        if (bytes) std::memcpy(row.data(), line.data(), bytes);
                    }
                }
            }
        }
        result.pages.push_back(std::move(page));
    }
}

}  // namespace bandjet::decode
