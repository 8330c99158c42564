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

namespace {

bool Contract(const Case& c, int level) {
    return FailsFrom(c) <= level;
}

// Adds to `given` what `needs` ask for, in equal shares of `left`; what a
// group needs less than its share goes to the others. Returns what is left.
int ShareOut(const std::vector<int>& needs, std::vector<int>& given, int left) {
    std::vector<size_t> byNeed(needs.size());
    std::iota(byNeed.begin(), byNeed.end(), size_t(0));
    std::stable_sort(byNeed.begin(), byNeed.end(), [&](size_t a, size_t b) { return needs[a] < needs[b]; });
    for (size_t k = 0; k < byNeed.size(); ++k) {
        const size_t i = byNeed[k];
        const int share = left / int(byNeed.size() - k);
        const int take = std::min(needs[i], share);
        given[i] += take;
        left -= take;
    }
    return left;
}

}  // namespace

GroupCosts CostsOf(const std::string& group, const std::vector<Case>& full, const std::vector<Case>& reduced,
                   int level) {
    GroupCosts costs;
    costs.group = group;
    costs.full = Cost(full);
    std::vector<Case> contract, rest;
    for (const Case& c : reduced) (Contract(c, level) ? contract : rest).push_back(c);
    costs.contract = Cost(contract);
    costs.rest = Cost(reduced) - costs.contract;
    for (const std::vector<Case>* cases : {&contract, &rest}) {
        for (const Case& c : *cases) {
            const int cost = CostAfter(c, {});
            if (cost > 0 && (costs.least == 0 || cost < costs.least)) costs.least = cost;
        }
        if (costs.least > 0) break;
    }
    return costs;
}

std::vector<GroupFrames> Allowances(const std::vector<GroupCosts>& groups, int budgetFrames) {
    const int total = std::accumulate(groups.begin(), groups.end(), 0,
                                      [](int sum, const GroupCosts& g) { return sum + g.full; });
    if (total <= budgetFrames) return {};
    std::vector<int> given(groups.size(), 0), contract(groups.size()), rest(groups.size());
    int left = std::max(0, budgetFrames);
    for (size_t i = 0; i < groups.size(); ++i) {
        given[i] = groups[i].least;
        left -= groups[i].least;
    }
    left = std::max(0, left);
    for (size_t i = 0; i < groups.size(); ++i) {
        contract[i] = std::max(0, groups[i].contract - given[i]);
        rest[i] = std::max(0, groups[i].contract + groups[i].rest - given[i] - contract[i]);
    }
    left = ShareOut(contract, given, left);
    ShareOut(rest, given, left);
    std::vector<GroupFrames> allowances;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].full > given[i]) allowances.push_back({groups[i].group, given[i]});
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
            if (Contract(cases[i], level) == contract) order.push_back(i);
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
                 // Each group's cases in full, then reduced, as a group that is
                 // cut runs them.
                 std::vector<std::vector<Case>> full;
                 for (const std::string& name : groups) {
                     const Group* group = FindGroup(name);
                     full.push_back(group ? CasesOf(*group, rig) : std::vector<Case>{});
                 }
                 rig.Reduce();
                 std::vector<GroupCosts> costs;
                 for (size_t i = 0; i < groups.size(); ++i) {
                     const Group* group = FindGroup(groups[i]);
                     costs.push_back(CostsOf(groups[i], full[i], group ? CasesOf(*group, rig) : std::vector<Case>{},
                                             rig.Levels().level));
                 }
                 const int budgetFrames = int(budget / *seconds) - measured;
                 for (const GroupFrames& allowance : Allowances(costs, budgetFrames)) {
                     Tell("allowance " + allowance.group, std::to_string(allowance.frames));
                 }
                 return Outcome(problems);
             }}};
}

}  // namespace validate
