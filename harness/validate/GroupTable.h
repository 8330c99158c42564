// Every group of fxrun validate, one row each, in the order a run takes
// them. A new group is a file of its own, with the function that lists its
// cases for a rig (see Groups.h), and a row here: --only, --list-groups,
// the help, the levels it runs at, the tests that run each group and the
// check of the docs all read this table.
//
// Included with FX_VALIDATE_GROUP defined as what a row is to become.
//
//                name (--only)   cases function    from level
//                summary (the report's heading and the help)
FX_VALIDATE_GROUP("identity",     IdentityCases,    1,
                  "info records, capabilities and the parameter description")
FX_VALIDATE_GROUP("entry-points", EntryPointCases,  1,
                  "misuse: order, null and stale handles, bad codes, indices and records")
FX_VALIDATE_GROUP("parameters",   ParameterCases,   1,
                  "every parameter at hostile and edge values: valid output, no GL error")
FX_VALIDATE_GROUP("lifecycle",    LifecycleCases,   1,
                  "instances made, resized and removed: GL objects and memory given back")
FX_VALIDATE_GROUP("instances",    InstanceCases,    1,
                  "two instances, two contexts: output equal to a solo run")
FX_VALIDATE_GROUP("reload",       ReloadCases,      1,
                  "the library loaded and unloaded again, probed before a context exists")
FX_VALIDATE_GROUP("host-state",   HostStateCases,   1,
                  "non-default host state: same picture, host state as the contract says")
FX_VALIDATE_GROUP("sizes",        SizeCases,        1,
                  "tiny, huge, thin and padded: render or refuse, never crash or leave errors")
FX_VALIDATE_GROUP("clocks",       ClockCases,       1,
                  "host time that stands still, runs back, jumps or is not a number")
FX_VALIDATE_GROUP("threads",      ThreadCases,      1,
                  "values set and instances made on a second thread while frames render")
FX_VALIDATE_GROUP("resources",    ResourceCases,    4,
                  "GL creation calls made to fail one at a time: refuse or go on, no crash, error or leak")
