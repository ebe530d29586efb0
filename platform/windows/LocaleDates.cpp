// Dates and times in the user's locale on Windows: GetDateFormatEx and GetTimeFormatEx on the
// selected locale, with its short or long date, its time with or without seconds, or a picture
// of the caller's ("dddd, d MMMM yyyy", "HH:mm:ss"); and the system's UTC and local time.
//
// The date is checked before the system sees it (the year range of a SYSTEMTIME, a real day of
// its month), so every system refuses the same dates.
#include <cstring>
#include <string>

#include "platform/Locale.h"
#include "platform/windows/LocaleInternal.h"

namespace platform {

using locale_detail::Narrow;
using locale_detail::User;
using locale_detail::Widen;

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(const SystemTime& t) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1) return false;
    const int days = kDays[t.month - 1] + (t.month == 2 && IsLeap(t.year) ? 1 : 0);
    return t.day <= days;
}

bool ValidTime(const SystemTime& t) {
    return t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

SYSTEMTIME ToSystem(const SystemTime& t) {
    SYSTEMTIME s;
    static_assert(sizeof(s) == sizeof(t), "the same eight 16-bit fields");
    std::memcpy(&s, &t, sizeof(s));
    return s;
}

SystemTime FromSystem(const SYSTEMTIME& s) {
    SystemTime t;
    std::memcpy(&t, &s, sizeof(t));
    return t;
}

}  // namespace

int LocaleFormatDate(const SystemTime& time, bool longForm, const char* picture, char* out,
                     int size) {
    if (out == nullptr || size <= 0 || !ValidDate(time)) return 0;
    const SYSTEMTIME system = ToSystem(time);
    const std::wstring widePicture = picture != nullptr ? Widen(picture) : std::wstring();
    const DWORD flags = picture != nullptr ? 0 : (longForm ? DATE_LONGDATE : DATE_SHORTDATE);
    wchar_t result[256];
    if (::GetDateFormatEx(User().localeName, flags, &system,
                          picture != nullptr ? widePicture.c_str() : nullptr, result, 256,
                          nullptr) == 0) {
        return 0;
    }
    return Narrow(result, out, size);
}

int LocaleFormatTime(const SystemTime& time, bool withSeconds, const char* picture, char* out,
                     int size) {
    if (out == nullptr || size <= 0 || !ValidTime(time)) return 0;
    const SYSTEMTIME system = ToSystem(time);
    const std::wstring widePicture = picture != nullptr ? Widen(picture) : std::wstring();
    const DWORD flags = picture != nullptr || withSeconds ? 0 : TIME_NOSECONDS;
    wchar_t result[256];
    if (::GetTimeFormatEx(User().localeName, flags, &system,
                          picture != nullptr ? widePicture.c_str() : nullptr, result, 256) == 0) {
        return 0;
    }
    return Narrow(result, out, size);
}

bool SystemTimeToLocal(const SystemTime& utc, SystemTime* local) {
    if (local == nullptr || !ValidDate(utc) || !ValidTime(utc)) return false;
    const SYSTEMTIME system = ToSystem(utc);
    SYSTEMTIME converted{};
    // The current time zone with the daylight rule in force on that date.
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &system, &converted)) return false;
    *local = FromSystem(converted);
    return true;
}

bool SystemTimeToLocalNow(const SystemTime& utc, SystemTime* local) {
    if (local == nullptr || !ValidDate(utc) || !ValidTime(utc)) return false;
    const SYSTEMTIME system = ToSystem(utc);
    FILETIME fileTime{};
    FILETIME localFileTime{};
    SYSTEMTIME converted{};
    // The file-time conversion applies the offset in force now, whatever the date.
    if (!::SystemTimeToFileTime(&system, &fileTime) ||
        !::FileTimeToLocalFileTime(&fileTime, &localFileTime) ||
        !::FileTimeToSystemTime(&localFileTime, &converted)) {
        return false;
    }
    *local = FromSystem(converted);
    return true;
}

void GetSystemTimeUtc(SystemTime* time) {
    if (time == nullptr) return;
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    *time = FromSystem(now);
}

}  // namespace platform
