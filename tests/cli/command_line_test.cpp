// The bandjet command as a user runs it: golden cases of arguments, exit status and messages,
// the README's main command, and no partial output after a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bandjet/output.h"
#include "bandjet/output_file.h"
#include "cli_fixture.h"
#include "decode/stream_decoder.h"
#include "job_helpers.h"

namespace {

using bandjet::testing::CommandLine;
using bandjet::testing::Outcome;
using bandjet::testing::ReadFile;
namespace fs = std::filesystem;

// Runs the bandjet command through the CommandLine fixture and checks what a user sees: exit
// status, both output streams and the files in dir_. Bandjet takes the arguments and, where a test
// needs them, a file for standard input and one for standard output, and hands back an Outcome.
// The commands of one test share dir_, so many tests first write a reference file and then compare
// later runs with it, byte for byte. Streams and pictures are read back with ReadFile, and in two
// tests also with the stream decoder. Two tests work below the command: one runs jobs through
// RunJob, the other calls the output file functions directly.
struct Golden {
    const char* args;
    // In the table below, 2 stands for arguments that are refused as given, and 1 for a
    // well-formed command that fails on its files or on the size of its page. The messages with
    // status 2 end in a line starting with "Try", those with status 1 do not.
    int status;
    const char* err;  // the whole of standard error
};

// Each message is compared as a whole, so a change of wording, of a listed choice or of a limit in
// the command has to be made here too.
TEST_F(CommandLine, UsageAndInputErrorsGiveTheirStatusAndMessage) {
    // The sizes in the messages can be worked out by hand. At 254 dpi a pixel is 0.1 mm, so
    // grey.pgm at 3000 pixels is 300.0 mm wide, and 150.0 mm high as it is twice as wide as high.
    // The 100x100mm paper loses 3.4 mm at the left and right and 5 mm at the top and bottom, which
    // leaves 93.2 x 90.0 mm.
    const Golden cases[] = {
        {"print", 2, "bandjet print: no output given (-o FILE, or -o - for standard output)\nTry 'bandjet print --help'.\n"},
        {"print -o out.prn", 2, "bandjet print: no input given (an image file, or --chart)\nTry 'bandjet print --help'.\n"},
        {"print --chart grey.pgm -o out.prn", 2,
         "bandjet print: give either --chart or input files, not both\nTry 'bandjet print --help'.\n"},
        {"print --chart --frobnicate -o out.prn", 2, "bandjet print: unknown option '--frobnicate'\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --mode", 2, "bandjet print: option '--mode' needs a value\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --mode 3672", 2,
         "bandjet print: mode index '3672' is not a number from 0 to 3671\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --mode 3", 2,
         "bandjet print: print mode 3 (settings 0,0,0,1,0,0) is not supported; nearest supported: 2 (0,0,0,1,0,5), "
         "1 (0,0,0,1,0,10), 0 (0,0,0,1,0,15)\nTry 'bandjet modes' for the supported ones.\n"},
        {"print --chart -o out.prn --settings 51,0,0,1,0,1", 2,
         "bandjet print: keyPartF value '1' is not one of 15, 10, 5, 0\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --settings 1,2,3", 2,
         "bandjet print: settings '1,2,3' must be six values A,B,C,D,E,F\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --mode 1 --settings 0,0,0,1,0,15", 2,
         "bandjet print: give the print mode once, with --mode or --settings\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --dither blue-noise", 2,
         "bandjet print: dither method 'blue-noise' is not 'diffusion' or 'ordered'\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --threads 0", 2,
         "bandjet print: threads '0' is not a number from 1 to 64\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --width 100", 2,
         "bandjet print: the chart needs a width of at least 192\nTry 'bandjet print --help'.\n"},
        {"print - - -o out.prn", 2, "bandjet print: standard input can be read only once\nTry 'bandjet print --help'.\n"},
        {"print missing.png -o out.prn", 1, "bandjet print: missing.png: No such file or directory\n"},
        {"print grey.pgm notes.txt -o out.prn", 1,
         "bandjet print: notes.txt: not a PNG, JPEG, TIFF or PNM (PBM, PGM, PPM, PAM) image; convert it first, e.g. "
         "'convert notes.txt page.png'\n"},
        {"print grey.pgm --width 8000 -o out.prn", 1,
         "bandjet print: grey.pgm: page 1 is 8000 pixels wide; at 4 bits per pixel a line holds at most 7680\n"},
        {"print grey.pgm -o no-such-dir/out.prn", 1, "bandjet print: no-such-dir/out.prn: No such file or directory\n"},
        {"modes --colour-mode 6", 2,
         "bandjet modes: colour mode '6' is not 1 to 5 or a name: colour, black, colour-K, colour-Kk, levels\n"
         "Try 'bandjet modes --help'.\n"},
        {"modes extra", 2, "bandjet modes: unexpected argument 'extra'\nTry 'bandjet modes --help'.\n"},
        // What the option parser adds: suggestions, and the same messages for every spelling.
        {"prnt --chart", 2, "bandjet: unknown subcommand 'prnt' (did you mean 'print'?)\nTry 'bandjet --help'.\n"},
        {"print --chart --mdoe 3 -o out.prn", 2,
         "bandjet print: unknown option '--mdoe' (did you mean '--mode'?)\nTry 'bandjet print --help'.\n"},
        {"print --chart --widht=300 -o out.prn", 2,
         "bandjet print: unknown option '--widht' (did you mean '--width'?)\nTry 'bandjet print --help'.\n"},
        {"inspect --jsno x.prn", 2,
         "bandjet inspect: unknown option '--jsno' (did you mean '--json'?)\nTry 'bandjet inspect --help'.\n"},
        {"help prnt", 2, "bandjet: unknown subcommand 'prnt' (did you mean 'print'?)\nTry 'bandjet --help'.\n"},
        {"print --chart -o out.prn --mode=3672", 2,
         "bandjet print: mode index '3672' is not a number from 0 to 3671\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --output", 2, "bandjet print: option '--output' needs a value\nTry 'bandjet print --help'.\n"},
        {"print --chart -v -q -o out.prn", 2, "bandjet print: give either -v or -q, not both\nTry 'bandjet print --help'.\n"},
        // An empty name is no name, and a hint at --width only helps when none was given.
        {"print --chart --preview '' -o out.prn", 2, "bandjet print: --preview needs a file name\nTry 'bandjet print --help'.\n"},
        {"print wide.pbm -o out.prn", 1,
         "bandjet print: wide.pbm: page 1 is 8000 pixels wide; at 4 bits per pixel a line holds at most 7680 (try "
         "--paper or --width)\n"},
        // Paper and resolution.
        {"print grey.pgm --paper a3 -o out.prn", 2,
         "bandjet print: paper 'a3' is not a4, letter, legal, a5, a6, b5, 4x6, dl, number-10, a PWG or PPD name of "
         "one, or WIDTHxHEIGHTmm (each 20 to 2000 mm)\nTry 'bandjet print --help'.\n"},
        {"print grey.pgm --paper 15x100mm -o out.prn", 2,
         "bandjet print: paper '15x100mm' is not a4, letter, legal, a5, a6, b5, 4x6, dl, number-10, a PWG or PPD "
         "name of one, or WIDTHxHEIGHTmm (each 20 to 2000 mm)\nTry 'bandjet print --help'.\n"},
        {"print grey.pgm --dpi 10 -o out.prn", 2, "bandjet print: dpi '10' is not a number from 50 to 4800\nTry 'bandjet print --help'.\n"},
        {"print grey.pgm --fit --width 100 -o out.prn", 2,
         "bandjet print: give either --width or --fit, not both\nTry 'bandjet print --help'.\n"},
        {"print grey.pgm --width 3000 --paper 100x100mm --dpi 254 -o out.prn", 1,
         "bandjet print: grey.pgm: page 1 is 300.0 x 150.0 mm at 254 dpi, larger than the printable area of the "
         "100x100mm paper (93.2 x 90.0 mm) (try --fit)\n"},
        // The chart is checked at its whole size, as a file's page is, and the message gives both
        // sides; too wide for a line in mode 2; no chart on a paper smaller than its least width.
        {"print --chart --width 3000 --paper a6 -o out.prn", 1,
         "bandjet print: chart: page 1 is 127.0 x 84.2 mm at 600 dpi, larger than the printable area of the a6 "
         "paper (98.2 x 138.0 mm) (try --fit)\n"},
        {"print --chart --width 3000 --paper a6 --dpi 300 -o out.prn", 1,
         "bandjet print: chart: page 1 is 254.0 x 168.5 mm at 300 dpi, larger than the printable area of the a6 "
         "paper (98.2 x 138.0 mm) (try --fit)\n"},
        {"print --chart --width 8000 -o out.prn", 1,
         "bandjet print: chart: page 1 is 8000 pixels wide; at 4 bits per pixel a line holds at most 7680\n"},
        {"print --chart --fit --paper 20x20mm --dpi 100 -o out.prn", 1,
         "bandjet print: chart: the 20x20mm paper at 100 dpi is too small for the chart, which needs a width of at "
         "least 192\n"},
        // The memory budget, and the sheet of inspect's pictures.
        {"print --chart -o out.prn --max-memory 1M", 2,
         "bandjet print: --max-memory 1M: expected a size of at least 16M, such as 512M or 2G\nTry 'bandjet print --help'.\n"},
        {"print --chart -o out.prn --max-memory lots", 2,
         "bandjet print: --max-memory lots: expected a size of at least 16M, such as 512M or 2G\nTry 'bandjet print --help'.\n"},
        {"inspect x.prn --max-memory 2X", 2,
         "bandjet inspect: --max-memory 2X: expected a size of at least 16M, such as 512M or 2G\nTry 'bandjet inspect --help'.\n"},
        {"inspect x.prn --dpi 300", 2,
         "bandjet inspect: --paper and --dpi need --png FILE or --html FILE\nTry 'bandjet inspect --help'.\n"},
        {"inspect x.prn --png x.png --paper a9", 2,
         "bandjet inspect: paper 'a9' is not a4, letter, legal, a5, a6, b5, 4x6, dl, number-10, a PWG or PPD name of "
         "one, or WIDTHxHEIGHTmm (each 20 to 2000 mm)\n"
         "Try 'bandjet inspect --help'.\n"},
        {"modes --colour-mode colour --bits 3", 2, "bandjet modes: --bits 3: expected 1, 2 or 4\nTry 'bandjet modes --help'.\n"},
    };
    // The checks are EXPECTs, so one wrong case does not hide the ones after it; the arguments are
    // printed to tell which one failed.
    for (const Golden& c : cases) {
        const Outcome run = Bandjet(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.err, c.err) << c.args;
        EXPECT_EQ(run.out, "") << c.args;
        // Leftovers does not count the fixture's own input files: grey.pgm is there to be read,
        // yet the list must be empty. As the cases share one directory, a file left by one would
        // fail the cases after it as well.
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.args;
    }
}

// Help that was asked for is a result, not an error: it goes to standard output with status 0,
// while the usage errors above leave standard output empty.
TEST_F(CommandLine, HelpAndVersionGoToStandardOutput) {
    for (const char* args : {"print --help", "modes --help", "inspect --help", "--help", "help"}) {
        const Outcome run = Bandjet(args);
        EXPECT_EQ(run.status, 0) << args;
        // A search backwards from position 0 can only match at the very start, so this asks
        // whether the text begins with the words given. The other tests use rfind in the same way.
        EXPECT_EQ(run.out.rfind("usage: bandjet ", 0), 0u) << args;
        EXPECT_EQ(run.err, "") << args;
    }
    // Both ways of asking for a subcommand's help must give the same text, so neither can fall
    // behind the other.
    EXPECT_EQ(Bandjet("help print").out, Bandjet("print --help").out);
    EXPECT_EQ(Bandjet("help inspect").out, Bandjet("inspect --help").out);
    // The version is the library's, as its header says.
    const std::string version = "bandjet " + std::to_string(BANDJET_VERSION_MAJOR) + "." +
                                std::to_string(BANDJET_VERSION_MINOR) + "." + std::to_string(BANDJET_VERSION_PATCH) + "\n";
    for (const char* args : {"--version", "-V", "version"}) {
        const Outcome run = Bandjet(args);
        EXPECT_EQ(run.status, 0) << args;
        EXPECT_EQ(run.out, version) << args;
        EXPECT_EQ(run.err, "") << args;
    }
}

// Every way of writing the same options gives the same stream.
TEST_F(CommandLine, OptionSpellingsAreEquivalent) {
    // The reference for all the spellings below. They must keep the same mode and width, or their
    // streams would differ for a reason other than the spelling.
    ASSERT_EQ(Bandjet("print grey.pgm --mode 20 --width 300 -o plain.prn").status, 0);
    const std::string plain = ReadFile(dir_ / "plain.prn");
    // A stream opens with two commands of six bytes each, so more than 12 bytes means that
    // something follows them. It also keeps an empty file from serving as the reference.
    ASSERT_GT(plain.size(), 12u);
    // A copy of grey.pgm under a name that looks like an option. It can only be given after "--",
    // and having the same bytes it must print the same stream.
    std::ofstream(dir_ / "-dash.pgm", std::ios::binary) << ReadFile(dir_ / "grey.pgm");
    for (const char* args : {"print --mode=20 --width=300 --output=out.prn grey.pgm",
                             "print grey.pgm --mode 20 --width 300 -oout.prn",
                             "print -qo out.prn --mode 20 --width 300 grey.pgm",
                             "print --mode 20 --width 300 -o out.prn -- -dash.pgm"}) {
        const Outcome run = Bandjet(args);
        EXPECT_EQ(run.status, 0) << args << run.err;
        EXPECT_EQ(run.err, "") << args;
        EXPECT_EQ(ReadFile(dir_ / "out.prn"), plain) << args;
        // Without this, a spelling that wrote no file would be compared with the output of the one
        // before and pass.
        fs::remove(dir_ / "out.prn");
    }
    // This spelling stands outside the loop because -v writes a summary to standard error, which
    // the loop requires to be empty.
    const Outcome bundled = Bandjet("print grey.pgm --mode 20 --width 300 -vo out.prn");
    EXPECT_EQ(bundled.status, 0) << bundled.err;
    EXPECT_EQ(bundled.err.rfind("bandjet print: 1 page, ", 0), 0u) << bundled.err;
    EXPECT_EQ(ReadFile(dir_ / "out.prn"), plain);
}

// --fit scales to the width of the paper's printable area (3.4 mm in from the left and right,
// 5 mm from the top and bottom), or less where the page would be taller; every paper of the
// table is taken by its keyword, PWG or PPD name; the summary gives the size on paper. At 254
// dpi a millimetre is ten pixels.
TEST_F(CommandLine, FitScalesPagesToThePaper) {
    // The size is only a part of the summary line. For A4 the printable width is 210 - 2 x 3.4 =
    // 203.2 mm; grey.pgm is half as high as wide, so 101.6 mm, or 1016 lines at ten a millimetre.
    // tall.pbm is twice as high as wide, so on the 100x100mm paper the height of 90 mm limits it
    // and the width becomes 45.0 mm. Without --fit it keeps its 20 lines, 0.8 mm at 600 dpi.
    struct Case {
        const char* args;
        const char* size;
    } cases[] = {
        {"print grey.pgm --fit --paper A4 --dpi 254 -v -o out.prn", ", 203.2 x 101.6 mm at 254 dpi on a4 paper, 1016 lines ("},
        {"print grey.pgm --fit --paper Legal --dpi 254 -v -o out.prn", ", 209.1 x 104.6 mm at 254 dpi on legal paper, "},
        {"print grey.pgm --fit --paper iso_a5_148x210mm --dpi 254 -v -o out.prn", ", 141.2 x 70.6 mm at 254 dpi on a5 paper, "},
        {"print grey.pgm --fit --paper a6 --dpi 254 -v -o out.prn", ", 98.2 x 49.1 mm at 254 dpi on a6 paper, "},
        {"print grey.pgm --fit --paper ISOB5 --dpi 254 -v -o out.prn", ", 169.2 x 84.6 mm at 254 dpi on b5 paper, "},
        {"print grey.pgm --fit --paper 4x6 --dpi 254 -v -o out.prn", ", 94.8 x 47.4 mm at 254 dpi on 4x6 paper, "},
        {"print grey.pgm --fit --paper EnvDL --dpi 254 -v -o out.prn", ", 103.2 x 51.6 mm at 254 dpi on dl paper, "},
        {"print grey.pgm --fit --paper Env10 --dpi 254 -v -o out.prn", ", 98.0 x 49.0 mm at 254 dpi on number-10 paper, "},
        {"print tall.pbm --fit --paper 100x100mm --dpi 254 -v -o out.prn",
         ", 45.0 x 90.0 mm at 254 dpi on 100x100mm paper, 900 lines ("},
        {"print tall.pbm -v -o out.prn", ", 0.4 x 0.8 mm at 600 dpi, 20 lines ("},
        {"print --chart --fit --paper letter --dpi 100 -v -o out.prn", ", 209.0 x 133.6 mm at 100 dpi on letter paper, "},
    };
    // Each case overwrites out.prn, and the stream of the last one, the chart on letter paper, is
    // decoded at the end of this test. A case added after it would change what is checked there.
    for (const Case& c : cases) {
        const Outcome run = Bandjet(c.args);
        EXPECT_EQ(run.status, 0) << c.args << run.err;
        EXPECT_NE(run.err.find(c.size), std::string::npos) << c.args << "\n" << run.err;
    }
    // A4's printable area at 100 dpi is 800 x 1130 pixels, rounded as page sizes are: a page of
    // that size fits, one a pixel wider does not.
    for (const int width : {800, 801}) {
        // These pages print to a4.prn, not out.prn, so that the chart's stream from the loop above
        // is still there afterwards.
        const std::string name = "a4-" + std::to_string(width) + ".pbm";
        // A raw PBM packs eight pixels into a byte and fills each row up to a whole byte: 800
        // pixels take 100 bytes and 801 take 101. The zero bits are white. With too few bytes the
        // file would fail as cut short, not for its size.
        std::ofstream(dir_ / name, std::ios::binary)
            << "P4 " << width << " 1130 " << std::string(static_cast<size_t>((width + 7) / 8) * 1130, '\0');
        const Outcome run = Bandjet("print " + name + " --width " + std::to_string(width) + " --paper a4 --dpi 100 -o a4.prn");
        // 203.2 mm at 100 dpi is 800 pixels, and 297 - 10 = 287 mm is 1129.9, rounded to 1130.
        // Both pages have the full height, so only the one extra column makes the second fail.
        EXPECT_EQ(run.status, width == 800 ? 0 : 1) << run.err;
    }
    // The chart at 100 dpi fits the 823 pixels of letter paper's printable width.
    const std::string stream = ReadFile(dir_ / "out.prn");
    // The stream does not say how many bits a pixel has, so the decoder must be told. The chart
    // was printed without --mode, in the default mode 2, which has 4 bits; another number here
    // would give a wrong width.
    bandjet::decode::DecodeOptions options;
    options.colorMode = 1;
    options.bitsPerPixel = 4;
    const auto decoded = bandjet::decode::DecodeStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), options);
    // Has to stop the test on an error, since the lines after it read the first page.
    ASSERT_FALSE(decoded.error);
    // 215.9 - 6.8 = 209.1 mm of printable width is 823 pixels at 100 dpi. The decoded page may be
    // narrower, but not wider.
    EXPECT_LE(decoded.pages[0].widthPixels, 823);
    EXPECT_GT(decoded.pages[0].widthPixels, 780);  // less the chart's own margins
}

