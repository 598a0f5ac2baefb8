/*
 * bandjet output module: turns raster lines into an inkjet printer's command stream.
 *
 * A driver opens a context, sets up the job and each page, hands over raster lines one at a time
 * and acknowledges every producing call once it has sent the chunks that call returned. The module
 * never writes into the caller's buffers; the chunks it returns point into its own blocks and stay
 * valid until the caller's next call on the same context.
 *
 * Valid C99 and C++. Every call returns a 16-bit signed status (compare it as 16 bits), except
 * OutputClose, which returns nothing.
 */
#ifndef BANDJET_OUTPUT_H
#define BANDJET_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#define BANDJET_VERSION_MAJOR 1
#define BANDJET_VERSION_MINOR 0
#define BANDJET_VERSION_PATCH 0

#if defined(_WIN32)
#  if defined(BANDJET_BUILDING_LIBRARY)
#    define BANDJET_API __declspec(dllexport)
#  elif defined(BANDJET_STATIC)
#    define BANDJET_API
#  else
#    define BANDJET_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define BANDJET_API __attribute__((visibility("default")))
#else
#  define BANDJET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define OutputOk 0
#define OutputOpened 512
#define OutputOpenFailed (-32256)
#define OutputBadCall (-128)
#define OutputNoMemory (-108)
#define OutputOutOfSequence (-256)
#define OutputFailed (-1)

/* The interface version OutputInitTwo accepts. */
#define OutputInterfaceVersion 489

/* Limits a driver can rely on. */
#define OutputMaxChunks 110        /* chunks one producing call can return */
#define OutputMaxSourcePlanes 5    /* plane entries a RasterLine can carry */

/* The caller's pointer-sized variable that designates a context; every call takes its address. */
typedef void *OutputHandle;

/* One piece of output: bytes inside a block owned by the module. 16 bytes on x86-64. */
typedef struct OutputChunk {
    const uint8_t *data;
    uint32_t length;   /* always below 65536 */
    uint32_t reserved; /* stays zero */
} OutputChunk;

/* The list a producing call hands back. 16 bytes on x86-64. */
typedef struct OutputChunkList {
    int16_t count;
    int16_t reserved[3]; /* stay zero */
    OutputChunk *entries;
} OutputChunkList;

/* One source plane of a raster line. 16 bytes on x86-64. Pixels are packed most significant bits
 * first; the pixels to print are left .. width - right - 1. A null data pointer, or left equal to
 * width, is a line without ink in this plane. */
typedef struct RasterPlane {
    const uint8_t *data;
    int16_t width;
    int16_t left;
    int16_t right;
    int16_t reserved; /* not read */
} RasterPlane;

/* One raster line of every source plane. Only the first sourcePlaneCount entries are read (1, 4
 * or 5, by the print mode), so a caller may pass a shorter record than this one. */
typedef struct RasterLine {
    int32_t lineNumber; /* counted from 0 at the top of the page */
    int32_t reserved;   /* not read */
    RasterPlane planes[OutputMaxSourcePlanes];
} RasterLine;

/* The driver's settings record. The module reads only the eight fields named here, at these byte
 * offsets; the rest belongs to the driver, which may pass a larger record. */
typedef struct PrintSettings {
    int16_t reserved0;        /* offset 0 */
    int16_t keyPartA;         /* offset 2: 0 7 8 16 18 27 28 42 50 51 54 63 68 70 71 72 160 */
    uint8_t reserved4[12];
    int16_t keyPartE;         /* offset 16: 0 1 2 */
    uint8_t reserved18[8];
    int16_t pageModeFlag;     /* offset 26: 1 = page-mode job, anything else a normal job */
    uint8_t reserved28[66];
    int16_t keyPartF;         /* offset 94: 0 5 10 15 */
    uint8_t reserved96[8];
    int16_t keyPartD;         /* offset 104: 1 2 4 */
    int16_t keyPartC;         /* offset 106: 0 1 */
    int16_t keyPartB;         /* offset 108: 0 1 2 */
    uint8_t reserved110[18];
    int16_t lineWidth;        /* offset 128: pixels per raster line, 0 to 32767 */
} PrintSettings;

/* Creates a context and stores it in *handle.
 * @return OutputOpened, or OutputOpenFailed (null address or no memory; *handle is then null). */
BANDJET_API int16_t OutputOpen(OutputHandle *handle);

/* Sets up the job: checks the interface version (489), selects the page-mode job when
 * settings->pageModeFlag is 1, and refuses settings that select no supported print mode.
 * @return OutputOk, OutputBadCall, OutputFailed or the call-order refusal. */
BANDJET_API int16_t OutputInitTwo(OutputHandle *handle, const PrintSettings *settings,
                                  int16_t interfaceVersion);

/* Sets up a page from the settings' print mode and line width, allocating the page's buffers.
 * @return OutputOk, OutputBadCall, OutputNoMemory or the call-order refusal. */
BANDJET_API int16_t OutputInitPart(OutputHandle *handle, const PrintSettings *settings);

/* Takes one raster line. Line numbers must increase within a page. On success *chunks points to
 * the list of bytes to send (often empty), owned by the module until OutputCompleteThree.
 * @return OutputOk, OutputBadCall, OutputNoMemory or the call-order refusal. */
BANDJET_API int16_t OutputProduceThree(OutputHandle *handle, const RasterLine *line,
                                       const OutputChunkList **chunks);

/* Ends the page data (normal job) or the job (page-mode job).
 * @return OutputOk, OutputBadCall, OutputNoMemory or the call-order refusal. */
BANDJET_API int16_t OutputFlushThree(OutputHandle *handle, const OutputChunkList **chunks);

/* Ends a page of a page-mode job; sends the last band when it lies within the first feedLines
 * lines of the page. @return OutputOk, OutputBadCall, OutputNoMemory or the call-order refusal. */
BANDJET_API int16_t OutputFormFeedThree(OutputHandle *handle, const OutputChunkList **chunks,
                                        int32_t feedLines);

/* Acknowledges the last producing call: its chunks have been sent and may be rewritten.
 * @return OutputOk, OutputBadCall or the call-order refusal. */
BANDJET_API int16_t OutputCompleteThree(OutputHandle *handle);

/* Releases the context and everything it owns, in any state, and sets *handle to null. */
BANDJET_API void OutputClose(OutputHandle *handle);

/* Entries of an earlier interface generation: they read nothing and always answer OutputBadCall. */
BANDJET_API int16_t OutputInit(void);
BANDJET_API int16_t OutputProduce(void);
BANDJET_API int16_t OutputProduceTwo(void);
BANDJET_API int16_t OutputFlush(void);
BANDJET_API int16_t OutputFormFeed(void);
BANDJET_API int16_t OutputComplete(void);

#ifdef __cplusplus
}
#endif

#endif /* BANDJET_OUTPUT_H */
