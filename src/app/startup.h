// The start and stop steps of the program's units, in start order. The process entry runs every
// start step before the main sequence and, at the end, the stop steps of the started units in the
// reverse order.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TUnitStep {
    int Order;         // the unit's place in the start order
    std::string Name;  // what starts
    std::function<void()> Start;
    std::function<void()> Stop;
};

// The steps, in start order.
const std::vector<TUnitStep>& UnitSteps();
// Runs the start steps in order; the units started are remembered for RunUnitShutdown.
void RunUnitStartup();
// Runs the stop steps of the started units in reverse order, once.
void RunUnitShutdown();
