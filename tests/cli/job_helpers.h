// Shared pieces of the print tests: running a job into memory and small test pictures.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "print/image.h"
#include "whole_page_job.h"

namespace bandjet::print::testing {

struct JobRun {
    JobResult result;
    JobRecord record;
    std::vector<uint8_t> stream;
};

inline JobRun RunJob(int32_t modeIndex, const std::vector<Image>& pages, bool pageMode = false,
                     Dither dither = Dither::Diffusion) {
    JobRun run;
    JobOptions options;
    if (!DescribeMode(modeIndex, &options.mode)) {
        run.result.error = "mode " + std::to_string(modeIndex) + " is not supported";
        return run;
    }
    options.pageMode = pageMode;
    options.dither = dither;
    options.streamCopy = &run.stream;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    run.result = RunPrintJob(options, pages, sink, &run.record);
    std::fclose(sink);
    return run;
}

// A smooth RGB picture: hue across, lightness down, with a white border of the given width.
inline Image ColourPicture(int32_t width, int32_t height, int32_t border) {
    Image image = MakeImage(width, height, PixelKind::Rgb);
    for (int32_t y = border; y < height - border; ++y) {
        for (int32_t x = border; x < width - border; ++x) {
            uint16_t* p = image.samples.data() + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = static_cast<uint16_t>(x * 65535 / width);
            p[1] = static_cast<uint16_t>(y * 65535 / height);
            p[2] = static_cast<uint16_t>(((x + y) * 40503) & 0xFFFF);
        }
    }
    return image;
}

// Grey marks separated by blank stretches of several bands, so the stream carries skip
// commands, bands with lines left out, and bands of black only.
inline Image SparseGreyPage(int32_t width, int32_t height) {
    Image image = MakeImage(width, height, PixelKind::Grey);
    const int32_t rows[] = {3, 4, 40, 41, 47, 120, 200, 201, 202, 203, height - 1};
    for (int32_t y : rows) {
        if (y >= height) continue;
        for (int32_t x = y % 7; x < width - (y % 5); x += 1 + y % 3) {
            image.samples[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>((x * 997) % 65536);
        }
    }
    return image;
}

// CMYK ink ramps in four stripes, a fifth stripe of black alone.
inline Image CmykPicture(int32_t width, int32_t height) {
    Image image = MakeImage(width, height, PixelKind::Cmyk);
    for (int32_t y = 0; y < height; ++y) {
        const int stripe = static_cast<int>(y * 5 / height);
        for (int32_t x = 0; x < width; ++x) {
            uint16_t* p = image.samples.data() + (static_cast<size_t>(y) * width + x) * 4;
            const auto amount = static_cast<uint16_t>(x * 65535 / std::max(1, width - 1));
            if (stripe < 4) p[stripe] = amount;
            if (stripe == 4) p[3] = amount;
            if (stripe == 1) p[3] = amount / 3;
        }
    }
    return image;
}

}  // namespace bandjet::print::testing