TEST_F(CommandLine, ModesListsEverySupportedMode) {
    const Outcome run = Bandjet("modes");
    ASSERT_EQ(run.status, 0);
    // Counts lines, so the header is included. When a mode is added or dropped, this number
    // changes, and so does the 287 in the ModeListing test.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 288);  // a header and 287 modes
    // Colour mode 5 is short enough to compare in full, with header, column widths and the "=
    // 1947" marks. Of the full list, two rows are looked up below.
    const Outcome five = Bandjet("modes --colour-mode 5");
    EXPECT_EQ(five.out,
              "index    A B C D E  F  colour       planes                                   same\n"
              " 1947   51 0 0 1 0  0  5 levels     C/C':4b/8 M/M':4b/8 Y/Y':4b/8 k/k':4b/5\n"
              " 1951   51 0 0 1 1  0  5 levels     C/C':4b/8 M/M':4b/8 Y/Y':4b/8 k/k':4b/5  = 1947\n"
              " 1971   51 0 0 4 0  0  5 levels     C/C':4b/8 M/M':4b/8 Y/Y':4b/8 k/k':4b/5  = 1947\n"
              " 1975   51 0 0 4 1  0  5 levels     C/C':4b/8 M/M':4b/8 Y/Y':4b/8 k/k':4b/5  = 1947\n"
              " 1983   51 0 1 1 0  0  5 levels     C/C':4b/8 M/M':4b/8 Y/Y':4b/8 k/k':4b/5  = 1947\n"
              " 1987   51 0 1 1 1  0  5 levels     C/C':4b/8 M/M':4b/8 Y/Y':4b/8 k/k':4b/5  = 1947\n"
              " 2007   51 0 1 4 0  0  5 levels     C/C':4b/8 M/M':4b/8 Y/Y':4b/8 k/k':4b/5  = 1947\n"
              " 2011   51 0 1 4 1  0  5 levels     C/C':4b/8 M/M':4b/8 Y/Y':4b/8 k/k':4b/5  = 1947\n");
    EXPECT_NE(run.out.find("   98    0 1 0 4 0  5  4 colour-Kk  C:4b/6 M:4b/6 Y:4b/4 K:4b/4 k:4b/4\n"), std::string::npos);
    EXPECT_NE(run.out.find("   20    0 0 0 2 2 15  2 black      K:1b/2\n"), std::string::npos);
}
// The width of a PNG from its header.
uint32_t PngWidth(const std::string& png) {
    // A PNG starts with 8 bytes of signature, then the length and type of its header chunk, 4
    // bytes each, so the width is at bytes 16 to 19 and the height ends at byte 23. A missing or
    // cut file gives 0, which fails the comparisons in the tests instead of being read past its
    // end.
    if (png.size() < 24) return 0;
    const auto* b = reinterpret_cast<const uint8_t*>(png.data()) + 16;
    // PNG numbers have the high byte first: the bytes 0, 0, 3, 59 are 3 x 256 + 59 = 827.
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// A stream of print's default mode reads right without --mode, and the summary says what was
// assumed; a stream error is told once, on standard error.
TEST_F(CommandLine, InspectReadsPrintsDefaultModeAndSaysSo) {
    // No --mode here: the test is about the default of print and the assumption of inspect being
    // the same mode. If one of them changes, the other has to follow.
    ASSERT_EQ(Bandjet("print --chart --width 720 -o chart.prn").status, 0);
    const Outcome run = Bandjet("inspect chart.prn --png chart.png");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(", 4 bits per pixel (ASSUMED)\n"
                           "NOTE: a stream does not say its bits per pixel; 4 bits were assumed, as 'bandjet print' "
                           "writes in its default print mode 2.\n"
                           "      For a stream of another mode give --mode INDEX (see 'bandjet modes') or --bits N, "
                           "or its pages are misread.\n"),
              std::string::npos)
        << run.out;
    // The page is as wide as it was printed (the chart's margins are left out), not four times as wide.
    const uint32_t width = PngWidth(ReadFile(dir_ / "chart.png"));
    EXPECT_LE(width, 720u);
    // The lower bound catches a page read too narrow, and the 0 that PngWidth gives for a file
    // that is no picture.
    EXPECT_GT(width, 600u);
    // Cut to its ink, and said so; on its sheet with --paper and --dpi: A4 at 100 dpi is 827 x 1169.
    EXPECT_NE(run.out.find("\nNOTE: each page is drawn down and right to its last ink; --paper (and --dpi) draw it on "
                           "its sheet.\n"),
              std::string::npos)
        << run.out;
    const Outcome sheet = Bandjet("inspect chart.prn --png sheet.png --paper a4 --dpi 100");
    EXPECT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_EQ(sheet.out.find("last ink"), std::string::npos) << sheet.out;
    // 210 mm at 100 dpi is 826.8 pixels, rounded to 827. This is the whole sheet, not the
    // printable area of 800 pixels.
    EXPECT_EQ(PngWidth(ReadFile(dir_ / "sheet.png")), 827u);
    // With the mode given nothing is assumed, so the mark and the notes must both be gone.
    const Outcome given = Bandjet("inspect chart.prn --mode 2");
    EXPECT_EQ(given.out.find("ASSUMED"), std::string::npos) << given.out;
    EXPECT_EQ(given.out.find("NOTE"), std::string::npos) << given.out;

    // The chart's stream has to be longer than 20000 bytes for this to cut anything; with a
    // smaller chart the copy would be complete and inspect would succeed.
    std::ofstream(dir_ / "cut.prn", std::ios::binary) << ReadFile(dir_ / "chart.prn").substr(0, 20000);
    const Outcome cut = Bandjet("inspect cut.prn");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err.rfind("bandjet inspect: cut.prn: invalid stream: offset ", 0), 0u) << cut.err;
    // One line break means the message is a single line, told once.
    EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1) << cut.err;
    // Takes the reason out of the message: the text after the first ": " that follows "offset ",
    // up to the end. The search starts at "offset " because the program and file names before it
    // are followed by colons too. The line break at the end is dropped on the next line, so that
    // the reason is also found where it stands inside a longer line.
    const std::string reason = cut.err.substr(cut.err.find(": ", cut.err.find("offset ")) + 2);
    EXPECT_EQ(cut.out.find(reason.substr(0, reason.size() - 1)), std::string::npos) << cut.out;
    EXPECT_NE(cut.out.find("\ninvalid: stopped at byte "), std::string::npos) << cut.out;
    // -q silences the report, but not the error: status and message stay as they were without it.
    const Outcome quiet = Bandjet("inspect -q cut.prn");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, cut.err);
}

