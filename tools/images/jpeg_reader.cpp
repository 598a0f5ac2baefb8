// JPEG input through libjpeg, a row at a time: grey, colour (YCbCr or RGB) and CMYK. A CMYK file
// with an Adobe marker holds its inks inverted (0 is full ink), as Adobe's programs write them.
// An ICC profile is kept from its APP2 markers, however many it is split across.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>  // after stdio: it uses size_t and FILE without including them
#include <jerror.h>

#include "images/format_readers.h"

namespace bandjet::images {

struct JpegReader {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    std::jmp_buf jump;
    ByteInput* input = nullptr;
    bool created = false;
    bool started = false;  // decompression under way
    bool invertedInk = false;
    bool badProfile = false;  // the APP2 markers do not make a whole profile
    std::string error;
    std::vector<uint8_t> row;
};

void DestroyReader(JpegReader* reader) {
    if (reader == nullptr) return;
    if (reader->created) jpeg_destroy_decompress(&reader->info);
    delete reader;
}

namespace {

JpegReader* ReaderOf(j_common_ptr info) { return static_cast<JpegReader*>(info->client_data); }

[[noreturn]] void ExitWithError(j_common_ptr info) {
    JpegReader* reader = ReaderOf(info);
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    reader->error = text;
    std::longjmp(reader->jump, 1);
}

void IgnoreMessage(j_common_ptr) {}

// libjpeg only warns (level -1) of corrupt or missing image data and goes on with grey in its
// place; such a page is an error. A JFIF revision or Adobe transform it does not know says
// nothing against the data and stays a warning.
void EmitMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    const int code = info->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
    if (code == JWRN_BOGUS_ICC) {
        ReaderOf(info)->badProfile = true;
        return;
    }
    ExitWithError(info);
}

void InitSource(j_decompress_ptr) {}

// Hands libjpeg the rest of the input's window, refilled when it is empty. A file cut short is an
// error, not a picture completed in grey.
boolean FillBuffer(j_decompress_ptr info) {
    JpegReader* reader = ReaderOf(reinterpret_cast<j_common_ptr>(info));
    ByteInput& input = *reader->input;
    if (!FillInput(input)) {
        reader->error = input.error != 0 ? std::strerror(input.error) : "file ends inside the image data";
        std::longjmp(reader->jump, 1);
    }
    info->src->next_input_byte = input.data + input.at;
    info->src->bytes_in_buffer = input.end - input.at;
    input.at = input.end;  // all of the window is libjpeg's now
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    auto left = static_cast<size_t>(count);
    while (left > source->bytes_in_buffer) {
        left -= source->bytes_in_buffer;
        source->bytes_in_buffer = 0;
        FillBuffer(info);
    }
    source->next_input_byte += left;
    source->bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr) {}

// The header and the size check; nothing with a destructor lives in this frame after setjmp.
bool ReadHeader(JpegReader* reader, std::string* refusal) {
    if (setjmp(reader->jump)) return false;
    jpeg_decompress_struct& info = reader->info;
    jpeg_read_header(&info, TRUE);
    *refusal = CheckImageSize(info.image_width, info.image_height);
    if (!refusal->empty()) return true;
    switch (info.jpeg_color_space) {
        case JCS_GRAYSCALE: info.out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK:
            info.out_color_space = JCS_CMYK;
            reader->invertedInk = info.saw_Adobe_marker != 0;
            break;
        default: info.out_color_space = JCS_RGB; break;
    }
    // The output size without starting: a progressive file allocates its whole picture when it
    // starts, which waits until the page has been accepted and its first row is asked for.
    jpeg_calc_output_dimensions(&info);
    return true;
}

// The ICC profile put together from the saved APP2 markers; *data is null when there is none.
bool ReadProfile(JpegReader* reader, JOCTET** data, unsigned int* length) {
    if (setjmp(reader->jump)) return false;
    if (!jpeg_read_icc_profile(&reader->info, data, length)) *data = nullptr;
    return true;
}

// What libjpeg holds for the whole picture when its scans must all be read before the first row
// is complete (a progressive file, or several scans): every component's coefficient blocks, in
// whole sampling units. 0 for a file decoded a row of blocks at a time.
uint64_t WholePictureBytes(const jpeg_decompress_struct& info) {
    if (!jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&info))) return 0;
    uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const uint64_t h = static_cast<uint64_t>(component.h_samp_factor), v = static_cast<uint64_t>(component.v_samp_factor);
        const uint64_t across = (component.width_in_blocks + h - 1) / h * h;
        const uint64_t down = (component.height_in_blocks + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

bool DecodeRow(JpegReader* reader) {
    if (setjmp(reader->jump)) return false;
    if (!reader->started) {
        reader->started = true;
        jpeg_start_decompress(&reader->info);
    }
    JSAMPROW row = reader->row.data();
    jpeg_read_scanlines(&reader->info, &row, 1);
    return true;
}

}  // namespace

