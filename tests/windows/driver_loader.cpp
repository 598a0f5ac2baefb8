// Loads the output module as a printer driver does, runs every driver job through the calls it
// found by name and writes each job's stream to OUTDIR/<job>.stream. The Windows and the Linux
// build of this program run the same jobs, so their streams must match byte for byte.
// Each job runs on a thread of its own, all at once: separate contexts share nothing, and on
// Windows every thread start and end passes through the library's entry point.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver_jobs.h"
#include "output_calls.h"

namespace {

bool WriteStream(const std::string& path, const std::vector<uint8_t>& stream) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(stream.data(), 1, stream.size(), file) == stream.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: driver_loader LIBRARY OUTDIR\n");
        return 2;
    }
    OutputCalls calls{};
    std::string error;
    if (!LoadOutputCalls(argv[1], &calls, &error)) {
        std::fprintf(stderr, "driver_loader: %s\n", error.c_str());
        return 1;
    }
    error = CheckFixedAnswers(calls);
    if (!error.empty()) {
        std::fprintf(stderr, "driver_loader: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::vector<uint8_t>> streams(kDriverJobCount);
    std::vector<std::string> errors(kDriverJobCount);
    std::vector<std::thread> workers;
    for (int i = 0; i < kDriverJobCount; ++i) {
        workers.emplace_back([&, i] { errors[i] = RunDriverJob(calls, kDriverJobs[i], &streams[i]); });
    }
    for (std::thread& worker : workers) worker.join();
    int failures = 0;
    for (int i = 0; i < kDriverJobCount; ++i) {
        const DriverJob& job = kDriverJobs[i];
        const std::vector<uint8_t>& stream = streams[i];
        error = errors[i];
        std::string path = std::string(argv[2]) + "/" + job.name + ".stream";
        if (error.empty() && !WriteStream(path, stream)) error = "cannot write " + path;
        if (!error.empty()) {
            std::fprintf(stderr, "driver_loader: %s\n", error.c_str());
            ++failures;
            continue;
        }
        std::printf("%-18s %8zu bytes\n", job.name, stream.size());
    }
    return failures == 0 ? 0 : 1;
}
