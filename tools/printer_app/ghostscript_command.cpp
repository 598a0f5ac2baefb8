// Ghostscript's arguments for a document, and where the program is.
#include "printer_app/ghostscript_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "printer_app/child_process.h"

namespace bandjet::printer_app {
namespace {

// Hundredths of millimetres to PostScript points, as the media sizes of a PPD round them.
long Points(int hundredthsMm) { return std::lround(hundredthsMm * 72.0 / 2540.0); }

}  // namespace

std::vector<std::string> GhostscriptArguments(const RenderSettings& settings) {
    std::vector<std::string> args = {
        settings.program, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
        // The raster has a descriptor of its own: Ghostscript prints some warnings on its
        // standard output even when the output file is "-".
        "-sDEVICE=cups", "-sOutputFile=/dev/fd/" + std::to_string(kChildOutputDescriptor),
        "-r" + std::to_string(settings.resolutionX) + "x" + std::to_string(settings.resolutionY),
        // The sheet is the job's, whatever size the document asks for.
        "-dDEVICEWIDTHPOINTS=" + std::to_string(Points(settings.sheetWidth)),
        "-dDEVICEHEIGHTPOINTS=" + std::to_string(Points(settings.sheetLength)), "-dFIXEDMEDIA",
        "-dcupsColorSpace=" + std::to_string(settings.colorSpace), "-dcupsBitsPerColor=8",
        "-dcupsColorOrder=0",
    };
    if (settings.fitToSheet) args.push_back(settings.pdf ? "-dPDFFitPage" : "-dPSFitPage");
    if (settings.firstPage > 1) args.push_back("-dFirstPage=" + std::to_string(settings.firstPage));
    if (settings.lastPage > 0) args.push_back("-dLastPage=" + std::to_string(settings.lastPage));
    // "-f" before the name: it is read as a file whatever its first character.
    args.push_back("-f" + settings.document);
    return args;
}

std::string FindProgram(const std::string& name, const char* path) {
    if (path == nullptr) return {};
    const std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // An empty entry would mean the working folder, which a server does not search.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            struct stat info;
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return {};
}

}  // namespace bandjet::printer_app
