/* Runs one page with one raster line and checks the bytes of the flush. */
#include <bandjet/output.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    static const uint8_t start[12] = {0x1B, 0x28, 0x49, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x4A, 0x01, 0x00, 0x10};
    static const uint8_t planeSet[6] = {0x1B, 0x28, 0x4C, 0x01, 0x00, 0x4B};
    static const uint8_t pixels[1] = {0x40};
    OutputHandle handle = NULL;
    const OutputChunkList *chunks = NULL;
    PrintSettings settings;
    RasterLine line;

    /* Zeroed first, so the fields and planes left unset below read as 0 and null. */
    memset(&settings, 0, sizeof settings);
    settings.keyPartD = 2; /* a black-only mode: digits 0 0 0 1 2 0 */
    settings.keyPartE = 2;
    settings.keyPartF = 15;
    settings.lineWidth = 8;
    memset(&line, 0, sizeof line);
    line.planes[0].data = pixels;
    line.planes[0].width = 8;

    /* Each failed step returns its own exit code, 1 to 8, which tells which one broke. */
    if (OutputOpen(&handle) != OutputOpened) return 1;
    if (OutputInitTwo(&handle, &settings, OutputInterfaceVersion) != OutputOk) return 2;
    if (OutputInitPart(&handle, &settings) != OutputOk) return 3;
    /* The first line brings only the start commands; its ink waits in the band for the flush. */
    if (OutputProduceThree(&handle, &line, &chunks) != OutputOk || chunks->count != 1 ||
        chunks->entries[0].length != 12 || memcmp(chunks->entries[0].data, start, 12) != 0)
        return 4;
    if (OutputCompleteThree(&handle) != OutputOk) return 5;
    /* The band is 5 header bytes, 4 for the inked line and 2 for each of the 15 blank lines: 39. */
    if (OutputFlushThree(&handle, &chunks) != OutputOk || chunks->count != 2 ||
        chunks->entries[0].length != 6 || memcmp(chunks->entries[0].data, planeSet, 6) != 0 ||
        chunks->entries[1].length != 5 + 4 + 30)
        return 6;
    if (OutputCompleteThree(&handle) != OutputOk) return 7;
    OutputClose(&handle);
    printf("one page printed\n");
    /* OutputClose has to set the caller's handle to NULL. */
    return handle == NULL ? 0 : 8;
}
