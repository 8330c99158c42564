/*
 * Turns the results of a run into verdict totals and into two texts, JSON and JUnit XML. Both
 * writers and the counting take a group's cases through Rows, so a group that could not start
 * shows up in the lists and in the totals alike. Nothing is cached: totals are worked out from the
 * groups on each call, and the strict setting is applied when a result is judged, leaving the
 * stored verdicts as they are.
 */
#include "harness/validate/Report.h"

#include <cstdio>

namespace validate {

namespace {

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays UTF-8, and bytes that are not
// valid UTF-8 stay so too. The loop variable is unsigned for this: as a negative char such a byte
// would pass the test for control characters below.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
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

// Serves both attribute values and element text. Apostrophes stay as they are, so attributes must
// be written in double quotes. Each byte is looked at once, so the ampersand of an inserted entity
// is not escaped again.
std::string Xml(const std::string& text) {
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
    // A copy, so the added row never enters the report. Cases that finished before the error keep
    // their rows, and the error comes last.
    std::vector<CaseRow> rows = group.report.rows;
    if (!group.report.error.empty()) {
        rows.push_back({"the group could not start", Verdict::kFail, kContractLevel, 0.0,
                        group.report.error, {}});
    }
    return rows;
}

// Decides for a single row what Failed decides for the whole report; the two must change together,
// or the JUnit failures and the overall result would disagree.
bool CountsAsFailure(const Report& report, Verdict verdict) {
    return verdict == Verdict::kFail || (report.strict && verdict == Verdict::kWarn);
}

}  // namespace

Counts Report::Count(const GroupRun& group) const {
    Counts counts;
    for (const CaseRow& row : Rows(group)) {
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
    }
    return total;
}

// Strict does not move warnings into the failed count. With no failures and one warning, a strict
// report's JSON says "failed": 0 yet "result": "failed", while its JUnit text counts one failure.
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
    // The cases of all groups form one flat array, so this flag lives outside both loops: a comma
    // is due before each row but the very first, even when earlier groups had no rows.
    bool first = true;
    for (const GroupRun& group : report.groups) {
        for (const CaseRow& row : Rows(group)) {
            j += first ? "\n" : ",\n";
            first = false;
            j += "    {\"group\": " + JsonString(group.name) + ", \"name\": " + JsonString(row.name) +
                 ", \"result\": " + JsonString(VerdictName(row.verdict)) +
                 ", \"class\": " + JsonString(VerdictClass(row.verdict)) +
                 ", \"level\": " + std::to_string(row.failsFrom) +
                 ", \"message\": " + JsonString(row.detail) +
                 ", \"advice\": " + JsonString(row.advice) +
                 ", \"seconds\": " + Seconds(row.seconds) + "}";
        }
    }
    const Counts total = report.Total();
    j += "\n  ],\n";
    j += "  \"summary\": {\"passed\": " + std::to_string(total.passed) +
         ", \"failed\": " + std::to_string(total.failed) +
         ", \"warnings\": " + std::to_string(total.warnings) +
         ", \"information\": " + std::to_string(total.information) +
         ", \"result\": " + JsonString(report.Failed() ? "failed" : "passed") + "}\n";
    return j + "}\n";
}

// Built from the inside out, because each opening tag carries counts and times known only once its
// contents have been walked: cases first, then their suite, then the root element.
std::string ToJUnit(const Report& report) {
    std::string suites;
    int tests = 0, failures = 0;
    double allSeconds = 0.0;
    for (const GroupRun& group : report.groups) {
        std::string cases;
        int groupFailures = 0;
        double seconds = 0.0;
        const std::vector<CaseRow> rows = Rows(group);
        for (const CaseRow& row : rows) {
            seconds += row.seconds;
            cases += "    <testcase classname=\"fxrun.validate." + Xml(group.name) + "\" name=\"" +
                     Xml(row.name) + "\" time=\"" + Seconds(row.seconds) + "\"";
            // Escaped only where it is written, below. A passing row writes none of it, so its
            // detail and advice appear in the JSON alone.
            const std::string what = std::string(VerdictClass(row.verdict)) + " (fails from level " +
                                     std::to_string(row.failsFrom) + "): " + row.detail +
                                     (row.advice.empty() ? "" : "\nTo fix: " + row.advice);
            if (CountsAsFailure(report, row.verdict)) {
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
        // Times are summed unrounded and rounded only when printed, so a suite can differ from the
        // sum of its printed cases: three of 0.0004 s print 0.000 each, and their suite 0.001.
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

std::string JsonText(const std::string& text) { return JsonString(text); }

}  // namespace validate
