// Runs a fuzz target over files and directories of inputs, without libFuzzer, so the seed
// corpus and any crash input can be replayed in an ordinary build.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Replay(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot open\n", path.string().c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
                if (!entry.is_regular_file()) continue;
                if (!Replay(entry.path())) return 2;
                ++inputs;
            }
        } else {
            if (!Replay(path)) return 2;
            ++inputs;
        }
    }
    // Also the inputs every target must take: nothing at all and a lone byte.
    const uint8_t one = 0x1B;
    LLVMFuzzerTestOneInput(&one, 0);
    LLVMFuzzerTestOneInput(&one, 1);
    std::printf("%zu inputs replayed\n", inputs);
    return inputs ? 0 : 1;
}
