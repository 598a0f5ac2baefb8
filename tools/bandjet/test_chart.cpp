// Drawing the test chart, a band of rows at a time: every section is clipped to the rows asked
// for, so a band costs about its own pixels and the chart is the same however it is cut.
#include "bandjet/test_chart.h"

#include <algorithm>
#include <string>

#include "bandjet/chart_font.h"

namespace bandjet::print {
namespace {

// Paints a synthetic RGB page of 16-bit samples on a white ground. LayOutChart turns a width into
// section heights, and DrawTestChartRows walks those sections downward with a running y, calling
// one helper for each. The helpers work in page coordinates and reach the buffer through Put,
// which drops pixels outside the band or the drawable columns. Nothing is kept between calls, so
// bands can be drawn in any order. MakeTestChart draws all rows in one call, while TestChartPage
// hands out the same drawing as a callback.
struct Rgb {
    uint16_t r, g, b;
};

constexpr Rgb kBlack{0, 0, 0};

// The rows first to end - 1 of a chart width pixels wide, RGB.
struct Canvas {
    uint16_t* samples;
    int32_t width;
    int32_t first, end;
    int32_t left, right;  // the drawable columns, margins excluded
};

bool InBand(const Canvas& canvas, int32_t y) { return y >= canvas.first && y < canvas.end; }

// The one place that writes ink, so callers may pass coordinates beyond the margins or the band.
void Put(Canvas& canvas, int32_t x, int32_t y, Rgb colour) {
    if (x < canvas.left || x >= canvas.right || !InBand(canvas, y)) return;
    // Rows count from the band's first, not the page's top: at width 1440 with first 32, pixel
    // (10, 35) starts at sample (3 * 1440 + 10) * 3 = 12990.
    uint16_t* p = canvas.samples + (static_cast<size_t>(y - canvas.first) * canvas.width + x) * 3;
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

void FillRect(Canvas& canvas, int32_t x0, int32_t y0, int32_t w, int32_t h, Rgb colour) {
    // Rows are clipped before the loop, so a rectangle outside the band costs no pixel work;
    // columns are left to Put. A width or height of zero or less draws nothing.
    for (int32_t y = std::max(y0, canvas.first); y < std::min(y0 + h, canvas.end); ++y)
        for (int32_t x = x0; x < x0 + w; ++x) Put(canvas, x, y, colour);
}

// Fully saturated colour of a hue 0 to 65535 around the circle.
Rgb Hue(uint32_t hue) {
    // Six sectors, in each of which one channel moves while the others stay at 0 or 65535. Hue
    // 16384 gives 98304, so sector 1 with remainder 32768, rise 32767 and the colour {32768,
    // 65535, 0}. The products stay within 32 bits for hues up to 65535.
    const uint32_t sector = hue * 6 / 65536;
    const uint32_t rise = static_cast<uint32_t>((hue * 6 - sector * 65536) * 65535 / 65536);
    const auto up = static_cast<uint16_t>(rise), down = static_cast<uint16_t>(65535 - rise);
    switch (sector) {
        case 0: return {65535, up, 0};
        case 1: return {down, 65535, 0};
        case 2: return {0, 65535, up};
        case 3: return {0, down, 65535};
        case 4: return {up, 0, 65535};
        default: return {65535, 0, down};
    }
}

// Mixes a colour toward paper white: amount 0 is white, 65535 the colour itself.
Rgb Tint(Rgb colour, uint32_t amount) {
    auto mix = [amount](uint16_t v) {
        return static_cast<uint16_t>(65535u - (65535u - v) * amount / 65535u);
    };
    return {mix(colour.r), mix(colour.g), mix(colour.b)};
}

// Returns the text's height, whether or not any of it falls in the band, so the caller's y
// advances the same for every band.
int32_t DrawText(Canvas& canvas, int32_t x, int32_t y, int32_t scale, const std::string& text, Rgb colour) {
    for (char c : text) {
        const uint8_t* rows = GlyphRows(c);
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 5; ++col)
                if (rows[r] & (0x10 >> col)) FillRect(canvas, x + col * scale, y + r * scale, scale, scale, colour);
        // Five columns of glyph and one blank.
        x += 6 * scale;
    }
    return 7 * scale;
}

void DrawRamps(Canvas& canvas, int32_t y, int32_t rampHeight, int32_t gap) {
    const Rgb inks[] = {{0, 65535, 65535}, {65535, 0, 65535}, {65535, 65535, 0}, kBlack,
                        {65535, 0, 0},     {0, 65535, 0},     {0, 0, 65535}};
    const int32_t w = canvas.right - canvas.left;
    for (const Rgb& ink : inks) {
        for (int32_t x = 0; x < w; ++x) {
            // Dividing by w - 1 makes the last column exactly full ink. The 64-bit product is
            // needed because x * 65535 passes the int32_t range from x = 32769.
            const auto amount = static_cast<uint32_t>(int64_t{x} * 65535 / std::max(1, w - 1));
            FillRect(canvas, canvas.left + x, y, 1, rampHeight, Tint(ink, amount));
        }
        y += rampHeight + gap;
    }
    // The eighth strip; y already stands below the last gap. Dividing by w keeps the hue below
    // 65535, so the sweep stops just short of returning to red.
    for (int32_t x = 0; x < w; ++x) {
        FillRect(canvas, canvas.left + x, y, 1, rampHeight, Hue(static_cast<uint32_t>(int64_t{x} * 65535 / w)));
    }
}

// Vertical line pairs at growing spacing, horizontal lines with blank lines between them (lines
// the driver leaves out inside a band), a diagonal and a field of single dots.
void DrawFineLines(Canvas& canvas, int32_t y, int32_t height, int32_t unit) {
    int32_t x = canvas.left;
    for (int spacing = 2; spacing <= 8; ++spacing) {
        for (int i = 0; i < 6; ++i, x += spacing) FillRect(canvas, x, y, 1, height, kBlack);
        x += unit;
    }
    const int32_t hx = x + unit;
    const int32_t hw = (canvas.right - hx) / 3;
    // The step runs 2, 4, 6, 3, 5 and repeats, putting lines at rows 0, 2, 6, 12, 15, 20; those
    // divisible by 3 are blue, the others black.
    for (int32_t row = 0, spacing = 2; row < height; row += spacing, spacing = spacing % 5 + 2) {
        FillRect(canvas, hx, y + row, hw, 1, row % 3 == 0 ? Rgb{0, 0, 65535} : kBlack);
    }
    const int32_t dx = hx + hw + unit;
    for (int32_t i = 0; i < height; ++i) {
        Put(canvas, dx + i, y + i, Rgb{65535, 0, 0});
        Put(canvas, dx + height - 1 - i, y + i, Rgb{0, 65535, 65535});
    }
    const int32_t px = dx + height + unit;
    for (int32_t j = 0; j < height; j += 3)
        if (InBand(canvas, y + j))
            for (int32_t i = 0; px + i < canvas.right; i += 3 + (j / 3) % 4) Put(canvas, px + i, y + j, kBlack);
}

void DrawPatches(Canvas& canvas, int32_t y, int32_t height) {
    const Rgb patches[] = {{0, 65535, 65535}, {65535, 0, 65535}, {65535, 65535, 0}, kBlack,
                           {65535, 0, 0},     {0, 65535, 0},     {0, 0, 65535},     {32768, 32768, 32768},
                           {49152, 49152, 49152}, {16384, 16384, 16384}};
    const int32_t count = sizeof patches / sizeof patches[0];
    // At width 1440 the drawable 1362 columns give 136 for each patch, 134 of them inked, which
    // leaves a two-pixel white line between neighbours.
    const int32_t w = (canvas.right - canvas.left) / count;
    for (int32_t i = 0; i < count; ++i) FillRect(canvas, canvas.left + i * w + 1, y, w - 2, height, patches[i]);
}

// Hue across, from full colour at the top through to black at the bottom.
void DrawColourField(Canvas& canvas, int32_t y, int32_t height) {
    const int32_t w = canvas.right - canvas.left;
    // row counts from the top of the field, not of the band, so dim depends only on the place on
    // the page and no seam shows between bands.
    for (int32_t row = std::max(0, canvas.first - y); row < std::min(height, canvas.end - y); ++row) {
        const auto dim = static_cast<uint32_t>(65535 - int64_t{row} * 65535 / std::max(1, height - 1));
        for (int32_t x = 0; x < w; ++x) {
            const Rgb hue = Hue(static_cast<uint32_t>(int64_t{x} * 65535 / w));
            Put(canvas, canvas.left + x, y + row,
                {static_cast<uint16_t>(hue.r * dim / 65535), static_cast<uint16_t>(hue.g * dim / 65535),
                 static_cast<uint16_t>(hue.b * dim / 65535)});
        }
    }
}

// The height of every section, top to bottom, at a width; the blank gaps are several bands high.
struct ChartLayout {
    int32_t width, unit, scale;
    int32_t top, title, gap, ramp, rampGap, ramps, lines, patches, field, small;
    int32_t height;
};

// These heights must agree with the steps of y in DrawTestChartRows and the strips in DrawRamps;
// change them together, or sections overlap or run past the page. Width 1440 gives unit 15, scale
// 5 and height 981.
ChartLayout LayOutChart(int32_t width) {
    ChartLayout l{};
    l.width = std::max(width, kMinChartWidth);
    l.unit = l.width / 96;
    // At the minimum width unit is 2 and unit / 3 is 0, which would make the text vanish.
    l.scale = std::max(1, l.unit / 3);
    const int32_t unit = l.unit;
    // The title is seven glyph rows at twice the scale, the same value DrawText returns for it.
    l.top = 3 * unit, l.title = 7 * l.scale * 2, l.gap = 4 * unit + 16;
    l.ramp = 2 * unit, l.rampGap = unit / 2, l.ramps = 8 * l.ramp + 7 * l.rampGap;
    l.lines = 6 * unit, l.patches = 4 * unit, l.field = 8 * unit, l.small = 7 * l.scale;
    l.height = l.top + l.title + l.gap + l.ramps + l.gap + l.lines + unit * 2 + l.patches + unit * 2 + l.field +
               unit + l.small + 3 * unit;
    return l;
}

// Matches the callback form of DrawnPage: chart is the context pointer TestChartPage stored, so it
// must still point to a live TestChart.
void DrawChartBand(const void* chart, int32_t first, int32_t count, uint16_t* samples) {
    DrawTestChartRows(*static_cast<const TestChart*>(chart), first, count, samples);
}

}  // namespace

int32_t TestChartHeight(int32_t width) { return LayOutChart(width).height; }

TestChart SizeTestChart(int32_t width) {
    const ChartLayout layout = LayOutChart(width);
    return {layout.width, layout.height};
}

// samples needs room for count rows of the laid-out width, three samples a pixel. That width is
// never below kMinChartWidth, so take chart from SizeTestChart to have chart.width agree with it.
void DrawTestChartRows(const TestChart& chart, int32_t first, int32_t count, uint16_t* samples) {
    const ChartLayout layout = LayOutChart(chart.width);
    const int32_t width = layout.width;
    const int32_t unit = layout.unit, scale = layout.scale, top = layout.top, gap = layout.gap;
    const int32_t ramp = layout.ramp, rampGap = layout.rampGap, ramps = layout.ramps;
    const int32_t lines = layout.lines, patches = layout.patches, field = layout.field;
    // The sections paint only their own marks; margins and gaps get their white here, whatever the
    // buffer held before.
    std::fill_n(samples, static_cast<size_t>(width) * count * 3, uint16_t{65535});
    Canvas canvas{samples, width, first, first + count, 2 * unit + 3, width - 3 * unit};
    int32_t y = top;
    y += DrawText(canvas, canvas.left, y, scale * 2, "BANDJET TEST CHART", kBlack) + gap;
    DrawRamps(canvas, y, ramp, rampGap);
    y += ramps + gap;
    DrawFineLines(canvas, y, lines, unit);
    y += lines + 2 * unit;
    DrawPatches(canvas, y, patches);
    y += patches + 2 * unit;
    DrawColourField(canvas, y, field);
    y += field + unit;
    DrawText(canvas, canvas.left, y, scale, "C M Y K - 0123456789 - " + std::to_string(width) + " PIXELS", kBlack);
}

Image MakeTestChart(int32_t width) {
    const TestChart chart = SizeTestChart(width);
    Image image = MakeImage(chart.width, chart.height, PixelKind::Rgb);
    DrawTestChartRows(chart, 0, chart.height, image.samples.data());
    return image;
}

images::DrawnPage TestChartPage(const TestChart& chart) {
    images::DrawnPage page;
    page.page.width = chart.width;
    page.page.height = chart.height;
    page.page.kind = PixelKind::Rgb;
    page.draw = DrawChartBand;
    page.context = &chart;
    page.bandRows = kChartBandRows;
    return page;
}

}  // namespace bandjet::print