// One of everything: "1 page", "1 line", "1 byte", never "1 lines".
TEST_F(CommandLine, CountsOfOneAreSingular) {
    // A plain PGM of a single black pixel, the smallest page that still has something to print.
    std::ofstream(dir_ / "dot.pgm", std::ios::binary) << "P2 1 1 255 0\n";
    const Outcome print = Bandjet("print dot.pgm --mode 20 -v -o dot.prn");
    ASSERT_EQ(print.status, 0) << print.err;
    // One pixel at 600 dpi is 0.04 mm, which the summary rounds to 0.0.
    EXPECT_NE(print.err.find("bandjet print: 1 page, 0.0 x 0.0 mm at 600 dpi, 1 line (1 handed over), "), std::string::npos)
        << print.err;
    const Outcome inspect = Bandjet("inspect dot.prn --mode 20");
    EXPECT_NE(inspect.out.find("1 bit per pixel"), std::string::npos) << inspect.out;
    // The width is read back in whole bytes: at 1 bit per pixel a byte holds 8 pixels, so the one
    // pixel printed comes back as 8.
    EXPECT_NE(inspect.out.find("line width: 8 pixels, 1 byte per plane"), std::string::npos) << inspect.out;
    for (const Outcome* run : {&print, &inspect}) {
        // The space in front of each number matters: without it "11 lines" would be taken for a
        // wrong "1 lines".
        for (const char* wrong : {" 1 lines", " 1 bytes", " 1 pages", " 1 bits", " 1 pixels", " 1 commands"}) {
            EXPECT_EQ((run->out + run->err).find(wrong), std::string::npos) << wrong << run->out << run->err;
        }
    }
}

