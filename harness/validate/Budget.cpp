#include "harness/validate/Budget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>

#include "harness/validate/GroupProcess.h"

namespace validate {

namespace {

// Level 1 is the quick check for CI: about a minute in all for a plug-in
// that takes a second per frame, with the processes' own time. Level 2
// is looser; from level 3 every case runs in full however long it takes.
constexpr double kBudgetSeconds[] = {50.0, 300.0, 0.0, 0.0, 0.0};
// A plug-in at most this slow always runs in full: its frames then take
// about a minute at level 1 or less (Ghostweave takes 0.06 s a frame), and
// the noise of a measurement cannot move it across the line.
constexpr double kFastFrameSeconds = 0.1;

int FirstLevelInFull() {
    for (int level = 1; level <= 5; ++level) {
        if (BudgetSeconds(level) == 0.0) return level;
    }
    return 6;
}

// Its own frames and the shared work that `done` does not hold yet.
int CostAfter(const Case& c, const std::set<std::string>& done) {
    int frames = c.frames;
    for (const SharedWork& work : c.sharedWork) {
        if (!done.count(work.name)) frames += work.frames;
    }
    return frames;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

}  // namespace

double BudgetSeconds(int level) {
    return kBudgetSeconds[std::clamp(level, 1, 5) - 1];
}

int FramesAt(uint32_t width, uint32_t height, int frames) {
    const double standard = double(kFrameWidth) * kFrameHeight;
    return frames * std::max(1, int(std::lround(double(width) * height / standard)));
}

int Cost(const std::vector<Case>& cases) {
    std::set<std::string> done;
    int frames = 0;
    for (const Case& c : cases) {
        frames += CostAfter(c, done);
        for (const SharedWork& work : c.sharedWork) done.insert(work.name);
    }
    return frames;
}

std::vector<GroupFrames> Allowances(const std::vector<GroupFrames>& full, int budgetFrames) {
    const int total = std::accumulate(full.begin(), full.end(), 0,
                                      [](int sum, const GroupFrames& g) { return sum + g.frames; });
    if (total <= budgetFrames) return {};
    std::vector<GroupFrames> byCost = full;
    std::stable_sort(byCost.begin(), byCost.end(),
                     [](const GroupFrames& a, const GroupFrames& b) { return a.frames < b.frames; });
    std::vector<GroupFrames> allowances;
    int left = std::max(0, budgetFrames);
    for (size_t i = 0; i < byCost.size(); ++i) {
        const int share = left / int(byCost.size() - i);
        if (byCost[i].frames <= share) {
            left -= byCost[i].frames;
        } else {
            allowances.push_back({byCost[i].group, share});
            left -= share;
        }
    }
    return allowances;
}

std::vector<Case> CutToAllowance(std::vector<Case> cases, int fullFrames, int allowance,
                                 double frameSeconds, int level) {
    // A failure at this level is what a quick check is for; robustness
    // problems are warnings below kRobustnessLevel.
    std::vector<size_t> order;
    for (const bool contract : {true, false}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            if ((FailsFrom(cases[i]) <= level) == contract) order.push_back(i);
        }
    }
    std::vector<bool> runs(cases.size(), false);
    std::set<std::string> done;
    int spent = 0;
    for (const size_t i : order) {
        // A case of its own process does its shared work again.
        const int cost = CostAfter(cases[i], cases[i].ownProcess ? std::set<std::string>{} : done);
        if (cost > 0 && spent + cost > allowance) continue;
        runs[i] = true;
        spent += cost;
        if (!cases[i].ownProcess) {
            for (const SharedWork& work : cases[i].sharedWork) done.insert(work.name);
        }
    }
    const std::string slow = "the plug-in takes " + Seconds(frameSeconds) + " s per frame";
    const std::string inFull = "level " + std::to_string(FirstLevelInFull()) + " runs every case in full";
    const std::string notRun = "not run: " + slow + ", and level " + std::to_string(level) +
                               "'s time budget for this group (" + std::to_string(allowance) +
                               " frames) is spent; " + inFull;
    size_t skipped = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (runs[i]) continue;
        ++skipped;
        cases[i].run = [notRun](Rig&) { return CaseResult{Verdict::kInfo, notRun}; };
        cases[i].frames = 0;
        cases[i].sharedWork.clear();
    }
    const std::string scaled = "scaled: about " + std::to_string(spent) + " frames instead of " +
                               std::to_string(fullFrames) + " at " + std::to_string(kFrameWidth) + "x" +
                               std::to_string(kFrameHeight) + ", " + slow + " and level " +
                               std::to_string(level) + " gives this group " + std::to_string(allowance) +
                               "; " + std::to_string(skipped) + " of " + std::to_string(cases.size()) +
                               " cases not run; " + inFull;
    cases.push_back({"scaled to the time budget", [scaled](Rig&) { return CaseResult{Verdict::kInfo, scaled}; }});
    return cases;
}

std::vector<Case> PlanningCases(const std::vector<std::string>& groups) {
    return {{"frame time and allowances", [groups](Rig& rig) {
                 Problems problems;
                 int measured = 0;
                 const std::optional<double> seconds = MeasureFrameSeconds(rig, problems, measured);
                 if (!seconds) return Outcome(problems);
                 char text[32];
                 std::snprintf(text, sizeof text, "%.6g", *seconds);
                 Tell("frame-seconds", text);
                 rig.SetFrameSeconds(*seconds);
                 const double budget = BudgetSeconds(rig.Levels().level);
                 if (budget == 0.0 || *seconds <= kFastFrameSeconds) return Outcome(problems);
                 std::vector<GroupFrames> full;
                 for (const std::string& name : groups) {
                     if (const Group* group = FindGroup(name)) full.push_back({name, Cost(CasesOf(*group, rig))});
                 }
                 const int budgetFrames = int(budget / *seconds) - measured;
                 for (const GroupFrames& allowance : Allowances(full, budgetFrames)) {
                     Tell("allowance " + allowance.group, std::to_string(allowance.frames));
                 }
                 return Outcome(problems);
             }}};
}

}  // namespace validate
