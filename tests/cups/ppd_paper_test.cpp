// The PPD's papers against the print library's paper table: every size, its printable area and
// the default resolution as the table gives them, and the table's names against CUPS's own PWG
// media table.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "print/paper.h"

namespace bandjet::print {
namespace {

double Points(int32_t hundredthsMm) { return hundredthsMm / 100.0 / 25.4 * 72; }

// The PPD's paper lines as the table makes them: the sizes in whole points, the printable area
// from them less the margins.
std::string ExpectedPaperLines() {
    std::string pageSize, pageRegion, area, dimension;
    char line[256];
    const double side = Points(kSideMargin), topBottom = Points(kTopBottomMargin);
    for (const PaperSize& size : kPaperSizes) {
        const long width = std::lround(Points(size.width)), length = std::lround(Points(size.length));
        std::snprintf(line, sizeof line, "%s/%s: \"<</PageSize[%ld %ld]/ImagingBBox null>>setpagedevice\"\n",
                      size.ppdName, size.title, width, length);
        pageSize += std::string("*PageSize ") + line;
        pageRegion += std::string("*PageRegion ") + line;
        std::snprintf(line, sizeof line, "*ImageableArea %s/%s: \"%.2f %.2f %.2f %.2f\"\n", size.ppdName, size.title,
                      side, topBottom, static_cast<double>(width) - side, static_cast<double>(length) - topBottom);
        area += line;
        std::snprintf(line, sizeof line, "*PaperDimension %s/%s: \"%ld %ld\"\n", size.ppdName, size.title, width, length);
        dimension += line;
    }
    const std::string first = kPaperSizes[0].ppdName;
    return "*DefaultPageSize: " + first + "\n" + pageSize + "*DefaultPageRegion: " + first + "\n" + pageRegion +
           "*DefaultImageableArea: " + first + "\n" + area + "*DefaultPaperDimension: " + first + "\n" + dimension +
           "*DefaultResolution: " + std::to_string(kDefaultDpi) + "dpi\n";
}

// The PPD's lines of the same keywords, in their order.
std::string PpdPaperLines() {
    std::ifstream file(BANDJET_PPD);
    std::string lines;
    for (std::string line; std::getline(file, line);) {
        for (const char* keyword : {"*DefaultPageSize:", "*PageSize ", "*DefaultPageRegion:", "*PageRegion ",
                                    "*DefaultImageableArea:", "*ImageableArea ", "*DefaultPaperDimension:",
                                    "*PaperDimension ", "*DefaultResolution:"}) {
            if (line.rfind(keyword, 0) == 0) lines += line + "\n";
        }
    }
    return lines;
}

TEST(PpdPapers, AreThePaperTable) {
    EXPECT_EQ(PpdPaperLines(), ExpectedPaperLines()) << "the PPD's paper lines should read:\n" << ExpectedPaperLines();
}

TEST(PpdPapers, TableNamesAreCupsMediaNames) {
    for (const PaperSize& size : kPaperSizes) {
        SCOPED_TRACE(size.pwgName);
        pwg_media_t* byPwg = pwgMediaForPWG(size.pwgName);
        ASSERT_NE(byPwg, nullptr);
        EXPECT_EQ(byPwg->width, size.width);
        EXPECT_EQ(byPwg->length, size.length);
        pwg_media_t* byPpd = pwgMediaForPPD(size.ppdName);
        ASSERT_NE(byPpd, nullptr);
        EXPECT_STREQ(byPpd->pwg, size.pwgName);
        // --paper takes every name of the row.
        for (const char* name : {size.keyword, size.pwgName, size.ppdName}) {
            Paper paper;
            EXPECT_EQ(ParsePaper(name, &paper), "") << name;
            EXPECT_EQ(paper.name, size.keyword) << name;
            EXPECT_DOUBLE_EQ(paper.widthMm, size.width / 100.0) << name;
        }
    }
}

}  // namespace
}  // namespace bandjet::print
