// What a run result code means, in one plain sentence: the box the wizard shows when
// a run did not succeed, and any other place that reports a run (a command line, a
// log).
#pragma once

// The sentence for nResult (a RUN_RESULT of the update worker). A code without a
// sentence of its own (a run that could not be started) gets a general one; never null.
const char* RunResultText(int nResult);
