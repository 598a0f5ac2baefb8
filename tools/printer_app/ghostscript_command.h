// The Ghostscript command that renders a PDF or PostScript document into the CUPS raster the
// filter's page code reads: the job's resolution, sheet and colour space, 8 bits per colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bandjet::printer_app {

struct RenderSettings {
    std::string program;   // Ghostscript's path
    std::string document;  // the spooled document
    bool pdf = true;       // PDF, else PostScript
    int resolutionX = 600;
    int resolutionY = 600;
    int sheetWidth = 21000;   // hundredths of millimetres
    int sheetLength = 29700;
    uint32_t colorSpace = 6;  // cupsColorSpace: 6 CMYK, 3 K
    unsigned firstPage = 1;
    unsigned lastPage = 0;    // 0: to the end
    bool fitToSheet = true;   // pages of another size are scaled to the sheet
};

// The argument vector, program first. Ghostscript runs with -dSAFER and writes the raster on
// the child's output descriptor.
std::vector<std::string> GhostscriptArguments(const RenderSettings& settings);

// The first executable file of that name in the colon-separated folders of path, or "".
std::string FindProgram(const std::string& name, const char* path);

}  // namespace bandjet::printer_app
