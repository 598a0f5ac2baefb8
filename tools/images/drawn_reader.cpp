// A page drawn on request, handed out a row at a time like a file's: the rows are drawn a band
// at a time into one band's buffer, so the page is never whole in memory.
#include <algorithm>
#include <vector>

#include "images/format_readers.h"

namespace bandjet::images {

struct DrawnReader {
    DrawnPage page;
    std::vector<uint16_t> band;  // rows first to first + count - 1, drawn last
    int32_t first = 0;
    int32_t count = 0;
};

void DestroyReader(DrawnReader* reader) { delete reader; }

std::string OpenDrawnPage(ImageSource& source, const DrawnPage& page, const std::string& name) {
    CloseImageSource(source);
    source.name = name;
    if (page.draw == nullptr || page.bandRows < 1) return name + ": nothing draws its rows";
    source.drawn.reset(new DrawnReader{page, {}, 0, 0});
    source.format = ImageFormat::Drawn;
    return {};
}

std::string StartDrawnPage(ImageSource& source, bool* more) {
    // One page; its header is the one it was opened with.
    *more = source.pages == 0;
    if (*more) source.page = source.drawn->page.page;
    return {};
}

std::string ReadDrawnRow(ImageSource& source, uint16_t* samples) {
    if (source.finished || source.pages == 0) return "no page";
    DrawnReader& reader = *source.drawn;
    const int32_t y = source.rowsRead;
    const size_t rowSamples = static_cast<size_t>(source.page.width) * print::ChannelCount(source.page.kind);
    if (y < reader.first || y >= reader.first + reader.count) {
        reader.first = y;
        reader.count = std::min(reader.page.bandRows, source.page.height - y);
        reader.band.resize(rowSamples * static_cast<size_t>(reader.count));
        reader.page.draw(reader.page.context, reader.first, reader.count, reader.band.data());
    }
    const uint16_t* row = reader.band.data() + rowSamples * static_cast<size_t>(y - reader.first);
    std::copy_n(row, rowSamples, samples);
    return {};
}

}  // namespace bandjet::images
