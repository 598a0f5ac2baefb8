// Naming a mode by its six settings values, as text or as numbers, and the colour models with
// their qualities that the front ends offer.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "decode/stream_decoder.h"
#include "modes/mode_table.h"
#include "print/colour_models.h"
#include "print/print_mode.h"

namespace bandjet::print {
namespace {

TEST(ModeSettings, ValuesAndTheirTextNameTheSameIndex) {
    for (int32_t index = 0; index <= LastModeIndex(); ++index) {
        int32_t parsed = -1;
        ASSERT_EQ(ParseModeSettings(SettingsText(index), &parsed), "") << index;
        EXPECT_EQ(parsed, index);
    }
    for (const int32_t index : SupportedModeIndexes()) {
        PrintMode mode;
        ASSERT_TRUE(DescribeMode(index, &mode));
        int32_t found = -1;
        ASSERT_EQ(IndexOfSettings(mode.settings, &found), "") << index;
        EXPECT_EQ(found, index);
    }
}

TEST(ModeSettings, AValueOutsideItsFieldIsRefusedAsItsTextIs) {
    const struct {
        int16_t settings[kSettingsValues];
        const char* text;
        const char* field;
    } cases[] = {
        {{0, 7, 0, 1, 0, 5}, "0,7,0,1,0,5", "keyPartB"},
        {{-1, 0, 0, 1, 0, 5}, "-1,0,0,1,0,5", "keyPartA"},
        {{0, 0, 0, 1, 0, 32767}, "0,0,0,1,0,32767", "keyPartF"},
    };
    for (const auto& c : cases) {
        int32_t index = -1, parsed = -1;
        const std::string refused = IndexOfSettings(c.settings, &index);
        EXPECT_EQ(refused, ParseModeSettings(c.text, &parsed)) << c.text;
        EXPECT_EQ(refused.rfind(c.field, 0), 0u) << refused;
        EXPECT_EQ(index, -1);
    }
}

// Models whose quality lies in setting C have no draft of their own: it prints as normal.
// The tools cut pages into bands of one height, the one every supported mode of the table has.
TEST(ModeTable, EverySupportedModeHasTheBandHeightTheToolsUse) {
    ASSERT_EQ(static_cast<int32_t>(PrintModeTable.size()), LastModeIndex() + 1);
    for (const ModeEntry& entry : PrintModeTable) {
        if (ModeSupported(entry)) {
            ASSERT_EQ(entry.linesPerBand(), decode::kLinesPerBand);
        }
    }
}

TEST(ColourModels, EveryQualityOfEveryModelIsASupportedMode) {
    for (const ColourModel& model : kColourModels) {
        EXPECT_EQ(FindColourModel(model.name), &model);
        std::set<int32_t> indexes;
        for (int quality = 0; quality < static_cast<int>(std::size(kQualities)); ++quality) {
            EXPECT_EQ(FindQuality(kQualities[quality]), quality);
            int32_t index = -1;
            ASSERT_EQ(ColourModelIndex(model, quality, &index), "") << model.name << " " << kQualities[quality];
            PrintMode mode;
            EXPECT_TRUE(DescribeMode(index, &mode)) << model.name << " " << kQualities[quality] << ": " << index;
            EXPECT_EQ(mode.colorMode == 2, model.black) << model.name;
            indexes.insert(index);
        }
        EXPECT_EQ(indexes.size(), model.qualityOnPartC ? 2u : 3u) << model.name;
    }
    EXPECT_EQ(FindColourModel("Sepia"), nullptr);
    EXPECT_EQ(FindQuality("Best"), -1);
}

}  // namespace
}  // namespace bandjet::print
