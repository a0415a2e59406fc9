// Runs a fuzz entry without libFuzzer: every seed of the corpus (files or folders), every
// prefix of each seed and a fixed set of mutations made with the dictionary's tokens, so a
// build without clang exercises the same checks. A finding aborts, as under libFuzzer.
//
//     NAME_seeds [--dict FILE] [--mutations N] SEED_OR_FOLDER...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr size_t MAX_LEN = PELKORA_FUZZ_MAX_LEN;

long inputs_run = 0;

void run(const std::string& input) {
    const size_t n = input.size() < MAX_LEN ? input.size() : MAX_LEN;
    // A copy of exactly the input's size, so a read past its end is seen by the sanitizer.
    std::vector<uint8_t> bytes(input.begin(), input.begin() + static_cast<long>(n));
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++inputs_run;
}

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The libFuzzer dictionary format: one "token" a line (an optional name= before it), with
// \\, \" and \xNN escapes; '#' starts a comment line.
std::vector<std::string> read_dict(const std::filesystem::path& p) {
    std::vector<std::string> tokens;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        size_t open = line.find('"');
        size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        std::string token;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                token += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < close && hex_digit(line[i + 2]) >= 0 &&
                       hex_digit(line[i + 3]) >= 0) {
                token += static_cast<char>(hex_digit(line[i + 2]) * 16 + hex_digit(line[i + 3]));
                i += 3;
            } else {
                token += line[++i];
            }
        }
        if (!token.empty()) tokens.push_back(token);
    }
    return tokens;
}

std::string mutate(std::string s, const std::vector<std::string>& dict, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
        case 0:
            if (!s.empty() && at < s.size()) s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
            break;
        case 1:
            if (!s.empty() && at < s.size()) s[at] = static_cast<char>(rng() % 256);
            break;
        case 2:
            if (!dict.empty()) s.insert(at, dict[rng() % dict.size()]);
            break;
        case 3: s.erase(at, 1 + rng() % 8); break;
        case 4:
            if (!s.empty()) s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 32));
            break;
        default: s.insert(at, std::string(1 + rng() % 16, static_cast<char>(rng() % 256))); break;
        }
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> seeds;
    std::vector<std::string> dict;
    int mutations = 300; // a seed's mutated copies; a quarter as many of its prefixes
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dict" && i + 1 < argc) {
            dict = read_dict(argv[++i]);
            continue;
        }
        if (arg == "--mutations" && i + 1 < argc) {
            mutations = std::atoi(argv[++i]);
            continue;
        }
        const std::filesystem::path p(arg);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) seeds.push_back(read_all(e.path()));
        } else if (std::filesystem::is_regular_file(p)) {
            seeds.push_back(read_all(p));
        } else {
            std::fprintf(stderr, "%s: no seed file or folder %s\n", argv[0], arg.c_str());
            return 2;
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "%s: no seeds given\n", argv[0]);
        return 2;
    }
    std::mt19937 rng(910);
    run("");
    for (const std::string& seed : seeds) {
        run(seed);
        const size_t step = seed.size() / static_cast<size_t>(mutations / 4 + 1) + 1;
        for (size_t n = 0; n < seed.size(); n += step) run(seed.substr(0, n));
        for (int m = 0; m < mutations; ++m) run(mutate(seed, dict, rng));
    }
    for (const std::string& token : dict) run(token);
    std::fprintf(stderr, "%s: %zu seeds, %zu dictionary tokens, %ld inputs\n", argv[0],
                 seeds.size(), dict.size(), inputs_run);
    return 0;
}
