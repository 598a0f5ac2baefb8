// Jobs already in the printer's language: checked whole by the decoder, then sent unchanged, in
// bounded pieces whatever the size of the job.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

namespace bandjet::printer_app {

// The stream is checked a window at a time: a window ends with the last whole page it holds and
// the next starts there, so no more than a window is held. A window grows (by doubling) only for
// a page larger than it, up to the largest page accepted.
inline constexpr size_t kRawWindowBytes = size_t{8} << 20;
inline constexpr size_t kMaxRawPageBytes = size_t{256} << 20;
// Bytes sent to the device at a time.
inline constexpr size_t kRawSendBytes = size_t{1} << 20;

// PAPPL's raw-file callback: prints the job's document when the whole stream is sound; a cancel
// stops it at the next page boundary.
bool PrintRawStream(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace bandjet::printer_app
