// Frame rates as ffmpeg writes them (30000/1001), so an NTSC clip keeps
// its exact rate through a render instead of drifting by a frame a minute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace media {

struct Rational {
    int64_t num = 0;
    int64_t den = 1;

    double Value() const { return den == 0 ? 0.0 : double(num) / double(den); }
    bool IsPositive() const { return num > 0 && den > 0; }
    std::string ToString() const;  // "30000/1001", "30/1"
};

bool operator==(const Rational& a, const Rational& b);
inline bool operator!=(const Rational& a, const Rational& b) { return !(a == b); }

// "30", "29.97" (up to 6 decimals), "30000/1001". Empty for anything else,
// including zero or negative denominators.
std::optional<Rational> ParseRational(const std::string& text);

// What a person reads: "30", "29.97".
std::string FormatRate(const Rational& rate);

}  // namespace media
