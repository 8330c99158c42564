// How long a run of fxrun validate may take at a level, and how a slow
// plug-in's cases are cut to fit. Before the groups, a child process
// measures the plug-in's frame time once and adds up what each group's
// cases cost in full; when the total goes beyond the level's budget, each
// group gets a share of it, and a group whose cases do not fit its share
// runs them reduced (Strictness::reduced), contract cases before
// robustness ones, saying what it cut and which cases it did not run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/validate/Groups.h"

namespace validate {

// Seconds of frames a run may take at a level; 0 for no limit, where every
// case runs in full.
double BudgetSeconds(int level);

// The cost of `frames` frames at `width` x `height`, in frames at the
// standard size: a frame costs at least a standard one, and more as its
// pixels grow.
int FramesAt(uint32_t width, uint32_t height, int frames = 1);

// What the cases cost together, each piece of shared work once.
int Cost(const std::vector<Case>& cases);

struct GroupFrames {
    std::string group;
    int frames = 0;
};

// What a group's cases cost in full, and reduced (as CutToAllowance runs
// them): its contract cases, the cheapest of them, and the rest.
struct GroupCosts {
    std::string group;
    int full = 0;
    int contract = 0;
    int least = 0;  // the cheapest case that renders, contract first; 0 when none does
    int rest = 0;
};
GroupCosts CostsOf(const std::string& group, const std::vector<Case>& full,
                   const std::vector<Case>& reduced, int level);

// The frames each group may render when the groups' costs in full
// together go beyond `budgetFrames`. Every group that renders gets at
// least its cheapest case, even past the budget: a quick check that leaves
// a group out checks nothing of it. Then the contract cases of every group
// before any robustness case, each in equal shares, what a group needs
// less than its share going to the others. Groups that fit in full are
// not listed.
std::vector<GroupFrames> Allowances(const std::vector<GroupCosts>& groups, int budgetFrames);

// A group's reduced cases cut to `allowance` frames: contract cases first,
// then the others, each in table order, as long as they fit; cases that
// render nothing always run. The others become rows that say they did not
// run, and a last row says what was cut (`fullFrames`: the group's cost in
// full).
std::vector<Case> CutToAllowance(std::vector<Case> reduced, int fullFrames, int allowance,
                                 double frameSeconds, int level);

// The one case of the child process that plans a run of `groups`: it
// measures the frame time and tells it (Tell, "frame-seconds"), and
// tells the allowance of each group that must be cut ("allowance <group>").
std::vector<Case> PlanningCases(const std::vector<std::string>& groups);

}  // namespace validate
