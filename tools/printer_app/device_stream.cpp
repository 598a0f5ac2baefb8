// A stdio stream over PAPPL's device layer (file, socket and USB devices alike).
#include "printer_app/device_stream.h"

#include <cerrno>
#include <sys/types.h>

namespace bandjet::printer_app {
namespace {

// The count is cumulative for the device, not for one stream, so callers compare it with a running
// total.
size_t BytesWritten(pappl_device_t* device) {
    pappl_devmetrics_t metrics = {};
    papplDeviceGetMetrics(device, &metrics);
    return metrics.write_bytes;
}

ssize_t WriteToDevice(void* cookie, const char* data, size_t size) {
    auto* stream = static_cast<DeviceStream*>(cookie);
    const ssize_t taken = papplDeviceWrite(stream->device, data, size);
    papplDeviceFlush(stream->device);
    stream->delivered += size;
    // With 500 bytes counted at opening, a 100-byte write needs a count of 600; 560 fails even if
    // the write call returned 100.
    if (taken < 0 || static_cast<size_t>(taken) != size ||
        BytesWritten(stream->device) < stream->delivered) {
        errno = EIO;
        return 0;  // a cookie stream's write error
    }
    return taken;
}

}  // namespace

bool OpenDeviceStream(DeviceStream& stream, pappl_device_t* device) {
    stream.device = device;
    // Flushed before the baseline is read; bytes still buffered would be counted later and could
    // hide a shortfall in this stream's writes.
    papplDeviceFlush(device);
    stream.delivered = BytesWritten(device);
    cookie_io_functions_t functions = {};
    functions.write = WriteToDevice;
    // The cookie is the caller's object itself, so it must neither move nor die before the stream
    // is closed.
    stream.file = fopencookie(&stream, "w", functions);
    if (stream.file == nullptr) return false;
    std::setvbuf(stream.file, nullptr, _IONBF, 0);
    return true;
}

// Clearing the pointer makes a second call harmless.
void CloseDeviceStream(DeviceStream& stream) {
    if (stream.file != nullptr) std::fclose(stream.file);
    stream.file = nullptr;
}

}  // namespace bandjet::printer_app