TEST_F(CommandLine, ModesAreChosenByColourModeNameAndBits) {
    // Names stand for numbers, in any mix of the two spellings of the option and in capitals too,
    // so each pair must give the same listing.
    EXPECT_EQ(Bandjet("modes --colour-mode levels").out, Bandjet("modes --colour-mode 5").out);
    EXPECT_EQ(Bandjet("modes --color-mode BLACK").out, Bandjet("modes --colour-mode 2").out);
    const Outcome one = Bandjet("modes --bits 1");
    ASSERT_EQ(one.status, 0);
    std::istringstream lines(one.out);
    std::string line;
    std::getline(lines, line);  // the header
    int count = 0;
    // Each row must name a 1-bit plane, as in "K:1b/2", and no plane of 2 or 4 bits, so a mode
    // that mixes depths would be caught here. The header has been read already and is not counted.
    for (; std::getline(lines, line); ++count) {
        EXPECT_NE(line.find(":1b/"), std::string::npos) << line;
        EXPECT_EQ(line.find(":2b/"), std::string::npos) << line;
        EXPECT_EQ(line.find(":4b/"), std::string::npos) << line;
    }
    EXPECT_EQ(count, 6 + 5 + 4);  // colour, colour-K and black modes of 1-bit planes
    // The listing's column titles are short, so the help has to explain them; a new column belongs
    // in this list.
    const Outcome help = Bandjet("modes --help");
    for (const char* column : {"  index ", "  A to F ", "  colour ", "  planes ", "  same "}) {
        EXPECT_NE(help.out.find(column), std::string::npos) << column;
    }
}

