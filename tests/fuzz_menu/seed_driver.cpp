// Runs the descriptor fuzzer's entry without libFuzzer: over the built-in descriptor, every
// seed file given (files or folders), every prefix of each seed and a fixed set of byte
// mutations, so the default build exercises the same checks.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "state/events.h"

// The C linkage must match the entry's definition, or the linker finds no such function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// A file that can't be opened reads as an empty string and is run as an empty seed.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> seeds;
    std::string builtin;
    // The entry splits its text at newlines, so each built-in line needs its own.
    for (int i = 0; i < menu_builtin_lines; i++) builtin += std::string(menu_builtin[i]) + "\n";
    seeds.push_back(builtin);
    for (int i = 1; i < argc; i++) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) seeds.push_back(read_all(e.path()));
        } else {
            seeds.push_back(read_all(p));
        }
    }
    // A fixed start value repeats the same mutations on each run. One generator serves all the
    // seeds in turn, so adding a seed changes the edits made to those after it.
    std::mt19937 rng(910);
    const char specials[] = {'"', '^', '%', '\n', ' ', '\t', 'L', 'E', 'S', '0', '9', '-', 0};
    long runs = 0;
    for (const std::string& seed : seeds) {
        run(seed);
        // Cuts at every seventh byte: a seed of 20 bytes gives prefixes of 0, 7 and 14.
        for (size_t n = 0; n < seed.size(); n += 7) run(seed.substr(0, n));
        // An empty seed is not mutated, since the position is taken modulo the length.
        for (int m = 0; m < 300 && !seed.empty(); m++) {
            std::string s = seed;
            int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits; e++) {
                size_t at = rng() % s.size();
                switch (rng() % 4) {
                case 0: s[at] = specials[rng() % sizeof specials]; break;
                case 1: s.insert(at, std::string(1 + rng() % 120, char(rng() % 256))); break;
                // The position is inside the string, and erase stops at its end if fewer bytes are
                // left.
                case 2: s.erase(at, 1 + rng() % 20); break;
                default: s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 200)); break;
                }
                // An erase can leave nothing; one quote keeps the next edit from dividing by zero.
                if (s.empty()) s = "\"";
            }
            run(s);
            runs++;
        }
        runs += 1 + long(seed.size() / 7);
    }
    // Reached only if every input passed, as a failed check traps inside the entry.
    std::printf("descriptor checks: %zu seeds, %ld inputs\n", seeds.size(), runs);
    return 0;
}
