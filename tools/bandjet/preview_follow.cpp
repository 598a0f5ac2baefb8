// The preview's thread: the stream taken as the job hands it over, each page decoded as its
// bytes come and drawn on its sheet.
#include "bandjet/preview_follow.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <new>
#include <system_error>

#include "bandjet/preview_sheets.h"
#include "bandjet/sheet_layout.h"
#include "decode/memory_budget.h"
#include "render/page_rows.h"

namespace bandjet::print {
namespace {

// The job's side, on the job's threads.

void OnBytes(void* context, const uint8_t* data, size_t size) {
    PreviewFollow& follow = *static_cast<PreviewFollow*>(context);
    std::unique_lock<std::mutex> held(follow.lock);
    // A normal job's next page waits until the follower is done with the one before, so only
    // one page's bytes are ever held.
    if (!follow.request.pageMode) {
        follow.changed.wait(held, [&follow] { return follow.gaveUp || follow.pagesStarted - 1 <= follow.drawing; });
    }
    if (follow.gaveUp) return;
    try {
        follow.incoming.insert(follow.incoming.end(), data, data + size);
        follow.received += size;
    } catch (const std::bad_alloc&) {
        // The job goes on; its preview is drawn after it.
        follow.gaveUp = true;
        std::vector<uint8_t>().swap(follow.incoming);
    }
    follow.changed.notify_all();
}

void OnPageStart(void* context, int32_t width, int32_t height, int32_t jobWidth) {
    PreviewFollow& follow = *static_cast<PreviewFollow*>(context);
    std::lock_guard<std::mutex> held(follow.lock);
    if (follow.gaveUp) return;
    follow.marks.push_back({true, follow.received, width, height, jobWidth});
    ++follow.pagesStarted;
    follow.changed.notify_all();
}

void OnPageEnd(void* context) {
    PreviewFollow& follow = *static_cast<PreviewFollow*>(context);
    std::lock_guard<std::mutex> held(follow.lock);
    if (follow.gaveUp) return;
    follow.marks.push_back({false, follow.received, 0, 0, 0});
    follow.changed.notify_all();
}

// The follower's side, on its thread.

enum class Next { kBytes, kMark, kEnd, kStop };

// Waits for what the job wrote next: bytes up to the next mark (appended to into, or let go
// when it is null), that mark, or the job's end; kStop when the job failed or its bytes could
// not be kept.
Next TakeNext(PreviewFollow& follow, std::vector<uint8_t>* into, StreamMark* mark) {
    std::vector<uint8_t> piece;
    {
        std::unique_lock<std::mutex> held(follow.lock);
        for (;;) {
            if (follow.abandoned || follow.gaveUp) return Next::kStop;
            const uint64_t limit = follow.marks.empty() ? follow.received : follow.marks.front().offset;
            if (limit > follow.taken) {
                const auto count = static_cast<ptrdiff_t>(limit - follow.taken);
                follow.taken = limit;
                if (count == static_cast<ptrdiff_t>(follow.incoming.size())) {
                    piece.swap(follow.incoming);  // all of it, copied below without the lock
                    break;
                }
                // A mark lies inside what came: the bytes before it go straight to their place.
                if (into != nullptr) into->insert(into->end(), follow.incoming.begin(), follow.incoming.begin() + count);
                follow.incoming.erase(follow.incoming.begin(), follow.incoming.begin() + count);
                return Next::kBytes;
            }
            if (!follow.marks.empty()) {
                *mark = follow.marks.front();
                follow.marks.pop_front();
                return Next::kMark;
            }
            if (follow.ended) return Next::kEnd;
            follow.changed.wait(held);
        }
    }
    if (into == nullptr) return Next::kBytes;
    if (into->empty()) {
        into->swap(piece);  // a page's first bytes need no copy
    } else {
        into->insert(into->end(), piece.begin(), piece.end());
    }
    return Next::kBytes;
}

struct Follower {
    explicit Follower(PreviewFollow& given)
        : follow(given),
          decoding(MakePreviewDecoding(given.request.mode, given.request.pageMode, given.request.maxMemory)) {}

