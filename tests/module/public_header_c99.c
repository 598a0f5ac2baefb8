/* The public header compiled as strict C99 by a driver written in C. */
#include <bandjet/output.h>
#include <bandjet/output.h> /* a second inclusion is harmless */

#include <stddef.h>
#include <stdio.h>

/* C99 has no static assertion: an array of negative size stops the build instead. */
#define LAYOUT_CHECK(name, condition) typedef char layout_check_##name[(condition) ? 1 : -1]

/* Holds the public header to its binary layout at compile time and then runs a short job from C.
   The typedefs stop the build if an offset, a size or a status value moves. main opens a handle,
   sets up a job and a page, flushes, acknowledges and closes, in the order the calls need. Each
   result goes through expect, and the failure count decides the exit code. */
LAYOUT_CHECK(chunk_size, sizeof(OutputChunk) == 16);
LAYOUT_CHECK(chunk_length, offsetof(OutputChunk, length) == 8);
LAYOUT_CHECK(list_size, sizeof(OutputChunkList) == 16);
/* The pointer takes bytes 8 to 15 of a 16-byte struct, so these checks hold only where pointers
   have 8 bytes. */
LAYOUT_CHECK(list_entries, offsetof(OutputChunkList, entries) == 8);
LAYOUT_CHECK(plane_size, sizeof(RasterPlane) == 16);
LAYOUT_CHECK(plane_width, offsetof(RasterPlane, width) == 8);
LAYOUT_CHECK(plane_left, offsetof(RasterPlane, left) == 10);
LAYOUT_CHECK(plane_right, offsetof(RasterPlane, right) == 12);
LAYOUT_CHECK(line_planes, offsetof(RasterLine, planes) == 8);
LAYOUT_CHECK(settings_a, offsetof(PrintSettings, keyPartA) == 2);
LAYOUT_CHECK(settings_e, offsetof(PrintSettings, keyPartE) == 16);
LAYOUT_CHECK(settings_page, offsetof(PrintSettings, pageModeFlag) == 26);
LAYOUT_CHECK(settings_f, offsetof(PrintSettings, keyPartF) == 94);
LAYOUT_CHECK(settings_d, offsetof(PrintSettings, keyPartD) == 104);
LAYOUT_CHECK(settings_c, offsetof(PrintSettings, keyPartC) == 106);
LAYOUT_CHECK(settings_b, offsetof(PrintSettings, keyPartB) == 108);
LAYOUT_CHECK(settings_width, offsetof(PrintSettings, lineWidth) == 128);
/* Only a lower bound: lineWidth ends at byte 130, and the struct may be longer. */
LAYOUT_CHECK(settings_size, sizeof(PrintSettings) >= 130);
LAYOUT_CHECK(status_values, OutputOk == 0 && OutputOpened == 512 && OutputOpenFailed == -32256 &&
                                OutputBadCall == -128 && OutputNoMemory == -108 &&
                                OutputOutOfSequence == -256 && OutputFailed == -1);

static int failures = 0;

/* Reports and carries on, so one run shows all failed checks. */
static void expect(int condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    OutputHandle handle = NULL;
    const OutputChunkList *chunks = NULL;
    PrintSettings settings = {0};
    /* The table is a check too: an entry with another signature would not match the pointer type. */
    int16_t (*const legacy[6])(void) = {OutputInit, OutputProduce, OutputProduceTwo,
                                        OutputFlush, OutputFormFeed, OutputComplete};
    int i;

    expect(OutputOpen(NULL) == OutputOpenFailed, "OutputOpen(NULL)");
    expect(OutputOpen(&handle) == OutputOpened && handle != NULL, "OutputOpen");
    settings.keyPartD = 1;
    settings.keyPartF = 15; /* mode index 0 */
    settings.lineWidth = 8;
    expect(OutputInitTwo(&handle, &settings, OutputInterfaceVersion) == OutputOk, "OutputInitTwo");
    expect(OutputInitPart(&handle, &settings) == OutputOk, "OutputInitPart");
    /* The single chunk holds the two start commands of 6 bytes each. */
    expect(OutputFlushThree(&handle, &chunks) == OutputOk && chunks != NULL && chunks->count == 1 &&
               chunks->entries[0].length == 12,
           "OutputFlushThree on a page without lines");
    expect(OutputCompleteThree(&handle) == OutputOk, "OutputCompleteThree");
    for (i = 0; i < 6; ++i) expect(legacy[i]() == OutputBadCall, "legacy entry");
    OutputClose(&handle);
    expect(handle == NULL, "OutputClose clears the variable");
    /* The variable is NULL by now, so this checks that closing twice does no harm. */
    OutputClose(&handle);
    return failures == 0 ? 0 : 1;
}
