// The IPP limits, and libcups's ippRead taken over by the application: PAPPL reads every request
// with ippRead, and this one hands libcups's parser only what keeps within the limits, has a
// PWG raster document spooled, and refuses an output profile the printers do not offer. Defined
// in the executable, it is the ippRead libpappl's calls reach.
#include "printer_app/request_limits.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <cups/ipp.h>

#include "printer_app/profile_folder.h"
#include "printer_app/spooled_raster.h"

namespace bandjet::printer_app {
namespace {

constexpr uint8_t kEndOfAttributes = 0x03;
constexpr uint8_t kLastDelimiter = 0x0f;
constexpr uint8_t kExtensionTag = 0x7f;
constexpr uint8_t kBeginCollection = 0x34;
constexpr uint8_t kEndCollection = 0x37;

void EndValue(IppBound& bound) {
    if (bound.tag == kBeginCollection && ++bound.depth > kMaxCollectionDepth) {
        bound.error = "collections nested too deeply";
    } else if (bound.tag == kEndCollection && bound.depth > 0) {
        --bound.depth;
    }
    bound.step = IppBound::Step::kTag;
    bound.left = 1;
}

// The next field after a two-byte length: its bytes, or the step after it when it is empty.
void StartField(IppBound& bound, IppBound::Step field) {
    bound.left = bound.length;
    bound.step = field;
    if (bound.left == 0) {
        if (field == IppBound::Step::kName) {
            bound.step = IppBound::Step::kValueLength;
            bound.left = 2;
            bound.length = 0;
        } else {
            EndValue(bound);
        }
    }
}

void TakeByte(IppBound& bound, uint8_t byte) {
    using Step = IppBound::Step;
    switch (bound.step) {
        case Step::kHeader:
            if (--bound.left == 0) {
                bound.step = Step::kTag;
                bound.left = 1;
            }
            return;
        case Step::kTag:
            if (byte == kEndOfAttributes) {
                bound.step = Step::kDone;
            } else if (byte > kLastDelimiter) {
                bound.tag = byte;
                bound.step = byte == kExtensionTag ? Step::kExtension : Step::kNameLength;
                bound.left = byte == kExtensionTag ? 4 : 2;
                bound.length = 0;
            }
            return;
        case Step::kExtension:
            if (--bound.left == 0) {
                bound.step = Step::kNameLength;
                bound.left = 2;
                bound.length = 0;
            }
            return;
        case Step::kNameLength:
        case Step::kValueLength:
            bound.length = (bound.length << 8) | byte;
            if (--bound.left == 0) StartField(bound, bound.step == Step::kNameLength ? Step::kName : Step::kValue);
            return;
        case Step::kName:
            if (--bound.left == 0) {
                bound.step = Step::kValueLength;
                bound.left = 2;
                bound.length = 0;
            }
            return;
        case Step::kValue:
            if (--bound.left == 0) EndValue(bound);
            return;
        case Step::kDone:
            return;
    }
}

struct BoundedRead {
    http_t* http;
    IppBound bound;
};

// libcups asks for exact byte counts and takes fewer as the end of the message.
ssize_t ReadBounded(void* context, ipp_uchar_t* buffer, size_t bytes) {
    auto* read = static_cast<BoundedRead*>(context);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t got = httpRead2(read->http, reinterpret_cast<char*>(buffer) + done, bytes - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    if (!FollowIpp(read->bound, buffer, done)) return -1;
    return static_cast<ssize_t>(done);
}

}  // namespace

bool FollowIpp(IppBound& bound, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size && bound.error == nullptr && bound.step != IppBound::Step::kDone; ++i) {
        if (++bound.bytes > kMaxAttributeBytes) {
            bound.error = "attributes too large";
            break;
        }
        TakeByte(bound, data[i]);
    }
    return bound.error == nullptr;
}

}  // namespace bandjet::printer_app

extern "C" ipp_state_t ippRead(http_t* http, ipp_t* ipp) {
    if (http == nullptr) return IPP_STATE_ERROR;
    // The client subcommands are the same program: a response they read (any message but a
    // request the server is receiving) goes to libcups's own reader untouched.
    if (httpGetState(http) != HTTP_STATE_POST_RECV) {
        using ReadFunction = ipp_state_t (*)(http_t*, ipp_t*);
        static const auto next = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "ippRead"));
        return next != nullptr ? next(http, ipp) : IPP_STATE_ERROR;
    }
    bandjet::printer_app::BoundedRead read{http, {}};
    const ipp_state_t state = ippReadIO(&read, bandjet::printer_app::ReadBounded, 1, nullptr, ipp);
    if (state == IPP_STATE_DATA) {
        bandjet::printer_app::SpoolRasterDocument(http, ipp);
        bandjet::printer_app::RefuseUnofferedProfile(ipp);
    }
    return state;
}
