// The file-name rules of the save: one point at most, an extension of three characters at
// most, eight characters in each part of the path, no empty path parts.
#include <cstring>
#include <iterator>

#include "rundata/rundata.h"

namespace {

constexpr const char* MESSAGES[] = {
    "'.' if present must be one of the last four characters.",
    "Adjacent '\\' delimiter characters are not allowed.",
    "Too many letters between '\\' delimiter characters.",
    "Only one '.' is allowed in a filename.",
    "'.' alone is not a valid filename.",
    "'\\' alone is not a valid filename.",
    "No filename entered.",
};
static_assert(std::size(MESSAGES) == 7);

} // namespace

int check_file_name(const char* name) {
    int n = static_cast<int>(std::strlen(name));
    const char* first_point = std::strchr(name, '.');
    const char* first_slash = std::strchr(name, '\\');
    int d = first_point ? static_cast<int>(first_point - name) : -1;
    int b = first_slash ? static_cast<int>(first_slash - name) : -1;
    if (n == 0) return -7;
    if (b == 0 && n == 1) return -6;
    if (d == 0 && n == 1) return -5;
    if (d > 0 && d < n - 4) return -1;
    if (first_point && std::strrchr(name, '.') != first_point) return -4;
    if (std::strstr(name, "\\\\")) return -2;
    int letters = 0;
    for (const char* p = name; *p && *p != '.'; ++p) {
        if (*p == '\\' || *p == ':')
            letters = 0;
        else if (++letters > 8)
            return -3;
    }
    return 1;
}

const char* file_name_message(int code) {
    if (code > -1 || code < -7) return "";
    return MESSAGES[-code - 1];
}
