// The halftoner's setup, the choice of kernel by CPU and the row call; the methods' loops are in
// ordered_dither.cpp and error_diffusion.cpp.
#include "print/halftone.h"

#include <algorithm>
#include <cstring>

#include "print/halftone_kernels.h"
#include "print/packing_kernels.h"

namespace bandjet::print {

bool KernelAvailable(HalftoneKernel kernel) {
    switch (kernel) {
        case HalftoneKernel::Portable: return true;
#if defined(__SSE2__)
        case HalftoneKernel::Sse2: return true;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
        case HalftoneKernel::Avx2: return __builtin_cpu_supports("avx2");
#endif
#endif
        default: return false;
    }
}

HalftoneKernel BestHalftoneKernel() {
    if (KernelAvailable(HalftoneKernel::Avx2)) return HalftoneKernel::Avx2;
    if (KernelAvailable(HalftoneKernel::Sse2)) return HalftoneKernel::Sse2;
    return HalftoneKernel::Portable;
}

Halftoner MakeHalftoner(Dither method, int levelCount, int32_t width) {
    Halftoner h;
    h.method = method;
    h.levelCount = std::max(levelCount, 2);
    h.width = std::max(width, 0);
    h.kernel = BestHalftoneKernel();
    if (method == Dither::Diffusion) {
        // Whole groups of pixels, the last one filled up with white, and a margin each side.
        const size_t slots = static_cast<size_t>((h.width + kGroupPixels - 1) / kGroupPixels * kGroupPixels) + 2;
        h.error.assign(slots, 0);
        h.nextError.assign(slots, 0);
        h.errorClear = true;
    }
    return h;
}

namespace {

// Paper white is no ink at every level count and passes no error on, so the span of pixels with
// any ink bounds the work, and a row without any is done with the scan: the row's first byte
// with ink, or 2 * width for a row without, which is then done.
int32_t StartRow(Halftoner& halftoner, const uint16_t* ink, int32_t width, InkWindow* window) {
    const int32_t firstByte = FirstNonZeroByte(reinterpret_cast<const uint8_t*>(ink), 0, 2 * width);
    if (firstByte == 2 * width) {
        if (halftoner.method == Dither::Diffusion && !halftoner.errorClear) {
            std::fill(halftoner.error.begin(), halftoner.error.end(), 0);
            halftoner.errorClear = true;
        }
        *window = {false, width, 0};
    }
    return firstByte;
}

}  // namespace

void HalftonePackedRow(Halftoner& halftoner, const uint16_t* ink, int32_t width, int32_t y, int bitsPerPixel,
                       uint8_t* packed, InkWindow* window) {
    const int32_t firstByte = StartRow(halftoner, ink, width, window);
    if (firstByte == 2 * width) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(ink);
    if (halftoner.method == Dither::Ordered) {
        const int32_t lastByte = LastNonZeroByte(bytes, firstByte, 2 * width);
        const int32_t first = firstByte / 2 / kGroupPixels, last = lastByte / 2 / kGroupPixels;
        const int32_t groupBytes = 2 * bitsPerPixel;
        const int32_t packedBytes = PackedBytes(width, bitsPerPixel);
        std::memset(packed, 0, static_cast<size_t>(first * groupBytes));
        const int32_t end = std::min(packedBytes, (last + 1) * groupBytes);
        std::memset(packed + end, 0, static_cast<size_t>(packedBytes - end));
        OrderedPackedGroups(halftoner, ink, width, y, bitsPerPixel, first, last, packed);
    } else {
        DiffusePackedRow(halftoner, ink, width, y, bitsPerPixel, packed);
    }
    *window = FindPackedInkWindow(packed, width, bitsPerPixel);
}

void HalftonePackedRows(Halftoner* const halftoners[], const uint16_t* const ink[], int count, int32_t width,
                        int32_t y, int bitsPerPixel, uint8_t* const packed[], InkWindow windows[]) {
    bool together = count > 1;
    for (int p = 0; p < count; ++p) {
        together = together && halftoners[p]->method == Dither::Diffusion && halftoners[p]->kernel != HalftoneKernel::Portable;
    }
#if defined(__SSE2__)
    if (together) {
        // The planes with ink go side by side; a row without ink is done with its scan.
        Halftoner* inked[kPlaneSetSize];
        const uint16_t* inkedRows[kPlaneSetSize];
        uint8_t* inkedPacked[kPlaneSetSize];
        int at[kPlaneSetSize];
        int n = 0;
        for (int p = 0; p < count; ++p) {
            if (StartRow(*halftoners[p], ink[p], width, &windows[p]) == 2 * width) continue;
            inked[n] = halftoners[p];
            inkedRows[n] = ink[p];
            inkedPacked[n] = packed[p];
            at[n++] = p;
        }
        if (n == 1) {
            DiffusePackedRow(*inked[0], inkedRows[0], width, y, bitsPerPixel, inkedPacked[0]);
        } else if (n > 1) {
            DiffusePackedRows(inked, inkedRows, n, width, y, bitsPerPixel, inkedPacked);
        }
        for (int k = 0; k < n; ++k) windows[at[k]] = FindPackedInkWindow(packed[at[k]], width, bitsPerPixel);
        return;
    }
#endif
    (void)together;
    for (int p = 0; p < count; ++p) HalftonePackedRow(*halftoners[p], ink[p], width, y, bitsPerPixel, packed[p], &windows[p]);
}

}  // namespace bandjet::print
