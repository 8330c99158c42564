/*
 * Turns text such as "30000/1001", "25" or "23.976" into an exact fraction, and fractions back
 * into text. ParseRational passes each part through WholeNumber, which takes digits only, so
 * signs, spaces and empty parts are refused.
 */
#include "harness/media/Rational.h"

#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace media {

namespace {

Rational Reduced(int64_t num, int64_t den) {
    // A zero numerator gives g = den, so 0/5 becomes 0/1.
    const int64_t g = std::gcd(num, den);
    return g > 1 ? Rational{num / g, den / g} : Rational{num, den};
}

std::optional<int64_t> WholeNumber(const std::string& text) {
    // Twelve digits keep the value below 10^12, so ParseRational can scale it by up to 10^6 within
    // 64 bits.
    if (text.empty() || text.size() > 12) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

std::string Rational::ToString() const {
    return std::to_string(num) + "/" + std::to_string(den);
}

bool operator==(const Rational& a, const Rational& b) {
    // Cross-multiplied, so unreduced fractions match too: 50/2 and 25/1 both give 50.
    return a.num * b.den == b.num * a.den;
}

std::optional<Rational> ParseRational(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        const auto num = WholeNumber(text.substr(0, slash));
        const auto den = WholeNumber(text.substr(slash + 1));
        if (!num || !den || *den == 0) return std::nullopt;
        return Reduced(*num, *den);
    }
    const size_t dot = text.find('.');
    if (dot == std::string::npos) {
        const auto whole = WholeNumber(text);
        if (!whole) return std::nullopt;
        return Rational{*whole, 1};
    }
    const std::string fraction = text.substr(dot + 1);
    const auto whole = WholeNumber(dot == 0 ? "0" : text.substr(0, dot));
    const auto decimals = WholeNumber(fraction);
    if (!whole || !decimals || fraction.size() > 6) return std::nullopt;
    // "23.976" becomes 23976/1000, reduced to 2997/125. ".5" gives 1/2, but "5." was refused above
    // for its empty fraction.
    int64_t den = 1;
    for (size_t i = 0; i < fraction.size(); ++i) den *= 10;
    return Reduced(*whole * den + *decimals, den);
}

std::string FormatRate(const Rational& rate) {
    if (rate.den == 1) return std::to_string(rate.num);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", rate.Value());
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The zeros stop at the point, so "10.000" becomes "10." and then "10", keeping its own zero.
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace media