// Modes marked "= N" print the stream of mode N byte for byte, and modes not marked alike
// print streams of their own.
TEST(ModeListing, ModesMarkedAlikePrintTheSameStream) {
    using bandjet::print::testing::RunJob;
    // The same pages go through each mode, since streams can only be compared when they print the
    // same thing.
    const std::vector<bandjet::print::Image> pages = {bandjet::print::testing::ColourPicture(96, 40, 3),
                                                      bandjet::print::testing::SparseGreyPage(96, 48)};
    // Two maps, one for each direction: the first finds modes marked alike that print differently,
    // the second finds modes that print alike without being marked.
    std::map<int32_t, std::string> streamOfGroup;
    std::map<std::string, int32_t> groupOfStream;
    for (int32_t index : bandjet::print::SupportedModeIndexes()) {
        const auto run = RunJob(index, pages);
        ASSERT_EQ(run.result.error, "") << index;
        const std::string stream(run.stream.begin(), run.stream.end());
        const int32_t group = bandjet::print::SameStreamAs(index);
        // emplace keeps an entry that is already there. The first mode of a group stores its
        // stream, and the later ones get that stream back to compare with: 1947 stores it, and
        // 1951, marked "= 1947", is held against it.
        const auto known = streamOfGroup.emplace(group, stream);
        EXPECT_EQ(known.first->second, stream) << index << " is marked as printing like " << group;
        // The same the other way round: a stream seen before must have come from the same group.
        const auto seen = groupOfStream.emplace(stream, group);
        EXPECT_EQ(seen.first->second, group) << index << " prints like " << seen.first->second << " unmarked";
    }
    // There are 287 supported modes, so fewer groups means that at least two modes share one.
    EXPECT_LT(streamOfGroup.size(), 287u);
}

