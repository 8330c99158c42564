/*
 * Turns the rows of finished groups into totals, a pass or fail answer, JSON and JUnit XML, and
 * makes plug-in text fit to write or print. Link runs first, once per group in run order, marking
 * rows whose findings were all seen before; the counts and both writers then read those marks.
 * Rows feeds the counts and both writers, so a group that could not start shows up alike in each.
 * Text reaches the reports through ValidUtf8 and then the escaping of the format.
 */
#include "harness/validate/Report.h"

#include <cstdint>
#include <cstdio>

namespace validate {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at `i` and its code point,
// or 0 when the byte there starts none.
size_t Sequence(const std::string& s, size_t i, uint32_t& codePoint) {
    // Plain char may be signed, so without the cast a byte such as 0xE2 could turn negative and
    // fail the range tests below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length = 0;
    uint32_t min = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards only code points past U+10FFFF, so
    // neither is taken as a lead byte. Each branch keeps the lead's payload bits and the smallest
    // code point that needs that length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // Below min is an overlong form: E0 80 80 decodes to 0, under 0x800. F4 90 80 80 has an
    // allowed lead but gives 0x110000, past the end of Unicode. XML 1.0 does not allow U+FFFE and
    // U+FFFF, so they count as malformed too.
    if (codePoint < min || codePoint > 0x10FFFF || surrogate || codePoint == 0xFFFE ||
        codePoint == 0xFFFF) {
        return 0;
    }
    return length;
}

// Takes a code point, not a byte: U+009B is stored as C2 9B, and 9B is also an ordinary
// continuation byte. Newline and tab count as controls here.
bool IsControl(uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

std::string JsonString(const std::string& bytes) {
    const std::string text = ValidUtf8(bytes);
    std::string out = "\"";
    // Going byte by byte is fine after the clean-up: every byte of a multi-byte sequence is 0x80
    // or more, so it matches no case and is copied as it is.
    for (const unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// Serves both attribute values and element text, hence the escaped double quote. Pass raw text
// only: a second pass would turn &lt; into &amp;lt;.
std::string Xml(const std::string& bytes) {
    const std::string text = ValidUtf8(bytes);
    std::string out;
    for (const unsigned char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 has no way to write the other control characters.
            if (c >= 0x20 || c == '\n' || c == '\t') out += char(c);
        }
    }
    return out;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The rows of a group, with a group that could not start as one failed row.
std::vector<CaseRow> Rows(const GroupRun& group) {
    // A copy, so the extra row never enters the group itself. Rows that finished before the error
    // stay, ahead of it.
    std::vector<CaseRow> rows = group.report.rows;
    if (!group.report.error.empty()) {
        rows.push_back({"the group could not start", Verdict::kFail, kContractLevel, 0.0,
                        group.report.error, {}});
    }
    return rows;
}

// The same strict rule as Report::Failed, applied to one row; change both together, or the JUnit
// failures and the overall result disagree.
bool CountsAsFailure(const Report& report, Verdict verdict) {
    return verdict == Verdict::kFail || (report.strict && verdict == Verdict::kWarn);
}

}  // namespace

// Replaces one byte at a time and tries again at the next, so good text after a broken sequence
// survives: E2 82 41 becomes two U+FFFD and then A. The result can be longer than the input.
std::string ValidUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t codePoint;
        const size_t length = Sequence(bytes, i, codePoint);
        if (length == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

std::string ForTerminal(const std::string& bytes) {
    const std::string text = ValidUtf8(bytes);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t codePoint;
        // Never 0 here, because the text was just made well-formed and U+FFFD itself decodes;
        // otherwise the loop would not advance.
        const size_t length = Sequence(text, i, codePoint);
        if (IsControl(codePoint)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(codePoint));
            out += escaped;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

// Refuses what ForTerminal would alter, line breaks and tabs included. Empty text passes.
bool PrintableText(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        uint32_t codePoint;
        const size_t length = Sequence(bytes, i, codePoint);
        if (length == 0 || IsControl(codePoint)) return false;
        i += length;
    }
    return true;
}

// Call it once per group: on a second call a row would match the findings it recorded itself and
// be marked as its own repeat.
void Report::Link(GroupRun& group) {
    for (CaseRow& row : group.report.rows) {
        if (row.findings.empty()) continue;
        const bool fails = row.verdict == Verdict::kFail;
        // Each finding's earlier row, if one showed it at least as hard.
        std::vector<const Finding*> earlier;
        for (const std::string& text : row.findings) {
            for (const Finding& f : findings_) {
                // A failing row matches only findings that failed before. One seen so far as a
                // warning does not hide it; the failure is recorded as a new entry, which later
                // failing rows can match.
                if (f.text == text && (!fails || f.verdict == Verdict::kFail)) {
                    earlier.push_back(&f);
                    break;
                }
            }
        }
        // One new finding is enough to make the whole row new. A repeat takes the number and place
        // of its first finding's match, even if the others came from different rows.
        if (!earlier.empty() && earlier.size() == row.findings.size()) {
            row.finding = earlier.front()->number;
            row.sameAs = earlier.front()->where;
            continue;
        }
        row.finding = ++findingsMade_;
        for (const std::string& text : row.findings) {
            // The pointers in earlier are no longer used at this point, which matters because
            // push_back may move the findings.
            findings_.push_back({text, row.verdict, row.finding, group.name + ": " + row.name});
        }
    }
}

Counts Report::Count(const GroupRun& group) const {
    Counts counts;
    for (const CaseRow& row : Rows(group)) {
        // Tested before the verdict, so a repeated failure adds to repeats and not to failed.
        if (!row.sameAs.empty()) {
            ++counts.repeats;
            continue;
        }
        switch (row.verdict) {
        case Verdict::kPass: ++counts.passed; break;
        case Verdict::kFail: ++counts.failed; break;
        case Verdict::kWarn: ++counts.warnings; break;
        case Verdict::kInfo: ++counts.information; break;
        }
    }
    return counts;
}

Counts Report::Total() const {
    Counts total;
    for (const GroupRun& group : groups) {
        const Counts c = Count(group);
        total.passed += c.passed;
        total.failed += c.failed;
        total.warnings += c.warnings;
        total.information += c.information;
        total.repeats += c.repeats;
    }
    return total;
}

// Repeats are left out of the totals without hiding a failure, since a failing row is marked as a
// repeat only of findings that failed already.
bool Report::Failed() const {
    const Counts total = Total();
    return total.failed > 0 || (strict && total.warnings > 0);
}

std::string ToJson(const Report& report) {
    std::string j = "{\n";
    j += "  \"plugin\": {\"path\": " + JsonString(report.plugin.path) +
         ", \"name\": " + JsonString(report.plugin.name) +
         ", \"id\": " + JsonString(report.plugin.uniqueId) +
         ", \"type\": " + JsonString(report.plugin.type) +
         ", \"api\": " + JsonString(report.plugin.api) + "},\n";
    j += "  \"level\": " + std::to_string(report.level) + ",\n";
    j += std::string("  \"strict\": ") + (report.strict ? "true" : "false") + ",\n";
    j += "  \"groups\": [";
    for (size_t g = 0; g < report.groups.size(); ++g) {
        j += std::string(g ? ", " : "") + JsonString(report.groups[g].name);
    }
    j += "],\n  \"cases\": [";
    bool first = true;
    for (const GroupRun& group : report.groups) {
        for (const CaseRow& row : Rows(group)) {
            j += first ? "\n" : ",\n";
            first = false;
            // A row without a finding number gets null, while same_as is then an empty string
            // unless the row is a repeat.
            j += "    {\"group\": " + JsonString(group.name) + ", \"name\": " + JsonString(row.name) +
                 ", \"result\": " + JsonString(VerdictName(row.verdict)) +
                 ", \"class\": " + JsonString(VerdictClass(row.verdict)) +
                 ", \"level\": " + std::to_string(row.failsFrom) +
                 ", \"message\": " + JsonString(row.detail) +
                 ", \"advice\": " + JsonString(row.advice) +
                 ", \"finding\": " + (row.finding > 0 ? std::to_string(row.finding) : std::string("null")) +
                 ", \"same_as\": " + JsonString(row.sameAs) +
                 ", \"seconds\": " + Seconds(row.seconds) + "}";
        }
    }
    const Counts total = report.Total();
    j += "\n  ],\n";
    j += "  \"summary\": {\"passed\": " + std::to_string(total.passed) +
         ", \"failed\": " + std::to_string(total.failed) +
         ", \"warnings\": " + std::to_string(total.warnings) +
         ", \"information\": " + std::to_string(total.information) +
         ", \"repeats\": " + std::to_string(total.repeats) +
         ", \"result\": " + JsonString(report.Failed() ? "failed" : "passed") + "}\n";
    return j + "}\n";
}

std::string ToJUnit(const Report& report) {
    std::string suites;
    int tests = 0, failures = 0;
    double allSeconds = 0.0;
    for (const GroupRun& group : report.groups) {
        // The cases are collected first because the opening testsuite tag, written after the loop,
        // needs their count, failures and time.
        std::string cases;
        int groupFailures = 0;
        double seconds = 0.0;
        const std::vector<CaseRow> rows = Rows(group);
        for (const CaseRow& row : rows) {
            seconds += row.seconds;
            cases += "    <testcase classname=\"fxrun.validate." + Xml(group.name) + "\" name=\"" +
                     Xml(row.name) + "\" time=\"" + Seconds(row.seconds) + "\"";
            // Kept raw and escaped once where it is written out.
            const std::string what = std::string(VerdictClass(row.verdict)) + " (fails from level " +
                                     std::to_string(row.failsFrom) + "): " + row.detail +
                                     (row.advice.empty() ? "" : "\nTo fix: " + row.advice);
            // Comes before the failure test, so that repeats stay out of the failures count, as in
            // Count. They still count as tests.
            if (!row.sameAs.empty()) {
                // Reported once, as the failure of the row it repeats.
                cases += ">\n      <system-out>" + Xml(what + "\nSame as: " + row.sameAs) +
                         "</system-out>\n    </testcase>\n";
            } else if (CountsAsFailure(report, row.verdict)) {
                ++groupFailures;
                cases += ">\n      <failure type=\"" + std::string(VerdictClass(row.verdict)) +
                         "\" message=\"" + Xml(row.detail) + "\">" + Xml(what) + "</failure>\n    </testcase>\n";
            } else if (row.verdict != Verdict::kPass) {
                cases += ">\n      <system-out>" + Xml(what) + "</system-out>\n    </testcase>\n";
            } else {
                cases += "/>\n";
            }
        }
        tests += int(rows.size());
        failures += groupFailures;
        allSeconds += seconds;
        suites += "  <testsuite name=\"" + Xml(group.name) + "\" tests=\"" + std::to_string(rows.size()) +
                  "\" failures=\"" + std::to_string(groupFailures) + "\" errors=\"0\" time=\"" +
                  Seconds(seconds) + "\">\n" + cases + "  </testsuite>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"fxrun validate " +
           Xml(report.plugin.path) + " level " + std::to_string(report.level) + "\" tests=\"" +
           std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" time=\"" +
           Seconds(allSeconds) + "\">\n" + suites + "</testsuites>\n";
}

// Lets code outside this unit reach JsonString, which is local to it.
std::string JsonText(const std::string& text) { return JsonString(text); }

}  // namespace validate
