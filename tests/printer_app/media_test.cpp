// The printer application's media as IPP shows them: the print library's paper table, its
// printable area and the default resolution every path shares.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "app_harness.h"
#include "print/paper.h"

namespace bandjet::printer_app_test {
namespace {

// The value of an attribute in ipptool's verbose listing: "name (type) = value".
std::string AttributeValue(const std::string& listing, const std::string& name) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(name + " (");
        // The name must be the first thing on its line after any indent, so a longer name that
        // merely ends in this one, or a mention inside a value, is passed over.
        if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
        const size_t equals = line.find(" = ", at);
        // The rest of the line is returned whole, so several values stay one comma-separated
        // string.
        if (equals != std::string::npos) return line.substr(equals + 3);
    }
    return "";
}

TEST(PrinterAppMedia, AreThePaperTable) {
    AppServer server;
    ASSERT_EQ(server.Start(), "");
    const std::string device = server.folder + "/media.prn";
    std::fclose(std::fopen(device.c_str(), "wb"));
    ASSERT_EQ(server.AddPrinter("media", "bandjet_cmyk", device), "");
    // The -v makes ipptool list the attributes and their values, which AttributeValue reads below.
    const RunResult listing = RunProgram(
        {"ipptool", "-t", "-v", "-T", "30", server.PrinterUri("media"), "get-printer-attributes.test"}, {}, 60);
    EXPECT_EQ(listing.status, 0) << listing.output;

    std::string names;
    // Joined without spaces, as ipptool prints a list: a missing, extra or reordered size fails
    // the comparison.
    for (const print::PaperSize& size : print::kPaperSizes) names += std::string(names.empty() ? "" : ",") + size.pwgName;
    EXPECT_EQ(AttributeValue(listing.output, "media-supported"), names);
    EXPECT_EQ(AttributeValue(listing.output, "media-default"), print::kPaperSizes[0].pwgName);
    // IPP margins are in hundredths of a millimetre, and so must the constants be; a second
    // supported margin would fail here.
    EXPECT_EQ(AttributeValue(listing.output, "media-left-margin-supported"), std::to_string(print::kSideMargin));
    EXPECT_EQ(AttributeValue(listing.output, "media-right-margin-supported"), std::to_string(print::kSideMargin));
    EXPECT_EQ(AttributeValue(listing.output, "media-top-margin-supported"), std::to_string(print::kTopBottomMargin));
    EXPECT_EQ(AttributeValue(listing.output, "media-bottom-margin-supported"), std::to_string(print::kTopBottomMargin));
    // Equal resolutions both ways print as one number, 300 by 300 as 300dpi.
    EXPECT_EQ(AttributeValue(listing.output, "printer-resolution-default"), std::to_string(print::kDefaultDpi) + "dpi");

    // A failed EXPECT still gets here and is passed on; a failed ASSERT returns earlier.
    EndTestServer(server, HasFailure());
}

}  // namespace
}  // namespace bandjet::printer_app_test