TEST_F(CommandLine, TheReadmeMainCommandWritesAValidStreamAndAPreview) {
    const Outcome run = Bandjet("print --chart -o chart.prn --preview chart.png -v");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("bandjet print: 1 page, ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(" lines/s\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\nbandjet print: read "), std::string::npos) << run.err;
    // The stages of the timing line are checked by name only, as the times differ from run to run.
    for (const char* stage : {", separate and halftone ", ", module ", ", write ", ", preview ", ", total "}) {
        EXPECT_NE(run.err.find(stage), std::string::npos) << stage << run.err;
    }
    const std::string stream = ReadFile(dir_ / "chart.prn");
    // The length has to be given because the text contains zero bytes; without it the string would
    // end before the first one, after four bytes.
    EXPECT_EQ(stream.substr(0, 12), std::string("\x1b(I\x01\x00\x01\x1b(J\x01\x00\x10", 12));
    EXPECT_EQ(ReadFile(dir_ / "chart.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    bandjet::decode::DecodeOptions options;
    options.colorMode = 1;
    options.bitsPerPixel = 4;
    const auto decoded = bandjet::decode::DecodeStream(reinterpret_cast<const uint8_t*>(stream.data()),
                                                       stream.size(), options);
    // The decoder must get through the whole stream without an error; the opening bytes alone
    // would also match a stream that breaks off later.
    ASSERT_FALSE(decoded.error) << bandjet::decode::FormatError(*decoded.error);
    EXPECT_EQ(decoded.pages.size(), 1u);
}

// A preview file is drawn while the job prints, one on standard output after it; both are the
// same picture, also where a later page is wider than the sheets drawn so far (700 pixels, an A4
// sheet at 72 dpi being 595) and the file is drawn again after the job.
TEST_F(CommandLine, APreviewDrawnWhileTheJobPrintsIsTheOneDrawnAfterIt) {
    // Two pictures one after the other in one file, read as two pages. The samples must match the
    // sizes in the headers, 40 x 30 = 1200 and 700 x 20 = 14000, or the second header would not be
    // found.
    std::ofstream(dir_ / "pages.pgm", std::ios::binary) << "P5 40 30 255\n" << std::string(1200, '\x40')
                                                        << "P5 700 20 255\n" << std::string(14000, '\x90');
    for (const char* args : {"--chart --mode 1947 --dpi 150", "--chart --page-mode --mode 20 --dpi 150",
                             "pages.pgm --mode 2 --paper 20x30mm --dpi 254", "pages.pgm --mode 0 --dpi 72",
                             "pages.pgm --page-mode --mode 21 --width 800 --dpi 72"}) {
        const Outcome file = Bandjet(std::string("print ") + args + " -o out.prn --preview drawn.png");
        ASSERT_EQ(file.status, 0) << args << file.err;
        // The same job again, now with the preview on standard output, which goes to after.png;
        // standard input is empty.
        const Outcome piped = Bandjet(std::string("print ") + args + " -o out.prn --preview -", "/dev/null", "after.png");
        ASSERT_EQ(piped.status, 0) << args << piped.err;
        const std::string drawn = ReadFile(dir_ / "drawn.png");
        // Keeps two empty files from counting as equal previews.
        EXPECT_FALSE(drawn.empty()) << args;
        // Compared inside EXPECT_TRUE so that a difference prints the short message and not the
        // bytes of two pictures.
        EXPECT_TRUE(drawn == ReadFile(dir_ / "after.png")) << args << ": the previews differ";
    }
}

TEST_F(CommandLine, StandardInputAndOutputWork) {
    // The first "-" is the input, read here from grey.pgm, and the one after -o is the output,
    // caught in run.out.
    const Outcome run = Bandjet("print --mode 20 - -o -", "grey.pgm");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 12), std::string("\x1b(I\x01\x00\x01\x1b(J\x01\x00\x10", 12));
    // With the stream on standard output, messages may only go to standard error, and without -v
    // there are none.
    EXPECT_EQ(run.err, "");
}

// The stream is the same on any number of threads, whatever the job; so is a failed write's message.
TEST_F(CommandLine, ThreadsGiveTheSameStream) {
    // A page of nothing but white, 300 x 40 = 12000 samples, put between printed pages in one of
    // the jobs.
    std::ofstream(dir_ / "blank.pgm", std::ios::binary) << "P5 300 40 255\n" << std::string(12000, '\xFF');
    for (const std::string job : {"--chart --mode 2 --width 600", "--chart --mode 1947 --page-mode --dither ordered",
                                  "grey.pgm tall.pbm blank.pgm grey.pgm --mode 0 --width 500",
                                  "--chart --mode 98 --width 700 --page-mode"}) {
        for (const bool toStandardOutput : {false, true}) {  // a file, or a pipe written whole pages at a time
            const std::string args = "print " + job + " -q ";
            // The reference is written to a file by a single thread in both rounds, so the piped
            // streams are compared with a file's as well.
            ASSERT_EQ(Bandjet(args + "--threads 1 -o one.prn").status, 0) << job;
            const std::string one = ReadFile(dir_ / "one.prn");
            ASSERT_GT(one.size(), 100u) << job;
            for (const char* threads : {"2", "7"}) {
                const std::string run = args + "--threads " + threads + " ";
                // Either way the stream ends up in out.prn, so one comparison serves both.
                const Outcome outcome =
                    toStandardOutput ? Bandjet(run + "-o -", "/dev/null", "out.prn") : Bandjet(run + "-o out.prn");
                EXPECT_EQ(outcome.status, 0) << run << outcome.err;
                EXPECT_EQ(ReadFile(dir_ / "out.prn"), one) << run << (toStandardOutput ? " to standard output" : "");
            }
        }
    }
    // /dev/full can be opened, but writing to it fails for lack of space, so the job has started
    // by the time the error comes.
    const Outcome one = Bandjet("print --chart --threads 1 -o /dev/full");
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.err, "");
    for (const char* threads : {"2", "5"}) {
        const Outcome many = Bandjet(std::string("print --chart --threads ") + threads + " -o /dev/full");
        EXPECT_EQ(many.status, one.status);
        // The text itself comes from the run with one thread and is not fixed here; what counts is
        // that more threads report the same failure in the same words.
        EXPECT_EQ(many.err, one.err) << threads;
    }
}

