/*
 * A printer driver's use of the bandjet output module, from opening a context to closing it.
 *
 * The program prints two pages in print mode 2 (colour mode 1: C, M, Y and k planes of 4 bits
 * per pixel) and writes the printer stream to the file named on its command line. It shows what
 * every driver does:
 *   - settings from a print mode index,
 *   - job setup once, page setup for every page,
 *   - one producing call per inked line, with a window that leaves out blank margins, and no
 *     call at all for blank lines (the module skips the bands between),
 *   - the chunks of every producing call sent in order, then acknowledged,
 *   - the page ended with a flush, and every status checked.
 *
 * Build it against the installed package (see CMakeLists.txt beside it) and run:
 *   print_two_pages pages.prn && bandjet inspect --mode 2 pages.prn
 */
#include <bandjet/output.h>

#include <stdio.h>
#include <string.h>

enum { kModeIndex = 2, kWidth = 240, kBitsPerPixel = 4, kPlanes = 4, kLines = 96 };
enum { kBytesPerLine = (kWidth * kBitsPerPixel + 7) / 8 };

/* The settings values of each digit of a mode index, A (most significant) to F. An index is
 * A x 216 + B x 72 + C x 36 + D x 12 + E x 4 + F; `bandjet modes` lists the supported ones. */
static const int16_t kValuesA[17] = {0, 28, 16, 27, 7, 18, 8, 42, 50, 51, 54, 63, 68, 70, 71, 72, 160};
static const int16_t kValuesD[3] = {1, 2, 4};
static const int16_t kValuesF[4] = {15, 10, 5, 0};

static PrintSettings SettingsOfMode(int index, int16_t lineWidth) {
    PrintSettings settings;
    memset(&settings, 0, sizeof settings); /* reserved fields stay zero */
    settings.keyPartA = kValuesA[index / 216];
    settings.keyPartB = (int16_t)(index / 72 % 3);
    settings.keyPartC = (int16_t)(index / 36 % 2);
    settings.keyPartD = kValuesD[index / 12 % 3];
    settings.keyPartE = (int16_t)(index / 4 % 3);
    settings.keyPartF = kValuesF[index % 4];
    settings.pageModeFlag = 0; /* a normal job: every page ends with a flush */
    settings.lineWidth = lineWidth;
    return settings;
}

/* Reports a status other than the one the call must give; the caller then ends the job. */
static int Failed(const char *call, int16_t status, int16_t wanted) {
    if (status == wanted) return 0;
    fprintf(stderr, "print_two_pages: %s returned %d instead of %d\n", call, status, wanted);
    return 1;
}

/* Sends a producing call's chunks in order, then acknowledges them: only the acknowledgement
 * lets the module reuse the memory the chunks point into. */
static int SendAndAcknowledge(OutputHandle *handle, const OutputChunkList *chunks, FILE *out) {
    int16_t i;
    for (i = 0; i < chunks->count; ++i) {
        const OutputChunk *chunk = &chunks->entries[i];
        if (fwrite(chunk->data, 1, chunk->length, out) != chunk->length) {
            perror("print_two_pages: writing the stream");
            return 1;
        }
    }
    return Failed("OutputCompleteThree", OutputCompleteThree(handle), OutputOk);
}

/* Line y of page `page` on one plane: a bar whose ends move with the line, at the plane's full
 * level. Blank margins stay out of the window the driver hands over. */
static void DrawLine(int page, int plane, int y, uint8_t *bytes, RasterPlane *entry) {
    const int left = (y + 16 * plane + 40 * page) % (kWidth / 2);
    const int right = kWidth - left - kWidth / 3;
    const uint8_t level = plane < 2 ? 5 : 3; /* C and M have 6 levels, Y and k 4 in mode 2 */
    int x;
    memset(bytes, 0, kBytesPerLine);
    for (x = left; x < kWidth - right; ++x) {
        bytes[x / 2] |= (uint8_t)(x % 2 == 0 ? level << 4 : level);
    }
    entry->data = bytes;
    entry->width = kWidth;
    entry->left = (int16_t)left;   /* pixels to leave out at the start */
    entry->right = (int16_t)right; /* and at the end */
}

static int PrintPage(OutputHandle *handle, const PrintSettings *settings, int page, FILE *out) {
    static uint8_t planes[kPlanes][kBytesPerLine];
    const OutputChunkList *chunks = NULL;
    int y, p;
    if (Failed("OutputInitPart", OutputInitPart(handle, settings), OutputOk)) return 1;
    for (y = 0; y < kLines; ++y) {
        RasterLine line;
        /* Lines 32 to 63 of the first page are blank: no call, so the module skips their bands. */
        if (page == 0 && y >= 32 && y < 64) continue;
        memset(&line, 0, sizeof line);
        line.lineNumber = y;
        for (p = 0; p < kPlanes; ++p) {
            if (page == 1 && p == 3) continue; /* a null plane has no ink: the second page has no k */
            DrawLine(page, p, y, planes[p], &line.planes[p]);
        }
        if (Failed("OutputProduceThree", OutputProduceThree(handle, &line, &chunks), OutputOk) ||
            SendAndAcknowledge(handle, chunks, out))
            return 1;
    }
    /* The flush sends the last band; its acknowledgement releases the page's buffers. */
    if (Failed("OutputFlushThree", OutputFlushThree(handle, &chunks), OutputOk)) return 1;
    return SendAndAcknowledge(handle, chunks, out);
}

int main(int argc, char **argv) {
    const PrintSettings settings = SettingsOfMode(kModeIndex, kWidth);
    OutputHandle handle = NULL;
    FILE *out;
    int failed, page;

    if (argc != 2) {
        fprintf(stderr, "usage: print_two_pages OUTPUT\n");
        return 2;
    }
    out = fopen(argv[1], "wb");
    if (out == NULL) {
        perror(argv[1]);
        return 1;
    }

    failed = Failed("OutputOpen", OutputOpen(&handle), OutputOpened) ||
             Failed("OutputInitTwo", OutputInitTwo(&handle, &settings, OutputInterfaceVersion), OutputOk);
    for (page = 0; page < 2 && !failed; ++page) failed = PrintPage(&handle, &settings, page, out);

    /* Close releases the context in any state, also after a refusal. */
    OutputClose(&handle);
    if (fclose(out) != 0) {
        perror(argv[1]);
        failed = 1;
    }
    if (failed) {
        remove(argv[1]); /* no partial stream is left behind */
        return 1;
    }
    printf("print_two_pages: wrote %s\n", argv[1]);
    return 0;
}
