// The file-name check's fuzz entry: any bytes up to the first NUL as a typed name. The result
// must be one of the eight codes, agree with the rules written out here a second time over
// whole path parts, leave the name as it was, and select a message of its own.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rundata/rundata.h"

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// The rules in their own terms: the extension after the one point, the parts of the path
// between delimiters before it.
int expected_code(const std::string& s) {
    if (s.empty()) return -7;
    if (s == "\\") return -6;
    if (s == ".") return -5;
    const size_t point = s.find('.');
    if (point != std::string::npos && point > 0 && s.size() - point - 1 > 3) return -1;
    if (point != std::string::npos && s.find('.', point + 1) != std::string::npos) return -4;
    if (s.find("\\\\") != std::string::npos) return -2;
    const std::string path = s.substr(0, point);
    size_t part_start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == ':') {
            if (i - part_start > 8) return -3;
            part_start = i + 1;
        }
    }
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> name(data, data + size);
    name.push_back('\0');
    const std::vector<char> before = name;
    const int code = check_file_name(name.data());

    require(code == 1 || (code >= -7 && code <= -1));
    require(code == expected_code(std::string(name.data())));
    require(name == before);
    const char* message = file_name_message(code);
    if (code == 1) {
        require(message != nullptr && message[0] == '\0');
    } else {
        require(message != nullptr && std::strlen(message) > 10);
        // Each code has its own message.
        for (int other = -7; other <= -1; ++other)
            if (other != code) require(std::strcmp(message, file_name_message(other)) != 0);
    }
    return 0;
}