TEST_F(CommandLine, PageModeAndEveryColourModePrintAPicture) {
    for (const char* mode : {"0", "20", "24", "97", "1947"}) {
        for (const char* job : {"", "--page-mode"}) {
            // The picture is given twice, so each mode also has to go on to a second page, with
            // --page-mode and without.
            const Outcome run = Bandjet(std::string("print grey.pgm grey.pgm --width 300 --mode ") + mode + " " + job +
                                    " -o out.prn");
            EXPECT_EQ(run.status, 0) << mode << job << run.err;
            EXPECT_GT(fs::file_size(dir_ / "out.prn"), 12u);
            // Makes the next run write its own file: file_size throws when there is none.
            fs::remove(dir_ / "out.prn");
        }
    }
}

TEST_F(CommandLine, FailedOutputLeavesNoFileBehind) {
    bandjet::print::OutputFile output;
    // The output functions return an error message, so an empty string means success.
    ASSERT_EQ(bandjet::print::OpenOutput((dir_ / "out.prn").string(), &output), "");
    std::fputs("partial", output.file);
    // Stands for a job that fails halfway: what was written so far must go, and no file may remain
    // under any name.
    bandjet::print::DiscardOutput(&output);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    // The same OutputFile is opened again after being discarded, this time to be finished.
    ASSERT_EQ(bandjet::print::OpenOutput((dir_ / "out.prn").string(), &output), "");
    std::fputs("complete", output.file);
    EXPECT_EQ(Leftovers().size(), 1u);  // only the temporary file so far
    // The final name appears only with CommitOutput, so nobody finds half a stream under it.
    EXPECT_FALSE(fs::exists(dir_ / "out.prn"));
    ASSERT_EQ(bandjet::print::CommitOutput(&output), "");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"out.prn"});
    // The text may still be in the file's buffer when CommitOutput is called, so this also checks
    // that it was written out before the file got its name.
    EXPECT_EQ(ReadFile(dir_ / "out.prn"), "complete");
}

