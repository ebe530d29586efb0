// Tick steps and labels; see PlotTicks.h.
#include "ui/plot/PlotTicks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ostrel::plot {

namespace {

// Values this close to an exact multiple (relative to the step) count as on it.
constexpr double kTickSlack = 1e-9;

std::string Chars(double value, std::chars_format format, int precision) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

// Decimals needed to write `step` exactly (a nice step 2 x 10^-3 needs 3).
int DecimalsFor(double step) {
    step = std::fabs(step);
    if (!(step > 0.0) || !std::isfinite(step)) return 0;
    // As many as the step's leading digit needs, then more while it has a fraction left.
    int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + kTickSlack)));
    double scaled = step * std::pow(10.0, decimals);
    while (decimals < 17 && std::fabs(scaled - std::round(scaled)) > 1e-6 * scaled) {
        scaled *= 10.0;
        ++decimals;
    }
    return decimals;
}

// "1.50e+06" -> "1.5e6", "2.0e-05" -> "2e-5".
std::string CompactExponent(std::string text) {
    auto e = text.find('e');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    if (mantissa.find('.') != std::string::npos) {
        while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
        if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    }
    bool negative = !exponent.empty() && exponent[0] == '-';
    size_t digits = exponent.find_first_not_of("+-");
    exponent = digits == std::string::npos ? "0" : exponent.substr(digits);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return mantissa + "e" + (negative ? "-" : "") + exponent;
}

}  // namespace

double NiceStep(double rough) {
    double exponent = std::floor(std::log10(rough));
    double base = std::pow(10.0, exponent);
    double fraction = rough / base;
    double nice = 10.0;
    if (fraction <= 1.0 + kTickSlack)
        nice = 1.0;
    else if (fraction <= 2.0 + kTickSlack)
        nice = 2.0;
    else if (fraction <= 5.0 + kTickSlack)
        nice = 5.0;
    return nice * base;
}

AxisTicks ComputeTicks(PlotRange range, int maxTicks) {
    double span = range.max - range.min;
    if (!std::isfinite(range.min) || !std::isfinite(range.max) || !std::isfinite(span) ||
        span <= 0.0)
        return AxisTicks{};
    maxTicks = std::max(maxTicks, 2);
    // The finest nice step whose ticks in the range are not too many. A step below
    // span / (maxTicks + 1) always puts more than maxTicks ticks in, so the search starts there.
    double step = NiceStep(span / (maxTicks + 1));
    for (int guard = 0; guard < 8 && std::isfinite(step); ++guard) {
        double count = std::floor(range.max / step + kTickSlack) -
                       std::ceil(range.min / step - kTickSlack) + 1.0;
        if (count <= maxTicks) break;
        step = NiceStep(step * (1.0 + 1e-6));
    }
    return TicksWithStep(range, step);
}

AxisTicks TicksWithStep(PlotRange range, double step) {
    AxisTicks ticks;
    double span = range.max - range.min;
    if (!std::isfinite(range.min) || !std::isfinite(range.max) || !std::isfinite(span) ||
        span <= 0.0 || !std::isfinite(step) || step <= 0.0)
        return ticks;
    double first = std::ceil(range.min / step - kTickSlack);
    double last = std::floor(range.max / step + kTickSlack);
    // More ticks than pixels would be no use: a step far too small for the range gives none.
    if (last - first > 10000.0) return ticks;
    double magnitude = std::max(std::fabs(range.min), std::fabs(range.max));
    ticks.step = step;
    for (double i = first; i <= last; i += 1.0) {
        double value = i * step;
        if (std::fabs(value) < step * 1e-6) value = 0.0;
        // Steps below the values' resolution give the same double twice.
        if (!ticks.values.empty() && value <= ticks.values.back()) continue;
        ticks.values.push_back(value);
        ticks.labels.push_back(FormatTick(value, step, magnitude));
    }
    return ticks;
}

std::string FormatTick(double value, double step, double magnitude) {
    if (!std::isfinite(value)) return value != value ? "nan" : (value > 0 ? "inf" : "-inf");
    bool exponentForm = magnitude >= 1e6 || (magnitude > 0.0 && magnitude < 1e-3);
    // Zero as its neighbours are written ("0.00" beside "0.05"), never "-0" or "1e-17".
    if (step > 0.0 && std::fabs(value) < step * 1e-6)
        return exponentForm ? "0" : Chars(0.0, std::chars_format::fixed, DecimalsFor(step));
    if (exponentForm && step > 0.0) {
        // Enough mantissa digits to tell ticks one step apart at this value's exponent.
        int valueExponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        int stepExponent = static_cast<int>(std::floor(std::log10(step) + kTickSlack));
        int digits = std::clamp(valueExponent - stepExponent, 0, 15);
        return CompactExponent(Chars(value, std::chars_format::scientific, digits));
    }
    return Chars(value, std::chars_format::fixed, step > 0.0 ? DecimalsFor(step) : 6);
}

std::string FormatNumber(double value) {
    if (!std::isfinite(value)) return value != value ? "nan" : (value > 0 ? "inf" : "-inf");
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace ostrel::plot
