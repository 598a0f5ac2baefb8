// The raster job with its lines read a thread ahead against the job reading them itself: the same
// stream, pages and failures, over 1-bit and 8-bit CMYK, several pages, a raster cut inside a page
// and one read from a pipe. Run under ThreadSanitizer too.
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "raster/raster_job.h"

namespace bandjet::cups {
namespace {

struct PageShape {
    unsigned width;
    unsigned height;
    unsigned bits;  // per colour, CMYK chunked
};

// A compressed CUPS raster of the pages, as Ghostscript's cups device writes it, with rows of
// gradients, noise and blank stretches.
std::vector<uint8_t> MakeRaster(const std::vector<PageShape>& pages) {
    std::FILE* file = std::tmpfile();
    cups_raster_t* raster = cupsRasterOpen(fileno(file), CUPS_RASTER_WRITE_COMPRESSED);
    uint32_t noise = 7;
    for (const PageShape& shape : pages) {
        cups_page_header2_t header;
        std::memset(&header, 0, sizeof header);
        header.HWResolution[0] = header.HWResolution[1] = 300;
        header.PageSize[0] = 300;
        header.PageSize[1] = 300;
        header.NumCopies = 1;
        header.cupsWidth = shape.width;
        header.cupsHeight = shape.height;
        header.cupsBitsPerColor = shape.bits;
        header.cupsBitsPerPixel = 4 * shape.bits;
        header.cupsBytesPerLine = (shape.width * 4 * shape.bits + 7) / 8;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        header.cupsColorSpace = CUPS_CSPACE_CMYK;
        cupsRasterWriteHeader2(raster, &header);
        std::vector<uint8_t> line(header.cupsBytesPerLine);
        for (unsigned y = 0; y < shape.height; ++y) {
            for (size_t i = 0; i < line.size(); ++i) {
                noise = noise * 1103515245u + 12345u;
                line[i] = y % 9 == 4 ? 0 : static_cast<uint8_t>((i * 5 + y * 3) ^ (noise >> 20));
            }
            cupsRasterWritePixels(raster, line.data(), static_cast<unsigned>(line.size()));
        }
    }
    cupsRasterClose(raster);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

struct Outcome {
    RasterJobResult result;
    std::vector<uint8_t> stream;
};

// From memory, or through a pipe a thread of the test fills, as the filter reads its standard input.
Outcome RunJob(const std::vector<uint8_t>& raster, int threads, bool pipe) {
    RasterJobSettings settings;
    settings.choices.modeIndex = "Auto";
    settings.threads = threads;
    Outcome outcome;
    settings.streamCopy = &outcome.stream;
    std::FILE* out = std::fopen("/dev/null", "wb");
    RasterSource source;
    if (!pipe) {
        source.data = raster.data();
        source.size = raster.size();
        outcome.result = RunRasterJob(source, settings, out);
    } else {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        std::thread writer([&] {
            size_t at = 0;
            while (at < raster.size()) {
                const ssize_t put = write(ends[1], raster.data() + at, std::min<size_t>(raster.size() - at, 4093));
                if (put <= 0) break;
                at += static_cast<size_t>(put);
            }
            close(ends[1]);
        });
        source.fd = ends[0];
        outcome.result = RunRasterJob(source, settings, out);
        writer.join();
        close(ends[0]);
    }
    std::fclose(out);
    return outcome;
}

TEST(RasterJob, LinesReadAheadGiveTheStreamAndFailuresOfLinesReadInTurn) {
    // 1-bit CMYK goes to the module at its own bits, the raster the reader runs ahead for; 8-bit
    // is halftoned by the line job's stages and read in turn.
    const std::vector<uint8_t> oneBit = MakeRaster({{301, 200, 1}, {64, 1, 1}, {77, 90, 1}});
    const std::vector<uint8_t> eightBit = MakeRaster({{203, 150, 8}, {96, 70, 8}});
    std::vector<uint8_t> cut = oneBit;
    cut.resize(cut.size() / 3);  // inside the first page
    const struct {
        const char* name;
        const std::vector<uint8_t>* raster;
    } cases[] = {{"1-bit CMYK, three pages", &oneBit}, {"1-bit cut inside a page", &cut}, {"8-bit CMYK", &eightBit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome want = RunJob(*c.raster, 1, false);
        for (const bool pipe : {false, true}) {
            for (const int threads : {2, 4}) {
                SCOPED_TRACE(std::string(pipe ? "pipe" : "memory") + ", " + std::to_string(threads) + " threads");
                const Outcome got = RunJob(*c.raster, threads, pipe);
                EXPECT_EQ(got.result.error, want.result.error);
                EXPECT_EQ(got.result.detail, want.result.detail);
                EXPECT_EQ(got.result.pages, want.result.pages);
                EXPECT_EQ(got.stream, want.stream);
            }
        }
    }
    EXPECT_EQ(RunJob(cut, 1, false).result.error, "The print data ended in the middle of a page.");
}

}  // namespace
}  // namespace bandjet::cups
