// Run rows as the run data file holds them, read back into runs, and the rate of a run.
#include "analysis/analysis.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace {

constexpr std::string_view WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The order matters here: an_parse_date takes a name's index plus one as the month number.
constexpr std::string_view MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static_assert(std::size(MONTHS) == 12);

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result is a view into the caller's characters, so that text must outlive it. Text that is
// all white space gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// std::from_chars takes no leading space or plus sign and reports overflow as an error; the end
// check turns down trailing characters such as "12x". A minus sign passes for signed types, so
// callers check the range themselves.
template <typename T> bool whole_number(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool decimal_number(std::string_view s, double& out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // std::from_chars also reads "inf" and "nan", which the finite test rejects.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

bool leap_year(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int m, int d) {
    // The year is counted from March, so a leap day comes last and January and February belong to
    // the year before.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Day of the March-based year, from 0: 1 March gives 0, 1 April gives 155 / 5 = 31.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days. For 1970-01-01, era is 4 and doe 135080, so 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Splits s at the first occurrence of sep; false when sep is not there.
bool split(std::string_view s, char sep, std::string_view& head, std::string_view& tail) {
    size_t at = s.find(sep);
    if (at == std::string_view::npos) return false;
    // s is a copy of the view, so a caller may pass the same variable as input and as tail.
    head = s.substr(0, at);
    tail = s.substr(at + 1);
    return true;
}

// Only the pointer is stored, so reason must outlive the call; the callers pass string literals.
AnRowKind bad(const char** why, const char* reason) {
    if (why) *why = reason;
    return AN_ROW_BAD;
}

} // namespace

// Writes seconds only on success. "2:05:09 pm" gives 14 * 3600 + 5 * 60 + 9 = 50709.
bool an_parse_time_of_day(std::string_view text, int& seconds) {
    std::string_view h, rest, m, s, ampm;
    text = trim(text);
    if (!split(text, ':', h, rest) || !split(rest, ':', m, rest) || !split(rest, ' ', s, ampm))
        return false;
    int hour = 0, minute = 0, second = 0;
    if (h.size() > 2 || m.size() != 2 || s.size() != 2 || !whole_number(h, hour) ||
        !whole_number(m, minute) || !whole_number(s, second))
        return false;
    // The lower bounds matter: "-5" has two characters and parses as a number.
    if (hour < 0 || hour > 12 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    // The program writes midnight's hour as "0:.. am" and noon's as "12:.. pm".
    if (ampm == "am" || ampm == "AM") {
        if (hour == 12) hour = 0;
    } else if (ampm == "pm" || ampm == "PM") {
        if (hour == 0) return false;
        if (hour != 12) hour += 12;
    } else {
        return false;
    }
    seconds = hour * 3600 + minute * 60 + second;
    return true;
}

bool an_parse_date(std::string_view text, int64_t& days) {
    std::string_view weekday, month, day, year, rest;
    text = trim(text);
    if (!split(text, ' ', weekday, rest) || !split(rest, ' ', month, rest) ||
        !split(rest, ' ', day, year))
        return false;
    bool known_weekday = false;
    for (std::string_view w : WEEKDAYS) known_weekday |= w == weekday;
    int mon = 0;
    for (size_t i = 0; i < std::size(MONTHS); ++i)
        if (MONTHS[i] == month) mon = static_cast<int>(i) + 1;
    int d = 0, y = 0;
    // The test for month 0 must come before MONTH_DAYS is indexed with mon - 1.
    if (!known_weekday || mon == 0 || day.size() > 2 || year.size() != 4 || !whole_number(day, d) ||
        !whole_number(year, y))
        return false;
    static constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = mon == 2 && leap_year(y) ? 29 : MONTH_DAYS[mon - 1];
    // A year such as "0995" has four characters but is turned down here.
    if (y < 1000 || d < 1 || d > last) return false;
    days = days_from_civil(y, mon, d);
    return true;
}

// Sets run only when it returns AN_ROW_RUN; why may be null.
AnRowKind an_parse_row(std::string_view line, AnRun& run, const char** why) {
    if (why) *why = "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (trim(line).empty()) return AN_ROW_BLANK;
    if (trim(line) == AN_RUN_FILE_HEADER) return AN_ROW_HEADER;

    std::string_view field[7];
    int fields = 0;
    // Split from the untrimmed line, so trailing tabs still count as empty fields.
    std::string_view rest = line;
    for (;;) {
        std::string_view head, tail;
        bool more = split(rest, '\t', head, tail);
        // Checked before the store, so the index stays within the seven slots; exactly seven
        // fields are refused after the loop.
        if (fields == 7) return bad(why, "more than six tab-separated fields");
        field[fields++] = more ? head : rest;
        if (!more) break;
        rest = tail;
    }
    if (fields != 4 && fields != 6) return bad(why, "not six tab-separated fields");

    AnRun r;
    if (!whole_number(trim(field[0]), r.run)) return bad(why, "the run number is not a number");
    if (!whole_number(trim(field[1]), r.volts) || r.volts < 0)
        return bad(why, "the voltage is not a number of volts");
    // The counter's count and elapsed time (in hundredths of a second) are 32-bit values.
    if (!whole_number(trim(field[2]), r.count) || r.count < 0 || r.count > AN_COUNT_MAX)
        return bad(why, "the count is not a number of counts");
    if (!decimal_number(trim(field[3]), r.elapsed) || r.elapsed < 0 || r.elapsed > AN_ELAPSED_MAX)
        return bad(why, "the elapsed time is not a number of seconds");
    std::string_view tod = fields == 6 ? trim(field[4]) : std::string_view();
    std::string_view date = fields == 6 ? trim(field[5]) : std::string_view();
    // Time and date go together: if just one is empty, its parser fails and the row is bad. With
    // both empty or absent the start stays unknown.
    if (!tod.empty() || !date.empty()) {
        int seconds = 0;
        int64_t days = 0;
        if (!an_parse_time_of_day(tod, seconds))
            return bad(why, "the time of day is not like \"2:05:09 pm\"");
        if (!an_parse_date(date, days)) return bad(why, "the date is not like \"Thu Jan 05 1995\"");
        // The row is written when counting ends.
        r.start = static_cast<double>(days) * 86400.0 + seconds - r.elapsed;
        // Seconds from 1970-01-01 with no time zone shift: "2:05:09 pm" on "Thu Jan 05 1995" after
        // 60 s gives 9135 * 86400 + 50709 - 60 = 789314649.
        r.start_known = true;
    }
    run = r;
    return AN_ROW_RUN;
}