TEST_F(CommandLine, ReplacedOutputKeepsItsPermissions) {
    const fs::path out = dir_ / "out.prn";
    // Modes 0600 and 0744. Two different ones are needed, because a new file's default permissions
    // could happen to equal one of them.
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
        std::ofstream(out) << "old";
        // Set explicitly, since the permissions of a file just created depend on the umask of
        // whoever runs the test.
        fs::permissions(out, mode);
        ASSERT_EQ(Bandjet("print --chart -o out.prn").status, 0);
        // The old content has 3 bytes, so more than 12 shows that a stream took its place and the
        // permissions below are not those of an untouched file.
        EXPECT_GT(fs::file_size(out), 12u);
        EXPECT_EQ(fs::status(out).permissions(), mode);
    }
}

TEST_F(CommandLine, LinksAndPipesAreWrittenThroughNotReplaced) {
    std::ofstream(dir_ / "target.prn") << "old";
    // The target is given without a directory, and a relative link is resolved from where the link
    // lies, so it points into dir_.
    fs::create_symlink("target.prn", dir_ / "link.prn");
    ASSERT_EQ(Bandjet("print --chart -o link.prn").status, 0);
    // Putting a finished temporary file in the link's place would turn it into a plain file and
    // leave the target old. The link must stay, and the stream must be in the target.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.prn"));
    const std::string stream = ReadFile(dir_ / "target.prn");
    EXPECT_GT(stream.size(), 12u);

    // A reader on a named pipe receives the whole stream, and the pipe stays a pipe.
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // The reader has to run in the background: cat waits until someone opens the pipe for writing,
    // so without the "&" the call below would not return and the print would never start.
    const std::string reader = "cat '" + (dir_ / "pipe").string() + "' >'" + (dir_ / "piped.prn").string() + "' &";
    ASSERT_EQ(std::system(reader.c_str()), 0);
    ASSERT_EQ(Bandjet("print --chart -o pipe").status, 0);
    // The command can end before cat has written the last bytes, so this waits for the full
    // length, at most 100 times 20 ms, or 2 seconds. If the stream stays short, the comparison
    // below fails.
    for (int wait = 0; wait < 100 && ReadFile(dir_ / "piped.prn").size() < stream.size(); ++wait) usleep(20000);
    EXPECT_EQ(fs::status(dir_ / "pipe").type(), fs::file_type::fifo);
    // The expected bytes are those written through the link: the same arguments give the same
    // stream.
    EXPECT_EQ(ReadFile(dir_ / "piped.prn"), stream);
}

TEST_F(CommandLine, InspectRefusesToRenderAPageTooLargeForAnImage) {
    // 8 KB that stand for 262136 x 32000 pixels: sixteen lines of 32767 bytes, then 1999 skipped bands.
    std::string record = std::string(1, '\0');
    // Writes 32766 zero bytes as runs, each a count byte and a value. A count byte n above 128
    // repeats the value 257 - n times: 0x81 gives 128. After 255 such runs 126 bytes are left, and
    // 1 - 126 = -125 is the byte 0x83, or 257 - 131 = 126.
    for (int white = 32766; white > 0; white -= 128) record += white > 128 ? std::string("\x81\0", 2) : std::string{static_cast<char>(1 - white), '\0'};
    // One literal byte 0xFF completes the line at 32767 bytes, which is 262136 pixels of 1 bit.
    // The ink at the far end is what makes the page that wide.
    record += std::string("\0\xFF\x80", 3);
    std::string records;
    for (int line = 0; line < 16; ++line) records += record;
    std::string stream("\x1B(I\x01\0\x01\x1B(J\x01\0\x10\x1B(L\x01\0K", 18);
    // The length of the records follows in two bytes, low byte first. A record has 1 + 256 x 2 + 3
    // = 516 bytes, so sixteen have 8256, or 0x2040, sent as 0x40 and 0x20. Two bytes hold up to
    // 65535, which limits how many lines fit into one band.
    stream += std::string("\x1B(F", 3) + static_cast<char>(records.size() & 0xFF) + static_cast<char>(records.size() >> 8);
    // The number of skipped bands is sent high byte first, unlike the length above: 0x07CF is
    // 1999. With the band of sixteen printed lines that makes 2000 x 16 = 32000 lines.
    stream += records + std::string("\x1B(e\x02\0\x07\xCF", 7);
    std::ofstream(dir_ / "wide.prn", std::ios::binary) << stream;
    // Reading the stream must still work; only drawing it is refused. The bits are given because
    // the assumed 4 would make the page a quarter as wide.
    EXPECT_EQ(Bandjet("inspect wide.prn --bits 1").status, 0);
    const Outcome run = Bandjet("inspect wide.prn --bits 1 --png wide.png");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("page 1 is 262136 x 32000 pixels, more than the 134217728 an image may have"), std::string::npos) << run.err;
    // The size must be refused before a picture is left behind: 262136 x 32000 is more than 8
    // thousand million pixels.
    EXPECT_FALSE(fs::exists(dir_ / "wide.png"));
}

}  // namespace
