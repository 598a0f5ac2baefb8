// Writes the colour tests' profiles into a folder, for the tests that run the filters as
// programs: printer.icc (the made-up CMYK printer) and p3.icc (Display P3).
#include <cstdio>
#include <string>

#include "colour_test_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_test_profiles FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    bandjet::print::testing::WriteBytes(folder + "/printer.icc", bandjet::print::testing::TestPrinterProfile());
    bandjet::print::testing::WriteBytes(folder + "/p3.icc", bandjet::print::testing::DisplayP3Profile());
    return 0;
}
