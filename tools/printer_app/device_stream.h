// The printer's device as a stdio stream, so the print job writes its chunks straight to it.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdio>

namespace bandjet::printer_app {

struct DeviceStream {
    pappl_device_t* device = nullptr;
    size_t delivered = 0;  // bytes the device has taken, by its own count, when all is well
    std::FILE* file = nullptr;
};

// Opens an unbuffered write-only stream over the device. Every write is flushed to the device
// and checked against the bytes the device reports written, so a failed write shows at once
// (PAPPL's own buffer would otherwise lose the error). Returns false when no stream could be made.
bool OpenDeviceStream(DeviceStream& stream, pappl_device_t* device);

// Closes the stream; the device stays open.
void CloseDeviceStream(DeviceStream& stream);

}  // namespace bandjet::printer_app
