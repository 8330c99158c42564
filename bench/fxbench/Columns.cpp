/*
 * Holds the table of runs and the table of columns, and picks from them what one invocation needs.
 * A column lists the keys of the runs it reads and carries a function that turns one size's
 * results into a cell. SelectColumns turns the user's keys into columns, RunsFor derives the runs
 * to measure from those, and after measuring each cell function looks its runs up by key. Both
 * tables are built once, on first use, and live until the process ends, so the pointers handed out
 * stay valid.
 */
#include "bench/fxbench/Columns.h"

#include <algorithm>
#include <cstdio>

namespace fxbench {

namespace {

// Two decimals below 100 ms and one from there on: 7.126 shows as 7.13, 123.44 as 123.4.
std::string Milliseconds(const Measurement& m) {
    if (!m.ok) return "failed";
    char text[32];
    std::snprintf(text, sizeof text, m.medianMs < 100.0 ? "%.2f" : "%.1f", m.medianMs);
    return text;
}

// 30 ms over 12 ms gives "2.50x". A failed run on either side, or a denominator of zero, gives "-"
// instead of a division.
std::string Ratio(const Measurement& numerator, const Measurement& denominator) {
    if (!numerator.ok || !denominator.ok || denominator.medianMs <= 0.0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", numerator.medianMs / denominator.medianMs);
    return text;
}

// A key without a result yields a measurement with ok false, so a cell shows "failed" or "-" and
// needs no test of its own. The lookup does not insert into the map. The reference is into
// `results` or to the static, so it must not outlive `results`.
const Measurement& Find(const SizeResults& results, const std::string& run) {
    static const Measurement kMissing{false, "not measured", 0.0, 0};
    const auto found = results.find(run);
    return found == results.end() ? kMissing : found->second;
}

// `run` is copied, not moved, because both the list of runs and the lambda need it. byDefault is
// not given and keeps its true.
Column TimeColumn(std::string key, std::string header, std::string summary, std::string run) {
    return {std::move(key), std::move(header), std::move(summary), {run},
            [run](const SizeResults& r) { return Milliseconds(Find(r, run)); }};
}

// How much longer `run` takes than `base`, in milliseconds.
Column DifferenceColumn(std::string key, std::string header, std::string summary, std::string run,
                        std::string base) {
    // The list must name both keys the lambda reads, since RunsFor measures only what is listed. A
    // run faster than its base gives a negative number, which is shown as it is.
    return {std::move(key), std::move(header), std::move(summary), {run, base},
            [run, base](const SizeResults& r) {
                const Measurement& a = Find(r, run);
                const Measurement& b = Find(r, base);
                if (!a.ok || !b.ok) return std::string("-");
                char text[32];
                std::snprintf(text, sizeof text, "%.1f", a.medianMs - b.medianMs);
                return std::string(text);
            }};
}

// The first key is the numerator, the second the denominator; swapping them inverts the ratio.
Column RatioColumn(std::string key, std::string header, std::string summary, std::string run,
                   std::string base) {
    return {std::move(key), std::move(header), std::move(summary), {run, base},
            [run, base](const SizeResults& r) { return Ratio(Find(r, run), Find(r, base)); }};
}

}  // namespace

// Keys must be unique, because results are stored by key and a second run of the same name would
// overwrite the first. The order here is also the order in which runs take turns within a frame.
// Parameter names have to match the plug-in's own exactly, or the run is reported as failed.
const std::vector<RunSpec>& Runs() {
    static const std::vector<RunSpec> runs = {
        {"passthrough", PluginRole::kReference, {}},
        {"effect", PluginRole::kEffect, {}},
        {"studio3d", PluginRole::kEffect, {{"Studio_3D", 1.0f}}},
        {"analysis", PluginRole::kAnalysis, {}},
        // Debris is born only where the body moves: these runs see the
        // figure sway, against the effect on the same swaying figure.
        {"sway", PluginRole::kEffect, {}, true},
        {"debris", PluginRole::kEffect, {{"Material", 1.0f}, {"Debris", 1.0f}}, true},
        {"sparks", PluginRole::kEffect, {{"Material", 9.0f}, {"Debris", 1.0f}}, true},
    };
    return runs;
}

// The run keys at the end of each entry have to exist in Runs(). A misspelt one is not caught
// here: nothing gets measured for it and its cell shows "failed" or "-". Column keys are a
// separate set of names, such as "pass" for the run "passthrough".
const std::vector<Column>& Columns() {
    static const std::vector<Column> columns = {
        TimeColumn("pass", "passthrough ms", "the passthrough plug-in", "passthrough"),
        TimeColumn("effect", "effect ms", "the effect at its defaults", "effect"),
        RatioColumn("effect/pass", "x pass", "effect at defaults / passthrough", "effect",
                    "passthrough"),
        TimeColumn("3d", "Studio_3D=1 ms", "the effect with Studio_3D = 1", "studio3d"),
        RatioColumn("3d/pass", "x pass", "effect with Studio_3D = 1 / passthrough", "studio3d",
                    "passthrough"),
        DifferenceColumn("analysis", "analysis ms",
                         "framework analysis per frame: an effect showing its input on the "
                         "framework, minus the passthrough",
                         "analysis", "passthrough"),
        TimeColumn("sway", "swaying ms", "the effect at its defaults on the swaying figure",
                   "sway"),
        TimeColumn("debris", "debris ms",
                   "Material Auto, Debris 1, on the swaying figure", "debris"),
        RatioColumn("debris/sway", "x no debris",
                    "Material Auto, Debris 1 / the effect on the same swaying figure", "debris",
                    "sway"),
        TimeColumn("sparks", "Sparks ms",
                   "Material Sparks (additive), Debris 1, on the swaying figure", "sparks"),
        RatioColumn("sparks/sway", "x no debris",
                    "Material Sparks, Debris 1 / the effect on the same swaying figure",
                    "sparks", "sway"),
    };
    return columns;
}

// A key given twice yields its column twice. Unknown keys are appended to `unknown`, and the known
// ones are still returned, so the caller has to look at both.
std::vector<const Column*> SelectColumns(const std::vector<std::string>& keys,
                                         std::vector<std::string>& unknown) {
    std::vector<const Column*> chosen;
    if (keys.empty()) {
        for (const Column& column : Columns())
            if (column.byDefault) chosen.push_back(&column);
        return chosen;
    }
    for (const std::string& key : keys) {
        const auto found = std::find_if(Columns().begin(), Columns().end(),
                                        [&](const Column& c) { return c.key == key; });
        if (found == Columns().end())
            unknown.push_back(key);
        else
            chosen.push_back(&*found);
    }
    return chosen;
}

// Walks the runs rather than the columns, so a run that several columns share is measured once.
// The columns "effect" and "effect/pass" together need two runs, passthrough and effect, in that
// order.
std::vector<const RunSpec*> RunsFor(const std::vector<const Column*>& columns) {
    std::vector<const RunSpec*> runs;
    for (const RunSpec& run : Runs()) {
        const bool needed = std::any_of(columns.begin(), columns.end(), [&](const Column* c) {
            return std::find(c->runs.begin(), c->runs.end(), run.key) != c->runs.end();
        });
        if (needed) runs.push_back(&run);
    }
    return runs;
}

}  // namespace fxbench
