// The bandjet command run as a user runs it, in a folder of its own with a few small inputs.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace bandjet::testing {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir_ / "grey.pgm", std::ios::binary) << "P2 4 2 255 0 64 128 255 255 255 0 0\n";
        std::ofstream(dir_ / "notes.txt") << "not a picture\n";
        // One line too wide for the default mode's 4-bit lines, and a page twice as tall as wide.
        std::ofstream(dir_ / "wide.pbm", std::ios::binary) << "P4 8000 1 " << std::string(1000, '\xFF');
        std::ofstream(dir_ / "tall.pbm", std::ios::binary) << "P4 10 20 " << std::string(40, '\x55');
    }

    // Runs bandjet in the test's folder with the given arguments (shell words); standard output
    // goes to stdoutFile when one is named (a terminal, say), else into the outcome.
    Outcome Bandjet(const std::string& args, const std::string& stdinFile = "/dev/null",
                    const std::string& stdoutFile = "stdout.txt") {
        const std::string command = "cd '" + dir_.string() + "' && '" BANDJET_CLI "' " + args + " <" + stdinFile +
                                    " >" + stdoutFile + " 2>stderr.txt";
        const int raw = std::system(command.c_str());
        Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir_ / "stdout.txt"), ReadFile(dir_ / "stderr.txt")};
        fs::remove(dir_ / "stdout.txt");
        fs::remove(dir_ / "stderr.txt");
        return run;
    }

    // Names in the folder besides the inputs made by SetUp, in order.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name != "grey.pgm" && name != "notes.txt" && name != "wide.pbm" && name != "tall.pbm") {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder scratch_{"bandjet-cli"};
    const fs::path dir_ = scratch_.Folder();
};

}  // namespace bandjet::testing
