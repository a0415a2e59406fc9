// Runs the fuzz entry over a corpus without libFuzzer: every file given (or every file in a
// directory given), every prefix of it, and a fixed series of byte mutations of it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const std::vector<uint8_t>& bytes) {
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

// Bytes the help format gives a meaning to, for the mutations.
constexpr uint8_t SPECIAL[] = {'^', '\\', '\n', '\r', ' ', '$', 't', '0', '9', 3, 0, 0xFF};

size_t exercise(const std::vector<uint8_t>& seed) {
    size_t runs = 0;
    // Seeds under 2048 bytes are cut at every length; longer ones at every 1021st, to bound the
    // runs: 5000 bytes give prefixes of 0, 1021, 2042, 3063 and 4084.
    const size_t step = seed.size() < 2048 ? 1 : 1021;
    for (size_t n = 0; n <= seed.size(); n += step, ++runs)
        run(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<long>(n)));
    // A xorshift generator: the start must not be zero, or every later value would be zero too. It
    // restarts for each seed, so a file's mutations don't depend on the files before it.
    uint32_t state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // An empty seed gets no mutations, as the position below is taken modulo the size.
    for (int m = 0; m < (seed.size() < 2048 ? 150 : 30) && !seed.empty(); ++m, ++runs) {
        std::vector<uint8_t> bytes = seed;
        for (int k = 0; k < 1 + m % 4; ++k) {
            const size_t at = next() % bytes.size();
            const uint32_t r = next();
            // The remainder picks the kind of edit and the quotient the byte, so all twelve
            // entries can come up: r = 30 gives kind 0 and entry 10, the zero byte.
            if (r % 3 == 0)
                bytes[at] = SPECIAL[r / 3 % sizeof SPECIAL];
            else if (r % 3 == 1)
                bytes.insert(bytes.begin() + static_cast<long>(at), '^');
            else
                bytes.insert(bytes.begin() + static_cast<long>(at), 120, 'x');
        }
        run(bytes);
    }
    return runs;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.emplace_back(argv[i]);
        }
    }
    // No input at all counts as a failure, so an empty corpus folder can't pass for a good run.
    if (files.empty()) {
        std::fprintf(stderr, "fuzz_help_driver: no corpus files\n");
        return 1;
    }
    size_t runs = 0;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzz_help_driver: cannot read %s\n", path.c_str());
            return 1;
        }
        runs += exercise(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    std::printf("%zu files, %zu inputs\n", files.size(), runs);
    return 0;
}
