// How much longer the test driver's waits may take on a busy machine than on a quiet one.
#pragma once

namespace ov::ui::test {

// The processors this process may run on: those taskset or a container leaves it, not every one
// the machine has.
int usableProcessors();
// How many times longer than on a quiet machine a wait may take here: the processes ready to run
// per usable processor over the last minute, from 1 (a quiet machine) to 4. The load average
// counts the whole machine; a test held to two of eight processors beside three busy processes on
// each gets a quarter of their time, which a count over all eight would read as a quiet machine.
// A wait whose time runs out goes on that many times as long: its time-out guards against a
// hang, and on a busy machine the program's events come that much later.
double machineScale();

}  // namespace ov::ui::test