std::string StartJpegPage(ImageSource& source, bool* more) {
    *more = false;
    if (source.pages > 0) return {};  // a JPEG file holds one picture
    auto* reader = new JpegReader;
    source.jpeg.reset(reader);
    reader->input = &source.input;
    std::memset(&reader->info, 0, sizeof reader->info);
    reader->info.err = jpeg_std_error(&reader->errors);
    reader->errors.error_exit = ExitWithError;
    reader->errors.output_message = IgnoreMessage;
    reader->errors.emit_message = EmitMessage;
    reader->info.client_data = reader;
    if (setjmp(reader->jump)) return "not a readable JPEG image: " + reader->error;
    jpeg_create_decompress(&reader->info);
    reader->created = true;
    reader->source.init_source = InitSource;
    reader->source.fill_input_buffer = FillBuffer;
    reader->source.skip_input_data = SkipInput;
    reader->source.resync_to_restart = jpeg_resync_to_restart;
    reader->source.term_source = TermSource;
    reader->source.next_input_byte = nullptr;
    reader->source.bytes_in_buffer = 0;
    reader->info.src = &reader->source;
    jpeg_save_markers(&reader->info, JPEG_APP0 + 2, 0xFFFF);
    std::string refusal;
    if (!ReadHeader(reader, &refusal)) return "not a readable JPEG image: " + reader->error;
    if (!refusal.empty()) return refusal;
    JOCTET* profile = nullptr;
    unsigned int profileLength = 0;
    if (!ReadProfile(reader, &profile, &profileLength)) return "not a readable JPEG image: " + reader->error;
    if (profile != nullptr) {
        source.iccProfile.assign(profile, profile + profileLength);
        std::free(profile);
    } else if (reader->badProfile) {
        source.profileProblem = "its ICC profile markers do not make a whole profile";
    }
    const jpeg_decompress_struct& info = reader->info;
    if (const uint64_t need = WholePictureBytes(info); !decode::WithinBudget(need, source.maxMemory)) {
        return decode::BudgetRefusal(std::string("decoding this ") + (info.progressive_mode ? "progressive " : "multi-scan ") +
                                         std::to_string(info.image_width) + " x " +
                                         std::to_string(info.image_height) + " image",
                                     need, source.maxMemory);
    }
    // libjpeg itself stops at the budget too, should it need more than worked out here.
    if (source.maxMemory != 0) reader->info.mem->max_memory_to_use = static_cast<long>(source.maxMemory);
    reader->row.resize(static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components));
    source.page.width = static_cast<int32_t>(info.output_width);
    source.page.height = static_cast<int32_t>(info.output_height);
    source.page.kind = info.out_color_space == JCS_GRAYSCALE ? print::PixelKind::Grey
                       : info.out_color_space == JCS_CMYK    ? print::PixelKind::Cmyk
                                                             : print::PixelKind::Rgb;
    // JFIF density in dots per inch (unit 1) or per centimetre (unit 2); unit 0 gives only the
    // pixels' aspect ratio.
    if (info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2) && info.X_density > 0 &&
        info.Y_density > 0) {
        const double perInch = info.density_unit == 2 ? 2.54 : 1;
        source.page.xPpi = info.X_density * perInch;
        source.page.yPpi = info.Y_density * perInch;
    }
    *more = true;
    return {};
}

std::string ReadJpegRow(ImageSource& source, uint16_t* samples) {
    JpegReader* reader = source.jpeg.get();
    if (!DecodeRow(reader)) return "not a readable JPEG image: " + reader->error;
    const size_t count = reader->row.size();
    const uint8_t* in = reader->row.data();
    const bool invert = reader->invertedInk;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t v = invert ? static_cast<uint8_t>(255 - in[i]) : in[i];
        samples[i] = static_cast<uint16_t>(v * 257u);
    }
    return {};
}

}  // namespace bandjet::images