    PreviewFollow& follow;
    PreviewDecoding decoding;
    Picture picture;
    std::vector<PrintedPage> pages;  // as far as they have started
    std::vector<uint8_t> bytes;      // the page's stream bytes so far (a strip's, from its start)
    size_t shown = 0;                // of a strip's bytes, those known to be part of it
    bool pageOpen = false;
    bool pageEnded = false;
    bool failed = false;
    int32_t renderWidth = 0;
    Strip* strip = nullptr;
};

// The decoder's options for a page or a strip of this width, its bytes coming through more.
decode::DecodeOptions FollowingOptions(Follower& follower, int32_t width, decode::MoreBytes more) {
    decode::DecodeOptions options = follower.decoding.options;
    options.width = width;
    options.moreBytes = more;
    options.moreContext = &follower;
    return options;
}

bool WithinMemory(const Follower& follower) {
    const PreviewDecoding& decoding = follower.decoding;
    const uint64_t need = follower.bytes.size() +
                          render::PageRowsNeed(follower.renderWidth, decoding.options.bitsPerPixel, decoding.planeCount) +
                          static_cast<uint64_t>(follower.picture.width) * 3;
    return decode::WithinBudget(need, follower.follow.request.maxMemory);
}

// The picture is as wide as the first page's sheet, or the widest page known before the job.
bool BeginPicture(Follower& follower, const StreamMark& first) {
    const PreviewRequest& request = follower.follow.request;
    const int32_t width = std::max(first.width, follower.follow.widthHint);
    Picture& picture = follower.picture;
    picture.width = std::max(LayOutSheet(request.paper, request.dpi, width, first.height).width, 1);
    picture.row.assign(static_cast<size_t>(picture.width) * 3, 0xFF);
    return render::StartOpenStripedPng(picture.png, follower.follow.png, picture.width, 3);
}

// A page started; one whose sheet is wider than the picture cannot be drawn into it.
bool AddPage(Follower& follower, const StreamMark& mark) {
    const PreviewRequest& request = follower.follow.request;
    if (follower.pages.empty() && !BeginPicture(follower, mark)) return false;
    follower.pages.push_back({mark.width, mark.height, mark.offset, 0, "", 0, ""});
    follower.picture.sheets.push_back(LayOutSheet(request.paper, request.dpi, mark.width, mark.height));
    return follower.picture.sheets.back().width <= follower.picture.width;
}

// The decoder's MoreBytes for a page: its bytes until its end.
bool MoreOfPage(void* context, const uint8_t** data, size_t* size) {
    Follower& follower = *static_cast<Follower*>(context);
    StreamMark mark;
    const Next next = TakeNext(follower.follow, &follower.bytes, &mark);
    *data = follower.bytes.data();
    *size = follower.bytes.size();
    if (next == Next::kBytes) {
        if (WithinMemory(follower)) return true;
        follower.failed = true;
    } else if (next == Next::kMark && !mark.start) {
        follower.pageEnded = true;
        follower.pages.back().streamEnd = mark.offset;
    } else {
        follower.failed = true;  // the job ended inside the page
    }
    return false;
}

bool FollowPages(Follower& follower) {
    Picture& picture = follower.picture;
    for (;;) {
        StreamMark mark;
        const Next next = TakeNext(follower.follow, nullptr, &mark);  // between pages: let go
        if (next == Next::kEnd) return !follower.pages.empty();
        if (next == Next::kStop) return false;
        if (next != Next::kMark) continue;
        if (!mark.start || !AddPage(follower, mark) || !StartSheet(picture, follower.pages.size() - 1)) return false;
        follower.renderWidth = mark.width;
        follower.pageEnded = false;
        const decode::DecodeOptions options = FollowingOptions(follower, mark.width, MoreOfPage);
        const render::RowRenderer renderer = MakePreviewRenderer(follower.decoding, mark.width);
        decode::DecodeResult decoded;
        const bool drawn =
            render::RenderPageRows(nullptr, 0, options, mark.height, renderer, {&picture, PageRow}, &decoded);
        if (!drawn || decoded.error || follower.failed || !follower.pageEnded || !FinishSheet(picture)) return false;
        std::vector<uint8_t>().swap(follower.bytes);
        std::lock_guard<std::mutex> held(follower.follow.lock);
        ++follower.follow.drawing;
        follower.follow.changed.notify_all();
    }
}

// The decoder's MoreBytes for a page-mode strip: the stream from its start to its last page's
// end. Bytes after a page's end are part of it only once another page starts.
bool MoreOfStrip(void* context, const uint8_t** data, size_t* size) {
    Follower& follower = *static_cast<Follower*>(context);
    for (;;) {
        StreamMark mark;
        const Next next = TakeNext(follower.follow, &follower.bytes, &mark);
        *data = follower.bytes.data();
        *size = follower.shown;
        if (next == Next::kEnd && !follower.pageOpen) {
            follower.strip->end = StripRows(follower.pages);
            return false;
        }
        if (next == Next::kEnd || next == Next::kStop) {
            follower.failed = true;  // the job ended inside a page, or failed
            return false;
        }
        if (!WithinMemory(follower)) {
            follower.failed = true;
            return false;
        }
        if (next == Next::kMark && mark.start) {
            if (!AddPage(follower, mark)) {
                follower.failed = true;
                return false;
            }
            follower.pageOpen = true;
        } else if (next == Next::kMark) {
            follower.pageOpen = false;
            follower.pages.back().streamEnd = mark.offset;
        }
        if (follower.pageOpen && follower.bytes.size() > follower.shown) {
            follower.shown = follower.bytes.size();
            *size = follower.shown;
            return true;
        }
    }
}

bool FollowStrip(Follower& follower) {
    Picture& picture = follower.picture;
    StreamMark mark;
    for (;;) {
        const Next next = TakeNext(follower.follow, &follower.bytes, &mark);
        if (next == Next::kEnd || next == Next::kStop) return false;
        if (next == Next::kMark && mark.start) break;
    }
    // The strip's lines are as wide as the job's.
    follower.renderWidth = std::max(mark.jobWidth, mark.width);
    if (!AddPage(follower, mark) || !WithinMemory(follower)) return false;
    follower.pageOpen = true;
    follower.shown = follower.bytes.size();
    Strip strip{&picture};
    follower.strip = &strip;
    const decode::DecodeOptions options = FollowingOptions(follower, follower.renderWidth, MoreOfStrip);
    const render::RowRenderer renderer = MakePreviewRenderer(follower.decoding, follower.renderWidth);
    decode::DecodeResult decoded;
    render::RenderPageRows(follower.bytes.data(), follower.shown, options, INT64_MAX, renderer, {&strip, StripRow},
                           &decoded);
    return !decoded.error && !follower.failed && strip.done && !picture.failed && FinishStrip(picture, strip);
}

// Draws the whole picture; false when it cannot be drawn as WritePreview draws it.
bool Draw(Follower& follower) {
    Picture& picture = follower.picture;
    picture.pages = &follower.pages;
    bool ok = follower.follow.request.pageMode ? FollowStrip(follower) : FollowPages(follower);
    if (ok) {
        std::fill(picture.row.begin(), picture.row.end(), 0xFF);
        const int64_t height = PictureHeight(picture.sheets);
        while (ok && picture.written < height) ok = PutRow(picture);
        ok = ok && render::FinishStripedPng(picture.png);
    }
    if (!ok) render::AbandonStripedPng(picture.png);
    return ok;
}

void Follow(PreviewFollow* follow) {
    bool ok = false;
    std::vector<PrintedPage> pages;
    int32_t pictureWidth = 0, renderWidth = 0;
    try {
        Follower follower(*follow);
        ok = Draw(follower);
        pages = std::move(follower.pages);
        pictureWidth = follower.picture.width;
        renderWidth = follower.renderWidth;
    } catch (const std::bad_alloc&) {
        ok = false;  // the preview after the job meets the shortage on the command's own thread
    }
    std::lock_guard<std::mutex> held(follow->lock);
    follow->finished = ok;
    follow->gaveUp = !ok;
    follow->request.pages = std::move(pages);
    follow->pictureWidth = pictureWidth;
    follow->renderWidth = renderWidth;
    std::vector<uint8_t>().swap(follow->incoming);
    follow->changed.notify_all();
}

bool SamePages(const std::vector<PrintedPage>& drawn, const std::vector<PrintedPage>& printed) {
    if (drawn.size() != printed.size()) return false;
    for (size_t p = 0; p < drawn.size(); ++p) {
        if (drawn[p].width != printed[p].width || drawn[p].height != printed[p].height ||
            drawn[p].streamStart != printed[p].streamStart || drawn[p].streamEnd != printed[p].streamEnd) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool StartPreviewFollow(PreviewFollow& follow, const PreviewRequest& request, int32_t widthHint, std::FILE* png) {
    follow.request = request;
    follow.request.pages.clear();
    follow.request.progress = nullptr;
    follow.widthHint = widthHint;
    follow.png = png;
    follow.watch = {&follow, OnBytes, OnPageStart, OnPageEnd};
    // Signals are the command's to catch on its own thread, as for the job's workers: the
    // follower, and the PNG's threads it starts, inherit a mask that blocks them all.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        follow.thread = std::thread(Follow, &follow);
#ifdef __linux__
        pthread_setname_np(follow.thread.native_handle(), "bandjet preview");  // as ps and top show it
#endif
    } catch (const std::system_error&) {
        // No thread: the preview is drawn after the job.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return follow.thread.joinable();
}

bool EndPreviewFollow(PreviewFollow& follow, bool whole, const std::vector<PrintedPage>& pages) {
    {
        std::lock_guard<std::mutex> held(follow.lock);
        follow.ended = true;
        follow.abandoned = !whole;
        follow.changed.notify_all();
    }
    if (follow.thread.joinable()) follow.thread.join();
    if (!whole || !follow.finished || !SamePages(follow.request.pages, pages)) return false;
    // The picture WritePreview would draw: as wide, within a PNG's height and the budget, and a
    // strip's lines as wide as its widest page.
    const PreviewPlan plan = PlanPreview(follow.request, pages);
    return plan.width == follow.pictureWidth && plan.height <= INT32_MAX &&
           decode::WithinBudget(plan.need, follow.request.maxMemory) &&
           (!follow.request.pageMode || plan.widest == follow.renderWidth);
}

PreviewFollow::~PreviewFollow() {
    if (thread.joinable()) EndPreviewFollow(*this, false, {});
}

}  // namespace bandjet::print
